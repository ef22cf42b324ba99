// Collects its output buses the way a common plug-in framework does: it walks
// the buses in order and stops at the first one whose channel pointer array is
// null, so every bus after it stays unwritten. A host that hands an inactive
// bus an array of null channel pointers (as the contract asks) gets every
// active bus written; one that hands it a null array loses the rest.
#include "tests/plugins/contract/aux_bus_effect.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::contract;

namespace {
class StopsAtNullBusArray : public AuxBusEffect {
public:
    StopsAtNullBusArray() : AuxBusEffect(0, 3) {}
    tresult process(ProcessData& data) override {
        const bool wide = correctness::is64(data);
        for (int32 b = 0; b < data.numOutputs; ++b) {
            AudioBusBuffers& out = data.outputs[b];
            if (out.channelBuffers32 == nullptr) break;
            const AudioBusBuffers* in = b == 0 && data.numInputs > 0 ? &data.inputs[0] : nullptr;
            for (int32 c = 0; c < out.numChannels; ++c) {
                if (out.channelBuffers32[c] == nullptr) continue;
                const bool from_input = in != nullptr && c < in->numChannels && in->channelBuffers32 != nullptr &&
                                        in->channelBuffers32[c] != nullptr;
                for (int32 s = 0; s < data.numSamples; ++s) {
                    if (wide)
                        out.channelBuffers64[c][s] = from_input ? in->channelBuffers64[c][s] : 0.0;
                    else
                        out.channelBuffers32[c][s] = from_input ? in->channelBuffers32[c][s] : 0.0f;
                }
            }
            out.silenceFlags = 0;
        }
        return kResultOk;
    }
};
Registrar entry(effect_entry(430, "StopsAtNullBusArray", [] { return make_object<StopsAtNullBusArray>(); }));
}  // namespace
