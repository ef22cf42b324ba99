// Blocks longer than the prepared maximum: one class refuses them (returns
// an error, writes nothing), the other fills the samples past the maximum
// with NaN (its internal buffers end there).
#include <limits>

#include "tests/plugins/reference/gain_effect.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::reference;

namespace {
class RefusesOversized : public GainEffect {
public:
    tresult process(ProcessData& data) override {
        if (data.numSamples > setup.maxSamplesPerBlock) return kInvalidArgument;
        apply_gain(data);
        return kResultOk;
    }
};

class NanOnOversized : public GainEffect {
public:
    tresult process(ProcessData& data) override {
        apply_gain(data);
        for (int32 c = 0; c < correctness::main_channels(data); ++c)
            for (int32 s = setup.maxSamplesPerBlock; s < data.numSamples; ++s)
                correctness::out_sample(data, c, s, std::numeric_limits<double>::quiet_NaN());
        return kResultOk;
    }
};
Registrar refuses(effect_entry(604, "RefusesOversizedBlocks", [] { return make_object<RefusesOversized>(); }));
Registrar nan(effect_entry(605, "NanOnOversizedBlocks", [] { return make_object<NanOnOversized>(); }));
}  // namespace
