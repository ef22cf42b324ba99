#include "core/run/run_sessions.h"

#include "core/attribution/attribution.h"
#include "core/run/batch_judge.h"
#include "core/run/pending_dump_settling.h"
#include "core/run/run_conditions.h"
#include "core/run/session_driver.h"
#include "core/run/stop_reader.h"
#include "core/scan/staged_copy.h"

namespace quarnel::core {
namespace {

// The copy changed while the session ran. A stop on it is not the
// plug-in's: the tests that finished before it are judged, the rest is not
// run. Without a stop, what ran to its end is judged. Either way nothing
// more is loaded from the copy.
void judge_on_changed_copy(BatchSession& b, const std::string& problem) {
    if (stop_from_changed_copy(b)) {
        read_results(b);
        abandon_stopped_groups(b.state.plan, b.finished, false, false);
    } else {
        judge_batch(b);
    }
    stop_for_copy(b.state, problem);
}

constexpr const char* kOwnBundleWrittenCode = "own_bundle_written";

// The plug-in wrote its own bundle while a test of it ran: a finding of that
// test. The copy is made again from the original bundle, so that the tests
// after it load what the intake verified; false, the run stopped on it,
// when that cannot be done.
bool keep_own_bundle_finding(BatchSession& b, const CopyAtEnd& copy) {
    StaticInspection& inspection = loaded_copy(b);
    std::string error;
    const bool restaged = restage_copy(inspection, error);
    std::string finding = own_bundle_written_text(copy.change, copy.during);
    finding += restaged ? "。元のバンドルから写し直して、続けた" : "。写し直せなかったので、ここで止めた";
    b.state.own_bundle_findings[b.batch[copy.position]] = finding;
    if (!restaged)
        stop_for_copy(b.state, staged_copy_problem(inspection, copy.change) + "。元のバンドルから写し直せない: " + error);
    return restaged;
}

// A finding of its own bundle stands on the test once it is judged: beside
// its own failure, or in place of what else it came to.
void put_own_bundle_findings(BatchSession& b) {
    RunState& s = b.state;
    for (std::size_t index : b.batch) {
        const auto it = s.own_bundle_findings.find(index);
        if (it == s.own_bundle_findings.end() || s.plan.entries[index].status == PlanStatus::pending) continue;
        TestResult& t = s.report.tests[index];
        if (t.verdict == Verdict::fail || t.verdict == Verdict::crashed) {
            t.message = it->second + "。このテストの判定: " + t.message;
        } else {
            t.verdict = Verdict::fail;
            t.code = kOwnBundleWrittenCode;
            t.message = it->second;
        }
        t.sheet_verdicts.clear();
        s.own_bundle_findings.erase(it);
    }
}

// One batch in one session, judged; false when the loop must stop.
bool run_batch(RunState& state, std::vector<std::size_t> tests) {
    BatchSession b(state, std::move(tests));
    if ((b.test(0).definition->run_needs & run_in_older_build) && !prepare_new_state_inputs(b)) return true;
    // Every session that loads the copy checks it as it ends (the scan's
    // too): what is found changed here happened while no runner loaded it.
    if (const std::string problem = staged_copy_problem(loaded_copy(b)); !problem.empty()) {
        stop_for_copy(state, problem);
        return false;
    }
    if (!drive_session(b)) return false;
    const CopyAtEnd copy = copy_at_end(b);
    bool go_on = copy.problem.empty();
    if (copy.plugins) {
        judge_batch(b);
        go_on = keep_own_bundle_finding(b, copy);
    } else if (go_on) {
        judge_batch(b);
    } else if (copy.before_load) {
        // Nothing the session did tells of the plug-in: not even its load
        // was of the copy it was to load.
        stop_for_copy(state, copy.problem);
    } else {
        judge_on_changed_copy(b, copy.problem);
    }
    put_own_bundle_findings(b);
    append_and_announce(b, true);
    return go_on;
}

}  // namespace

void run_test_sessions(RunState& state) {
    state.pending_dumps = std::make_unique<PendingDumps>();
    state.base_conditions = run_conditions_for(state.options, state.report.selection.class_id, {}, {}, nullptr);
    state.announced.assign(state.report.tests.size(), false);
    for (;;) {
        std::vector<std::size_t> batch = state.plan.next_session_batch();
        if (batch.empty()) break;
        if (is_cancelled(state.options)) {
            mark_cancelled(state);
            break;
        }
        const std::uint64_t limit = run_limit_ms(state);
        if (run_elapsed_ms(state) > limit) {
            // A run cut short by its time limit did not run to its end.
            state.report.stopped = true;
            state.plan.mark_rest_not_run("time_limit", run_time_limit_message(limit));
            break;
        }
        if (!run_batch(state, std::move(batch))) break;
    }
    // A stop the user asked for while a session ran ends the run as the stop
    // dialog said it would: what was judged stays, and every test not judged
    // yet (those the supervisor judges after the sessions among them) is
    // left unrun, also when the stopped session took the last batch with it.
    if (is_cancelled(state.options)) mark_cancelled(state);
    // A runner started for a session that did not come (the run ended, was
    // stopped or cut short) is ended with its Job.
    state.ahead.discard();
    settle_pending_dumps(state);
}

}  // namespace quarnel::core
