// Passes its input through, but once it has heard a sound its right channel
// carries a constant offset of 0.001 (-60 dBFS) until it is reactivated: after
// the input stops, that channel holds the value and nothing decays.
#include "tests/plugins/correctness/fault_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::correctness;

namespace {
constexpr double kOffset = 0.001;

class OffsetAfterInput : public Effect {
public:
    tresult setActive(TBool state) override {
        heard_ = false;
        return Effect::setActive(state);
    }
    tresult process(ProcessData& data) override {
        const int32 count = main_channels(data);
        for (int32 s = 0; s < data.numSamples; ++s) {
            for (int32 c = 0; c < count; ++c) heard_ = heard_ || in_sample(data, c, s) != 0.0;
            for (int32 c = 0; c < count; ++c)
                out_sample(data, c, s, in_sample(data, c, s) + (c == 1 && heard_ ? kOffset : 0.0));
        }
        silence_extra_outputs(data);
        return kResultOk;
    }

private:
    bool heard_ = false;
};
Registrar entry(effect_entry(2102, "OffsetAfterInput", [] { return make_object<OffsetAfterInput>(); }));
}  // namespace
