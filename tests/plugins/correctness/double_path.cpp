// Faults of 64-bit processing: one class whose 64-bit path is 0.5 dB
// quieter than its 32-bit path, one that refuses 64-bit samples.
#include "tests/plugins/correctness/fault_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::correctness;

namespace {
class DoubleQuieter : public Effect {
public:
    tresult process(ProcessData& data) override {
        const double factor = is64(data) ? 0.9440608762859234 : 1.0;  // -0.5 dB
        const int32 channels = main_channels(data);
        for (int32 c = 0; c < channels; ++c)
            for (int32 s = 0; s < data.numSamples; ++s) out_sample(data, c, s, in_sample(data, c, s) * factor);
        silence_extra_outputs(data);
        return kResultOk;
    }
};

class NoDouble : public Effect {
public:
    NoDouble() { supports_64 = false; }
    tresult process(ProcessData& data) override {
        copy_through(data);
        return kResultOk;
    }
};
Registrar quieter(effect_entry(312, "DoubleQuieter", [] { return make_object<DoubleQuieter>(); }));
Registrar refuses(effect_entry(313, "NoDouble", [] { return make_object<NoDouble>(); }));
}  // namespace
