// Adds noise at -60 dBFS from a generator seeded anew for every instance, so
// two instances never give the same output.
#include <atomic>

#include "tests/plugins/correctness/fault_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::correctness;

namespace {
std::atomic<uint64> instances{0};

class NoisePerInstance : public Effect {
public:
    NoisePerInstance() : state_(0x9E3779B97F4A7C15ull * (++instances)) {}
    tresult process(ProcessData& data) override {
        const int32 channels = main_channels(data);
        for (int32 c = 0; c < channels; ++c)
            for (int32 s = 0; s < data.numSamples; ++s) {
                state_ ^= state_ << 13;
                state_ ^= state_ >> 7;
                state_ ^= state_ << 17;
                const double noise = (static_cast<double>(state_ >> 11) * 0x1.0p-53 * 2.0 - 1.0) * 0.001;
                out_sample(data, c, s, in_sample(data, c, s) + noise);
            }
        silence_extra_outputs(data);
        return kResultOk;
    }

private:
    uint64 state_;
};
Registrar entry(effect_entry(302, "NoisePerInstance", [] { return make_object<NoisePerInstance>(); }));
}  // namespace
