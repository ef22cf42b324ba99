// Fast, but one process call is held up once for about 12 ms while it does
// almost nothing of its own, and that call falls across a step of the
// thread's CPU clock: where the clock moves in coarse steps (10 ms under
// Wine) the call reads a whole step of the thread's own time although it
// ran for about a millisecond, as a call that a busy PC held up at the wrong
// moment does. The plug-in finds a step by watching the clock in short calls
// of under a millisecond, spends most of the next step in such calls, then
// holds up the call that crosses the step.
#include <algorithm>

#include "tests/plugins/perf/perf_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::perf;

namespace {
std::uint64_t own_cpu_us() {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
    const auto ticks = [](const FILETIME& t) { return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return (ticks(kernel) + ticks(user)) / 10;
}

class HeldUpOnce : public correctness::Effect {
public:
    tresult process(ProcessData& data) override {
        copy_through(data);
        if (++calls_ < 50 || done_) return kResultOk;
        const std::uint64_t start = now_us();
        const std::uint64_t cpu = own_cpu_us();
        // Spins for at most `limit` microseconds of this call, until the
        // clock moves; true when it moved (the count starts again there).
        const auto spin_until_step = [&](std::uint64_t from, std::uint64_t limit) {
            while (now_us() - start < limit && own_cpu_us() == from) YieldProcessor();
            const std::uint64_t after = own_cpu_us();
            if (after == from) return false;
            if (step_ == 0) step_ = after - from;
            base_ = after;
            spent_ = 0;
            return true;
        };
        if (step_ == 0) {
            spin_until_step(cpu, 800);
            return kResultOk;
        }
        // A fine clock has no step worth crossing: nothing to show.
        if (step_ < 4000) {
            done_ = true;
            return kResultOk;
        }
        if (cpu != base_) {  // the clock moved between calls: count from there
            base_ = cpu;
            spent_ = 0;
            return kResultOk;
        }
        if (spent_ + 1500 < step_) {
            if (!spin_until_step(cpu, std::min<std::uint64_t>(800, step_ - 1500 - spent_))) spent_ += now_us() - start;
            return kResultOk;
        }
        // Close to the step: run on to it (a millisecond or two), then wait
        // without running. Should the step not come soon (a busy PC ran the
        // thread less than it seemed), the call stays short and the next
        // one tries again.
        if (!spin_until_step(cpu, 3000)) {
            spent_ += now_us() - start;
            return kResultOk;
        }
        Sleep(12);
        done_ = true;
        return kResultOk;
    }

private:
    bool done_ = false;
    std::uint64_t calls_ = 0;
    std::uint64_t base_ = 0;
    std::uint64_t step_ = 0;
    std::uint64_t spent_ = 0;
};
Registrar entry(effect_entry(520, "HeldUpOnce", [] { return make_object<HeldUpOnce>(); }));
}  // namespace
