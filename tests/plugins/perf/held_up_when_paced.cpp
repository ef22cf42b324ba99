// Fast, but some of its paced process calls are held up to about 12 ms each.
// Paced calls are told from back-to-back ones by the pause before them
// (several milliseconds, against microseconds offline).
//
// HeldUpTwiceWhenPaced: two such calls, the thread not running in them, as
// a busy PC holds up a thread now and then: each of those blocks ends after
// its deadline with a call of more than half the period, and the thread's
// own time in them reads 0 or a step.
//
// HeldUpEvery5thWhenPaced: every fifth paced call, half of it spent running
// and half waiting, so that a coarse clock of the thread's own time cannot
// decide, while the late blocks repeat far beyond what a busy PC gives a
// call of its usual length.
#include "tests/plugins/perf/perf_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::perf;

namespace {
template <bool Every5th>
class HeldUpWhenPaced : public correctness::Effect {
public:
    tresult process(ProcessData& data) override {
        copy_through(data);
        const std::uint64_t start = now_us();
        if (last_end_ != 0 && start - last_end_ > 3000) ++paced_;
        const bool hold = Every5th ? paced_ % 5 == 0 : paced_ == 10 || paced_ == 25;
        if (paced_ != 0 && hold && held_at_ != paced_) {
            held_at_ = paced_;
            if (Every5th) spin_for_us(6000);
            while (now_us() - start < 12000) Sleep(1);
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
Registrar every_5th(effect_entry(522, "HeldUpEvery5thWhenPaced", [] { return make_object<HeldUpWhenPaced<true>>(); }));
}  // namespace
