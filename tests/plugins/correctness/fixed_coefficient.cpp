// A one-pole low-pass whose coefficient is worked out for 48 kHz whatever
// the sample rate: its cut-off moves with the rate.
#include <cmath>
#include <numbers>
#include <vector>

#include "tests/plugins/correctness/fault_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::correctness;

namespace {
class FixedCoefficient : public Effect {
public:
    tresult setActive(TBool state) override {
        state_.assign(state_.size(), 0.0);
        return Effect::setActive(state);
    }
    tresult process(ProcessData& data) override {
        static const double a = 1.0 - std::exp(-2.0 * std::numbers::pi * 2000.0 / 48000.0);
        const int32 channels = main_channels(data);
        if (state_.size() < static_cast<std::size_t>(channels)) state_.resize(channels, 0.0);
        for (int32 c = 0; c < channels; ++c)
            for (int32 s = 0; s < data.numSamples; ++s) {
                state_[c] += a * (in_sample(data, c, s) - state_[c]);
                out_sample(data, c, s, state_[c]);
            }
        silence_extra_outputs(data);
        return kResultOk;
    }

private:
    std::vector<double> state_;
};
Registrar entry(effect_entry(315, "FixedCoefficient", [] { return make_object<FixedCoefficient>(); }));
}  // namespace
