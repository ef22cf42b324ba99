// Fades every process call in over its first 64 samples: a gain envelope
// restarted in every block, so the sound depends on the host's block length.
#include <algorithm>

#include "tests/plugins/correctness/fault_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::correctness;

namespace {
class BlockEnvelope : public Effect {
public:
    tresult process(ProcessData& data) override {
        const int32 channels = main_channels(data);
        for (int32 c = 0; c < channels; ++c)
            for (int32 s = 0; s < data.numSamples; ++s)
                out_sample(data, c, s, in_sample(data, c, s) * std::min(1.0, s / 64.0));
        silence_extra_outputs(data);
        return kResultOk;
    }
};
Registrar entry(effect_entry(300, "BlockEnvelope", [] { return make_object<BlockEnvelope>(); }));
}  // namespace
