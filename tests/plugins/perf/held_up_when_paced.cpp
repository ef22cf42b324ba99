// Some of its paced process calls are held up to a fixed length. Paced calls
// are told from back-to-back ones by the pause before them (several
// milliseconds, against microseconds offline).
//
// HeldUpTwiceWhenPaced: fast, but two paced calls are held up about 12 ms
// each, the thread not running in them, as a busy PC holds up a thread now
// and then: each of those blocks ends after its deadline with a call of more
// than half the period, and the thread's own time in them reads 0 or a step.
//
// HeavyHeldUpEvery6thWhenPaced: heavy, every call runs 6 ms of its own
// (more than half of the 10.7-ms period, less than the period), and every
// sixth paced call is held up to 14 ms, 6 ms of it running and the rest
// waiting, so that a coarse clock of the thread's own time cannot decide:
// about seven late blocks in a second of pacing beside none of a stand-in
// working as long lie near the line that tells the plug-in's late blocks
// from the machine's; twice that is beyond it.
#include "tests/plugins/perf/perf_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::perf;

namespace {
template <bool Heavy>
class HeldUpWhenPaced : public correctness::Effect {
public:
    tresult process(ProcessData& data) override {
        copy_through(data);
        const std::uint64_t start = now_us();
        if (last_end_ != 0 && start - last_end_ > 3000) ++paced_;
        if (Heavy) spin_running_for_us(6000);
        const bool hold = Heavy ? paced_ % 6 == 0 : paced_ == 10 || paced_ == 25;
        if (paced_ != 0 && hold && held_at_ != paced_) {
            held_at_ = paced_;
            const std::uint64_t until = Heavy ? 14000 : 12000;
            while (now_us() - start < until) Sleep(1);
        }
        last_end_ = now_us();
        return kResultOk;
    }

private:
    std::uint64_t last_end_ = 0;
    std::uint64_t paced_ = 0;
    std::uint64_t held_at_ = 0;
};
Registrar twice(effect_entry(521, "HeldUpTwiceWhenPaced", [] { return make_object<HeldUpWhenPaced<false>>(); }));
Registrar heavy(effect_entry(522, "HeavyHeldUpEvery6thWhenPaced", [] { return make_object<HeldUpWhenPaced<true>>(); }));
}  // namespace
