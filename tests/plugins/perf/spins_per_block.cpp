// Effects that burn a fixed time in every process call: 15 ms (slower than
// real time at 512 samples and 48 kHz), 8 ms (close to it) and 2 ms (the
// timing benchmark's known load).
#include "tests/plugins/perf/perf_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::perf;

namespace {
template <std::uint64_t Microseconds>
class Spins : public correctness::Effect {
public:
    tresult process(ProcessData& data) override {
        copy_through(data);
        spin_for_us(Microseconds);
        return kResultOk;
    }
};
Registrar too_slow(effect_entry(501, "Spins15msPerBlock", [] { return make_object<Spins<15000>>(); }));
Registrar nearly_too_slow(effect_entry(502, "Spins8msPerBlock", [] { return make_object<Spins<8000>>(); }));
Registrar benchmark(effect_entry(517, "Spins2msPerBlock", [] { return make_object<Spins<2000>>(); }));
}  // namespace
