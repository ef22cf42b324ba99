// Copies through and writes one sample past the end of each output channel.
#include "tests/plugins/common/registry.h"

using namespace quarnel::testplugins;

namespace {
class WritePastEnd : public StereoEffect {
public:
    tresult process(ProcessData& data) override {
        copy_through(data);
        if (data.numOutputs < 1) return kResultOk;
        for (int32 c = 0; c < data.outputs[0].numChannels; ++c) {
            if (data.symbolicSampleSize == SymbolicSampleSizes::kSample64)
                data.outputs[0].channelBuffers64[c][data.numSamples] = 1.0;
            else
                data.outputs[0].channelBuffers32[c][data.numSamples] = 1.0f;
        }
        return kResultOk;
    }
};
Registrar entry(effect_entry(205, "WritePastBlockEnd", [] { return make_object<WritePastEnd>(); }));
}  // namespace
