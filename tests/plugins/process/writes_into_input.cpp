// Copies through, then scribbles 0.25 over its input buffers.
#include "tests/plugins/common/registry.h"

using namespace quarnel::testplugins;

namespace {
class WritesIntoInput : public StereoEffect {
public:
    tresult process(ProcessData& data) override {
        copy_through(data);
        for (int32 b = 0; b < data.numInputs; ++b)
            for (int32 c = 0; c < data.inputs[b].numChannels; ++c)
                for (int32 s = 0; s < data.numSamples; ++s) {
                    if (data.symbolicSampleSize == SymbolicSampleSizes::kSample64)
                        data.inputs[b].channelBuffers64[c][s] = 0.25;
                    else
                        data.inputs[b].channelBuffers32[c][s] = 0.25f;
                }
        return kResultOk;
    }
};
Registrar entry(effect_entry(201, "WritesIntoInput", [] { return make_object<WritesIntoInput>(); }));
}  // namespace
