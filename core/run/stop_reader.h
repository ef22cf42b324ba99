#pragma once
// What a stop means: the stop reader of a batch's session. A stop in the
// plug-in's load, a test or its unload falls on one test and is judged as
// the plug-in's, unless attribution finds it ours: our time limit cut a test
// still working, the PC ran out of memory, the runner crashed in its own
// code or stopped before the plug-in was given anything. A guard's limit a
// test reaches by design warns with the test's own words, and a test that
// only records keeps a reference. A copy that changed under the session
// explains its stop.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/catalogue/catalogue.h"
#include "core/judge/runner_result.h"
#include "core/run/batch_session.h"

namespace quarnel::core {

// Where a stop fell: the phase ("load", "test" or "unload") and the
// position in the batch of the test it falls on.
struct StopPlace {
    std::string phase;
    std::size_t position = 0;
};
StopPlace place_of_stop(const SessionResult& session, std::size_t finished, std::size_t batch_size);

// What the stop makes of the test it fell on.
struct StopReading {
    Verdict verdict = Verdict::not_run;
    std::string code;
    std::string message;
    // The stop answers for the plug-in: the groups of the test are given up
    // as stopped by it.
    bool against_plugin = true;
};
// `step` is the test's last announced step (only in the test phase).
StopReading read_stop(const SessionResult& session, const ScanData& scan, std::string_view phase,
                      const TestDefinition& test, const std::optional<RunnerTestProgress>& step);

// The stop's record as a test result keeps it, and the judgement of the
// session's outcome alone.
TestStop stop_record(const SessionResult& session, std::string_view phase);
TestJudgement judge_stop(const SessionResult& session, const ScanData& scan);

// The batch's tests as the session's outcome leaves them: a stop read onto
// the test it fell on (with the evidence it left), a load that failed, a
// test that never answered, or a run the user stopped.
void take_outcome(BatchSession& b);

// What the session found of our copy: nothing; a change that is ours (the
// run stops on `problem`; `before_load` when it was found before the
// plug-in was loaded, so that nothing of the session tells of the plug-in);
// or, where attribution holds it the plug-in's, the plug-in writing its own
// bundle while the test at `position` of the batch ran (`change` and the
// stretch it came in, `during`).
struct CopyAtEnd {
    std::string problem;
    bool before_load = false;
    bool plugins = false;
    std::string change;
    std::string during;
    std::size_t position = 0;
};
// The copy as the session's checks left it, checked again as the session
// ends.
CopyAtEnd copy_at_end(BatchSession& b);
// A copy changed under the session explains its stop.
bool stop_from_changed_copy(const BatchSession& b);
// Nothing more is loaded from a changed copy: every test still to run is
// left unrun with what became of it.
void stop_for_copy(RunState& state, const std::string& problem);

}  // namespace quarnel::core
