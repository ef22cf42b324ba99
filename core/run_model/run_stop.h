#pragma once
// Whether a run stopped before its end, and why, as its record tells it:
// the user's stop, the run's time limit, the PC's free memory under the
// guard, or our own copy of the plug-in changed under the run. Every place
// that heads a run (the result's header, the history's rows, the report's
// head, the command line's summary) asks here, so a run is never said to
// have stopped in one place and not in another.
//
// A run's stop leaves the tests it had not come to unrun with the stop's
// own code and no stop record of their own: no runner stopped on them, the
// run never gave them to one. A test whose own session a guard or its time
// limit cut off carries that stop itself and tells of its test alone. A run
// that stopped before any test was planned has only its scan to say so.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_model/run_model.h"

namespace quarnel::core::run_model {

enum class RunStopCause { none, user, time_limit, memory, copy_changed };

struct RunStop {
    RunStopCause cause = RunStopCause::none;
    std::string code;    // the record's code of it
    std::string reason;  // the record's own words for it
    std::int64_t left = 0;  // the tests it left unrun
    bool stopped() const { return cause != RunStopCause::none; }
};

// The codes a run's stop gives the tests it leaves unrun, by cause.
std::string_view run_stop_code(RunStopCause cause);
// The cause a test left unrun with `code` and no stop record of its own
// tells; none for every other code.
RunStopCause run_stop_cause_of_code(std::string_view code);
// The cause the scan's stopped session tells of a run that stopped before
// its tests: its outcome's kind ("cancelled") or code.
RunStopCause run_stop_cause_of_scan(std::string_view kind, std::string_view code);
// The stop of a run: the tests it left unrun, else, for a run that holds no
// test, its scan's stop, else the stop the document's "error" says (a stop
// that came after the last test was given to a runner, such as our copy
// found changed as the last session ended, leaves no test to carry it).
RunStop run_stop(const Document& document);
// The stop the head's sentence of a stopped run (run_stop_text) tells; none
// for any other text.
RunStop run_stop_of_text(std::string_view text);
// The stop of a stored run's rows: the code and words of the first test its
// stop left unrun, or, where the run holds no test, its scan's outcome.
RunStop run_stop_of(std::string_view test_code, std::string_view test_reason, std::int64_t left);
RunStop run_stop_of_scan(std::string_view kind, std::string_view code, std::string_view message);

// The cause's name in a listing ("user", "time_limit", "memory",
// "copy_changed"; empty for none) and back.
std::string_view run_stop_cause_name(RunStopCause cause);
RunStopCause run_stop_cause_named(std::string_view name);
// How a run's marks name the stop: "途中で止めた", "時間切れで止まった",
// "メモリ不足で止まった", "写しが変わり止めた"; empty for none.
std::string_view run_stop_word(RunStopCause cause);
// The head's sentence of a stopped run: what stopped it, then the record's
// reason and how many tests it left unrun; empty for a run that did not
// stop.
std::string run_stop_text(const RunStop& stop);

}  // namespace quarnel::core::run_model
