#include "core/run/run_state.h"

#include "core/platform/runner_process.h"

namespace quarnel::core {

void mark_cancelled(RunState& state) {
    state.report.stopped = true;
    state.plan.mark_rest_not_run("cancelled", "使う人が止めたので、実行していない");
    for (std::uint64_t index : state.supervisor_tests)
        if (index < state.report.tests.size())
            mark_not_run(state.report.tests[index], "cancelled", "使う人が止めたので、判定していない");
    state.supervisor_tests.clear();
}

std::uint64_t run_elapsed_ms(const RunState& state) { return platform::tick_count_ms() - state.start_tick; }

std::uint64_t run_limit_ms(const RunState& state) { return state.report.scan.session.limits.run_limit_ms; }

std::string run_time_limit_message(std::uint64_t run_limit_ms) {
    return "1 回の実行の時間の上限（" + std::to_string(run_limit_ms / 1000) + " 秒）を超えたので、実行していない";
}

std::string run_folder_of(const RunState& state) {
    const auto& work = state.report.scan.inspection.work_folder;
    return work ? work->path : std::string();
}

}  // namespace quarnel::core
