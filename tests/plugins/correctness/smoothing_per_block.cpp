// A gain parameter whose change is smoothed over 256 samples, but the ramp
// starts again from the current gain at every block: with short blocks the
// gain creeps towards its target. Without parameter changes it is exact.
#include "tests/plugins/correctness/fault_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::correctness;

namespace {
class SmoothingPerBlock : public Effect {
public:
    SmoothingPerBlock() { params.push_back(make_parameter(kGainId, "Gain", 1.0)); }

    tresult setActive(TBool state) override {
        gain_ = target_;
        return Effect::setActive(state);
    }
    tresult process(ProcessData& data) override {
        double v = 0;
        if (last_point(data, kGainId, v)) target_ = v;
        const double from = gain_;
        const int32 channels = main_channels(data);
        for (int32 s = 0; s < data.numSamples; ++s) {
            const double g = s >= 256 ? target_ : from + (target_ - from) * (s + 1) / 256.0;
            for (int32 c = 0; c < channels; ++c) out_sample(data, c, s, in_sample(data, c, s) * g);
            gain_ = g;
        }
        silence_extra_outputs(data);
        return kResultOk;
    }

private:
    double gain_ = 1.0;
    double target_ = 1.0;
};
Registrar entry(effect_entry(301, "SmoothingPerBlock", [] { return make_object<SmoothingPerBlock>(); }));
}  // namespace
