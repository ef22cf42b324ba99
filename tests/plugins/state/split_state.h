#pragma once
// A stereo effect whose processor and controller are classes of their own,
// as most frameworks make them: the processor keeps the values it runs with
// and saves them; the controller shows what the host set and takes the
// processor's saved values through setComponentState; its own state holds
// no values. `Rules` gives the parameters and the one thing a fault changes:
//   static const std::vector<Parameter>& parameters();
//   static double take(std::size_t index, double host_value);   // the value run with
//   static void place(const std::vector<double>& saved, std::vector<double>& values);
#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/plugins/common/registry.h"
#include "tests/plugins/common/synth_voice.h"

namespace quarnel::testplugins::state {

inline constexpr uint32 kSplitMagic = 0x4C505351;  // "QSPL"

// The values as the state holds them: a magic, a count and one double each.
bool write_split_values(IBStream* stream, const std::vector<double>& values);
bool read_split_values(IBStream* stream, std::size_t count, std::vector<double>& values);

// Rules that keep every value as the host sent it and read a state back as
// it was written.
struct KeepsValues {
    static double take(std::size_t, double v) { return v; }
    static void place(const std::vector<double>& saved, std::vector<double>& values) { values = saved; }
};

template <class Rules>
class SplitProcessor : public StereoEffect {
public:
    explicit SplitProcessor(uint32 controller_number) {
        has_controller_id = true;
        controller_cid = fault_uid(controller_number);
        for (const Parameter& p : Rules::parameters()) values_.push_back(p.value);
    }
    tresult getState(IBStream* s) override { return write_split_values(s, values_) ? kResultOk : kResultFalse; }
    tresult setState(IBStream* s) override {
        std::vector<double> saved;
        if (!read_split_values(s, values_.size(), saved)) return kResultFalse;
        Rules::place(saved, values_);
        return kResultOk;
    }
    tresult process(ProcessData& data) override {
        const auto& parameters = Rules::parameters();
        for (int32 i = 0; data.inputParameterChanges != nullptr && i < data.inputParameterChanges->getParameterCount(); ++i) {
            IParamValueQueue* q = data.inputParameterChanges->getParameterData(i);
            double v = 0;
            if (!last_point(q, v)) continue;
            for (std::size_t k = 0; k < parameters.size(); ++k)
                if (parameters[k].info.id == q->getParameterId()) values_[k] = Rules::take(k, v);
        }
        copy_through(data);
        // The sound follows every value it runs with.
        double gain = 1.0;
        for (double v : values_) gain *= 0.5 + 0.5 * v;
        if (data.numOutputs > 0)
            for (int32 c = 0; c < data.outputs[0].numChannels; ++c)
                for (int32 s = 0; s < data.numSamples; ++s) {
                    if (data.symbolicSampleSize == SymbolicSampleSizes::kSample64)
                        data.outputs[0].channelBuffers64[c][s] *= gain;
                    else
                        data.outputs[0].channelBuffers32[c][s] *= static_cast<float>(gain);
                }
        return kResultOk;
    }

private:
    std::vector<double> values_;
};

template <class Rules>
class SplitController : public ControllerBase {
public:
    SplitController() { params = Rules::parameters(); }
    tresult setComponentState(IBStream* s) override {
        std::vector<double> saved, values;
        if (!read_split_values(s, params.size(), saved)) return kResultFalse;
        for (const Parameter& p : params) values.push_back(p.value);
        Rules::place(saved, values);
        for (std::size_t k = 0; k < params.size(); ++k) params[k].value = values[k];
        return kResultOk;
    }
    tresult getState(IBStream* s) override { return write_bytes(s, &kSplitMagic, 4) ? kResultOk : kResultFalse; }
    tresult setState(IBStream* s) override {
        uint32 magic = 0;
        return read_bytes(s, &magic, 4) && magic == kSplitMagic ? kResultOk : kResultFalse;
    }
};

// The processor class `number` and its controller class `number` + 1000.
template <class Rules>
void register_split_classes(uint32 number, const char* name) {
    registered_classes().push_back(
        effect_entry(number, name, [number]() -> FUnknown* {
            return static_cast<IComponent*>(new SplitProcessor<Rules>(number + 1000));
        }));
    ClassEntry e = effect_entry(number + 1000, (std::string(name) + "Controller").c_str(),
                                [] { return make_object<SplitController<Rules>, IEditController>(); });
    e.category = kVstComponentControllerClass;
    registered_classes().push_back(std::move(e));
}

}  // namespace quarnel::testplugins::state
