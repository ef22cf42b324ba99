// Faults of the two channels: a plug-in that swaps left and right, one whose
// right channel is 2 dB quieter, and one with mono main buses.
#include "tests/plugins/correctness/fault_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::correctness;

namespace {
class SwapsChannels : public Effect {
public:
    tresult process(ProcessData& data) override {
        if (main_channels(data) < 2) {
            copy_through(data);
            return kResultOk;
        }
        for (int32 s = 0; s < data.numSamples; ++s) {
            const double left = in_sample(data, 0, s), right = in_sample(data, 1, s);
            out_sample(data, 0, s, right);
            out_sample(data, 1, s, left);
        }
        silence_extra_outputs(data);
        return kResultOk;
    }
};

class RightQuieter : public Effect {
public:
    tresult process(ProcessData& data) override {
        const int32 channels = main_channels(data);
        for (int32 c = 0; c < channels; ++c)
            for (int32 s = 0; s < data.numSamples; ++s)
                out_sample(data, c, s, in_sample(data, c, s) * (c == 1 ? 0.7943282347242815 : 1.0));  // -2 dB
        silence_extra_outputs(data);
        return kResultOk;
    }
};

class MonoMain : public Effect {
public:
    MonoMain() {
        for (Bus& bus : buses) {
            bus.channels = 1;
            bus.arrangement = SpeakerArr::kMono;
        }
    }
    tresult process(ProcessData& data) override {
        copy_through(data);
        return kResultOk;
    }
};
Registrar swaps(effect_entry(320, "SwapsChannels", [] { return make_object<SwapsChannels>(); }));
Registrar quieter(effect_entry(321, "RightQuieter", [] { return make_object<RightQuieter>(); }));
Registrar mono(effect_entry(322, "MonoMain", [] { return make_object<MonoMain>(); }));
}  // namespace
