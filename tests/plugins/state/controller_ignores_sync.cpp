// A processor with a separate controller whose setComponentState does
// nothing: the controller only follows its own saved state, so after a
// project load without it the controller shows defaults.
#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/plugins/common/registry.h"

using namespace quarnel::testplugins;

namespace {

constexpr uint32 kMagic = 0x53434751;  // "QGCS"
constexpr uint32 kControllerMagic = 0x43434751;
constexpr ParamID kGain = 0;
constexpr ParamID kDrive = 2;

struct Values {
    double gain = 0.5;
    double drive = 0.25;
};

class Processor : public StereoEffect {
public:
    Processor() {
        has_controller_id = true;
        controller_cid = fault_uid(1702);
    }
    tresult getState(IBStream* s) override {
        return write_bytes(s, &kMagic, 4) && write_bytes(s, &values_, sizeof values_) ? kResultOk : kResultFalse;
    }
    tresult setState(IBStream* s) override {
        uint32 magic = 0;
        Values v;
        if (!read_bytes(s, &magic, 4) || magic != kMagic || !read_bytes(s, &v, sizeof v)) return kResultFalse;
        values_ = v;
        return kResultOk;
    }
    tresult process(ProcessData& data) override {
        if (data.inputParameterChanges != nullptr) {
            for (int32 i = 0; i < data.inputParameterChanges->getParameterCount(); ++i) {
                IParamValueQueue* q = data.inputParameterChanges->getParameterData(i);
                int32 offset = 0;
                double v = 0;
                if (q == nullptr || q->getPointCount() < 1 ||
                    q->getPoint(q->getPointCount() - 1, offset, v) != kResultOk || !std::isfinite(v))
                    continue;
                if (q->getParameterId() == kGain) values_.gain = std::clamp(v, 0.0, 1.0);
                if (q->getParameterId() == kDrive) values_.drive = std::clamp(v, 0.0, 1.0);
            }
        }
        copy_through(data);
        return kResultOk;
    }

private:
    Values values_;
};

class Controller : public ControllerBase {
public:
    Controller() {
        params.push_back(make_parameter(kGain, "Gain", 0.5));
        params.push_back(make_parameter(kDrive, "Drive", 0.25));
    }
    // The fault: the processor's state is not taken over.
    tresult setComponentState(IBStream*) override { return kResultOk; }
    tresult getState(IBStream* s) override {
        const double v[2] = {find(kGain)->value, find(kDrive)->value};
        return write_bytes(s, &kControllerMagic, 4) && write_bytes(s, v, sizeof v) ? kResultOk : kResultFalse;
    }
    tresult setState(IBStream* s) override {
        uint32 magic = 0;
        double v[2];
        if (!read_bytes(s, &magic, 4) || magic != kControllerMagic || !read_bytes(s, v, sizeof v)) return kResultFalse;
        find(kGain)->value = v[0];
        find(kDrive)->value = v[1];
        return kResultOk;
    }
};

Registrar component(effect_entry(702, "ControllerIgnoresSync", [] { return make_object<Processor>(); }));
Registrar controller([] {
    ClassEntry e = effect_entry(1702, "ControllerIgnoresSyncController",
                                [] { return make_object<Controller, IEditController>(); });
    e.category = kVstComponentControllerClass;
    return e;
}());

}  // namespace
