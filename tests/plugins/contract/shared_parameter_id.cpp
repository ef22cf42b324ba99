// Two parameters behind one id, as a framework makes them when the
// parameters it adds for MIDI controllers take ids the plug-in's own already
// use: "Cutoff" and "MIDI CC 74" are both id 74, "Resonance" and "MIDI CC 71"
// both id 71. The controller finds an id's parameter as the later one, so a
// value the host sends to 74 lands on the MIDI controller, and the processor
// hands it on as a controller message instead of moving its cutoff. Its
// state holds the three sound parameters, and the controller applies a
// loaded state by id, into the MIDI controllers again.
#include <cmath>

#include "tests/plugins/common/registry.h"

using namespace quarnel::testplugins;

namespace {

constexpr uint32 kMagic = 0x44495351;  // "QSID"
constexpr ParamID kSoundIds[3] = {74, 71, 7};

class Processor : public StereoEffect {
public:
    Processor() {
        has_controller_id = true;
        controller_cid = fault_uid(1414);
    }
    tresult getState(IBStream* s) override {
        return write_bytes(s, &kMagic, 4) && write_bytes(s, values_, sizeof values_) ? kResultOk : kResultFalse;
    }
    tresult setState(IBStream* s) override {
        uint32 magic = 0;
        double v[3];
        if (!read_bytes(s, &magic, 4) || magic != kMagic || !read_bytes(s, v, sizeof v)) return kResultFalse;
        for (int k = 0; k < 3; ++k) values_[k] = std::isfinite(v[k]) ? std::fmin(std::fmax(v[k], 0.0), 1.0) : 0.0;
        return kResultOk;
    }
    tresult process(ProcessData& data) override {
        for (int32 i = 0; data.inputParameterChanges != nullptr && i < data.inputParameterChanges->getParameterCount(); ++i) {
            IParamValueQueue* q = data.inputParameterChanges->getParameterData(i);
            int32 offset = 0;
            double v = 0;
            if (q == nullptr || q->getPointCount() < 1 || q->getPoint(q->getPointCount() - 1, offset, v) != kResultOk)
                continue;
            // 74 and 71 are the MIDI controllers' now: they leave as MIDI.
            if (q->getParameterId() == 7 && std::isfinite(v)) values_[2] = std::fmin(std::fmax(v, 0.0), 1.0);
        }
        copy_through(data);
        return kResultOk;
    }

private:
    double values_[3] = {0.5, 0.2, 0.8};
};

class Controller : public ControllerBase {
public:
    Controller() {
        params.push_back(make_parameter(74, "Cutoff", 0.5));
        params.push_back(make_parameter(71, "Resonance", 0.2));
        params.push_back(make_parameter(7, "Level", 0.8));
        // The framework's MIDI controllers: not for automation, not saved.
        params.push_back(make_parameter(74, "MIDI CC 74", 0.0, 0));
        params.push_back(make_parameter(71, "MIDI CC 71", 0.0, 0));
        params.push_back(make_parameter(1, "MIDI CC 1", 0.0, 0));
    }
    ParamValue getParamNormalized(ParamID id) override {
        Parameter* p = later(id);
        return p != nullptr ? p->value : 0.0;
    }
    tresult setParamNormalized(ParamID id, ParamValue value) override {
        Parameter* p = later(id);
        if (p == nullptr) return kInvalidArgument;
        p->value = value;
        return kResultOk;
    }
    tresult setComponentState(IBStream* s) override {
        uint32 magic = 0;
        double v[3];
        if (!read_bytes(s, &magic, 4) || magic != kMagic || !read_bytes(s, v, sizeof v)) return kResultFalse;
        for (int k = 0; k < 3; ++k) setParamNormalized(kSoundIds[k], v[k]);
        return kResultOk;
    }

private:
    // The id table keeps the parameter registered last under an id.
    Parameter* later(ParamID id) {
        for (auto it = params.rbegin(); it != params.rend(); ++it)
            if (it->info.id == id) return &*it;
        return nullptr;
    }
};

Registrar component(effect_entry(414, "SharedParameterId", [] { return make_object<Processor>(); }));
Registrar controller([] {
    ClassEntry e = effect_entry(1414, "SharedParameterIdController", [] { return make_object<Controller, IEditController>(); });
    e.category = kVstComponentControllerClass;
    return e;
}());

}  // namespace
