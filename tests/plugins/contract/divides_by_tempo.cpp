// A tempo-scaled level (the gain is 120 divided by the host's tempo) that
// never checks the tempo: tempo 0 gives an infinite gain and NaN output.
#include "tests/plugins/correctness/fault_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::correctness;

namespace {
class DividesByTempo : public Effect {
public:
    tresult process(ProcessData& data) override {
        const double tempo = data.processContext != nullptr ? data.processContext->tempo : 120.0;
        const double gain = 120.0 / tempo;
        for (int32 c = 0; c < main_channels(data); ++c)
            for (int32 s = 0; s < data.numSamples; ++s) out_sample(data, c, s, in_sample(data, c, s) * gain);
        silence_extra_outputs(data);
        return kResultOk;
    }
};
Registrar entry(effect_entry(413, "DividesByTempo", [] { return make_object<DividesByTempo>(); }));
}  // namespace
