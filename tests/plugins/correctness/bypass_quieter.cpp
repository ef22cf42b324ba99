// A bypass that is 1 dB quieter than the input.
#include "tests/plugins/correctness/fault_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::correctness;

namespace {
class BypassQuieter : public Effect {
public:
    BypassQuieter() { params.push_back(bypass_parameter()); }
    tresult process(ProcessData& data) override {
        double v = 0;
        if (last_point(data, kBypassId, v)) bypass_ = v >= 0.5;
        const double factor = bypass_ ? 0.8912509381337456 : 1.0;  // -1 dB
        const int32 channels = main_channels(data);
        for (int32 c = 0; c < channels; ++c)
            for (int32 s = 0; s < data.numSamples; ++s) out_sample(data, c, s, in_sample(data, c, s) * factor);
        silence_extra_outputs(data);
        return kResultOk;
    }

private:
    bool bypass_ = false;
};
Registrar entry(effect_entry(303, "BypassQuieter", [] { return make_object<BypassQuieter>(); }));
}  // namespace
