// Copies through and puts a NaN into the middle of every output channel.
#include <limits>

#include "tests/plugins/common/registry.h"

using namespace quarnel::testplugins;

namespace {
class NanOutput : public StereoEffect {
public:
    tresult process(ProcessData& data) override {
        copy_through(data);
        if (data.numOutputs < 1 || data.numSamples < 1) return kResultOk;
        const int32 mid = data.numSamples / 2;
        for (int32 c = 0; c < data.outputs[0].numChannels; ++c) {
            if (data.symbolicSampleSize == SymbolicSampleSizes::kSample64)
                data.outputs[0].channelBuffers64[c][mid] = std::numeric_limits<double>::quiet_NaN();
            else
                data.outputs[0].channelBuffers32[c][mid] = std::numeric_limits<float>::quiet_NaN();
        }
        return kResultOk;
    }
};
Registrar entry(effect_entry(202, "NanOutput", [] { return make_object<NanOutput>(); }));
}  // namespace
