#pragma once
// How one stored run is marked wherever it is summed up in a line (the
// history's rows, the home screen's recent runs, the side bar): a run the
// user stopped, or one whose exit code says it did not come through, never
// gets the pass mark.
#include <cstdint>
#include <string>
#include <vector>

#include "core/run_model/run_stop.h"
#include "ui/widgets/choice.h"

namespace quarnel::ui {

struct RunOutcome {
    bool cancelled = false;
    std::int64_t exit_code = 0;
    std::int64_t crashed = 0;
    std::int64_t fail = 0;
    // The stops behind `crashed`, by what they were: hangs, and crashes or
    // guards. Only their presence decides the word; the number is `crashed`.
    std::int64_t hung = 0;
    std::int64_t crashes = 0;
    // Why the run stopped before its end, as the core read it from the
    // record; none for a run that did not stop.
    core::run_model::RunStopCause stop = core::run_model::RunStopCause::none;
};

// The word for a count of stops names what they were: "固まった N" when
// every stop was a hang, "落ちた N" when none was, "落ちた・固まった N" when
// both happened.
std::string stopped_tests_text(std::int64_t stopped, std::int64_t hung, std::int64_t crashes);

// In order: "stopped" 途中で止めた (the user's stop), or the words of the
// run's stop with its cause (時間切れで止まった, メモリ不足で止まった,
// 写しが変わり止めた), or the exit code's own words for a run that ended
// early (2) or on an error (3) when no crash or failure tells it already; "crashed" 落ちた N; "fail" 不合格 N; "pass"
// 不合格なし only for a run that ended with 0. Warnings are the caller's.
std::vector<widgets::Choice> run_outcome_marks(const RunOutcome& run);

}  // namespace quarnel::ui
