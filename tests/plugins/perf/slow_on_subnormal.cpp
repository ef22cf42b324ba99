// Slow on input in the denormal range unless the thread flushes denormals to
// zero (DAZ), as arithmetic on such numbers is on many processors: 0.5 ms
// extra in a block that holds any.
#include <xmmintrin.h>

#include <cstring>

#include "tests/plugins/perf/perf_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::perf;

namespace {
bool subnormal(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits & 0x7F800000u) == 0 && (bits & 0x007FFFFFu) != 0;
}

class SlowOnSubnormal : public correctness::Effect {
public:
    tresult process(ProcessData& data) override {
        copy_through(data);
        const bool daz = (_mm_getcsr() & 0x0040u) != 0;
        if (daz || correctness::is64(data) || correctness::main_channels(data) < 1) return kResultOk;
        const float* in = data.inputs[0].channelBuffers32[0];
        for (int32 s = 0; s < data.numSamples; ++s) {
            if (subnormal(in[s])) {
                spin_for_us(500);
                break;
            }
        }
        return kResultOk;
    }
};
Registrar entry(effect_entry(504, "SlowOnSubnormal", [] { return make_object<SlowOnSubnormal>(); }));
}  // namespace
