// A filter whose passband level shifts by just over 1 dB at every sample
// rate but 48 kHz (a coefficient set for 48 kHz only, its gain 1.04 dB
// lower elsewhere): the change sits on the usual threshold of 1.0 dB.
#include <cmath>

#include "tests/plugins/signal_paths/signal_paths_common.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::signal_paths;

namespace {

class RateGainStep : public SingleComponentBase {
public:
    tresult process(ProcessData& data) override {
        if (data.numOutputs < 1) return kResultOk;
        AudioBusBuffers& out = data.outputs[0];
        const double gain = setup.sampleRate == 48000.0 ? 1.0 : std::pow(10.0, -1.04 / 20.0);
        for (int32 s = 0; s < data.numSamples; ++s)
            for (int32 c = 0; c < out.numChannels; ++c)
                set_bus_sample(data, out, c, s, gain * (data.numInputs >= 1 ? bus_sample(data, data.inputs[0], c, s) : 0.0));
        out.silenceFlags = 0;
        return kResultOk;
    }
};

Registrar step(effect_entry(kRateGainStep, "RateGainStep", [] { return make_object<RateGainStep>(); }));

}  // namespace
