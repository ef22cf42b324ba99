// Goes to sleep after half a second of silent input and never wakes up again
// until it is reset: the sound that comes back is lost.
#include "tests/plugins/correctness/fault_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::correctness;

namespace {
class SilentAfterSilence : public Effect {
public:
    tresult setActive(TBool state) override {
        silent_run_ = 0;
        asleep_ = false;
        return Effect::setActive(state);
    }
    tresult process(ProcessData& data) override {
        const int32 channels = main_channels(data);
        for (int32 s = 0; s < data.numSamples; ++s) {
            bool zero = true;
            for (int32 c = 0; c < channels; ++c) zero = zero && in_sample(data, c, s) == 0.0;
            silent_run_ = zero ? silent_run_ + 1 : 0;
            if (silent_run_ >= 24000) asleep_ = true;
            for (int32 c = 0; c < channels; ++c) out_sample(data, c, s, asleep_ ? 0.0 : in_sample(data, c, s));
        }
        silence_extra_outputs(data);
        return kResultOk;
    }

private:
    int64 silent_run_ = 0;
    bool asleep_ = false;
};
Registrar entry(effect_entry(405, "SilentAfterSilence", [] { return make_object<SilentAfterSilence>(); }));
}  // namespace
