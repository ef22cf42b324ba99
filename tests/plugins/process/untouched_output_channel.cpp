// Writes the left output channel and leaves the right one as it found it.
#include "tests/plugins/common/registry.h"

using namespace quarnel::testplugins;

namespace {
class UntouchedOutput : public StereoEffect {
public:
    tresult process(ProcessData& data) override {
        if (data.numInputs < 1 || data.numOutputs < 1 || data.outputs[0].numChannels < 1) return kResultOk;
        for (int32 s = 0; s < data.numSamples; ++s) {
            if (data.symbolicSampleSize == SymbolicSampleSizes::kSample64)
                data.outputs[0].channelBuffers64[0][s] = data.inputs[0].channelBuffers64[0][s];
            else
                data.outputs[0].channelBuffers32[0][s] = data.inputs[0].channelBuffers32[0][s];
        }
        return kResultOk;
    }
};
Registrar entry(effect_entry(200, "UntouchedOutputChannel", [] { return make_object<UntouchedOutput>(); }));
}  // namespace
