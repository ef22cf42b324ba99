// A gain drawn anew for every instance, from the clock and a count of
// instances, between +34 and +38 dB: one instance's output is steady, but no
// two instances (and no two runs) give the same level. With a -12 dBFS
// input the level stays over +20 dBFS throughout.
#include <windows.h>

#include <atomic>
#include <cmath>

#include "tests/plugins/signal_paths/signal_paths_common.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::signal_paths;

namespace {

constexpr uint32 kRandomGain = 41203;
std::atomic<uint64> instances{0};

double drawn_gain() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const uint64 k = ++instances;
    // Instances of one process differ by the golden ratio's steps; runs by the clock.
    const double spread = std::fmod(static_cast<double>(k) * 0.6180339887 + static_cast<double>(now.QuadPart % 1000003) / 1000003.0, 1.0);
    return std::pow(10.0, (34.0 + 4.0 * spread) / 20.0);
}

class RandomGain : public SingleComponentBase {
public:
    RandomGain() : gain_(drawn_gain()) {}
    tresult process(ProcessData& data) override {
        if (data.numOutputs < 1) return kResultOk;
        AudioBusBuffers& out = data.outputs[0];
        for (int32 c = 0; c < out.numChannels; ++c)
            for (int32 s = 0; s < data.numSamples; ++s)
                set_bus_sample(data, out, c, s, gain_ * (data.numInputs >= 1 ? bus_sample(data, data.inputs[0], c, s) : 0.0));
        out.silenceFlags = 0;
        return kResultOk;
    }

private:
    double gain_;
};

Registrar gain(effect_entry(kRandomGain, "RandomGain", [] { return make_object<RandomGain>(); }));

}  // namespace
