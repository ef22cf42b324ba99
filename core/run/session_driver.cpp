#include "core/run/session_driver.h"

#include <algorithm>

#include "core/catalogue/catalogue_ids.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/protocol/messages.h"
#include "core/run/earlier_build.h"
#include "core/run/editor_hangs.h"
#include "core/run/pending_dump_settling.h"
#include "core/run/run_conditions.h"
#include "core/run/run_document.h"
#include "core/scan/staged_copy.h"
#include "core/session/runner_session.h"
#include "core/session/runner_start.h"

namespace quarnel::core {
namespace {

constexpr const char* kNoNewState =
    "この run で、新しい版の状態を記録できなかった（state.snapshot を見る。--only で絞ったときは、state.snapshot も選ぶ）";
// As long as a session waits for its runner's hello.
constexpr std::uint32_t kRunnerHelloWaitMs = 10000;
// The most a session's widened test limit may reach.
constexpr std::uint32_t kSessionTestLimitCeilingMs = 600000;

std::string conditions_for(BatchSession& b, std::size_t position) {
    RunState& s = b.state;
    const std::size_t index = b.batch[position];
    const TestResult& t = b.test(position);
    const PluginKindDecision* kind = find_kind_decision(s.report, t.class_id);
    const std::string& only_class = s.report.selection.class_id;
    RunConditions conditions;
    auto rs = s.resumable_states.find(index);
    auto inputs = s.test_inputs.find(index);
    if (rs != s.resumable_states.end() && !rs->second.done.empty())
        conditions = run_conditions_for(s.options, only_class, rs->second.done, {}, kind);
    else if (inputs != s.test_inputs.end())
        conditions = run_conditions_for(s.options, only_class, {}, inputs->second, kind);
    else if (kind && kind->tail_factor > 1)
        conditions = run_conditions_for(s.options, only_class, {}, {}, kind);
    else
        conditions = s.base_conditions;
    if (t.definition->run_needs & run_random_calls) {
        add_random_calls(conditions, random_call_plan(s.options, s.report, s.report.scan.scan, t.class_id));
        // The random calls open one editor at a time: a call of its path that
        // hung so, or that never returned, is not waited for again.
        if (const auto known = s.editor_hangs.find(t.class_id);
            known != s.editor_hangs.end() &&
            (known->second.editors <= 1 || !s.editor_path_returned.count(t.class_id)))
            conditions.known_editor_hang = known->second.call.substr(0, kMaxKnownHangBytes);
    }
    return write_run_conditions(conditions);
}

// Whether a test outside this batch still waits for a session.
bool tests_after_batch(const BatchSession& b) {
    const TestPlan& plan = b.state.plan;
    for (std::size_t i = 0; i < plan.entries.size(); ++i)
        if (plan.entries[i].status == PlanStatus::pending && std::find(b.batch.begin(), b.batch.end(), i) == b.batch.end())
            return true;
    return false;
}

// `started_from` is the request itself while its session runs: the runner
// started ahead for the next session is started like it.
SessionRequest build_request(BatchSession& b, const SessionRequest* const& started_from) {
    RunState& s = b.state;
    SessionRequest request;
    request.runner_path = s.options.runner_path;
    request.work_folder = run_folder_of(s);
    request.data_dir = s.options.data_dir;
    request.work_dir = s.options.work_dir;
    request.sandbox = s.sandbox.get();
    request.limits = s.options.limits;
    request.kind = 3;
    request.dumps = s.options.dumps;
    request.pending_dumps = s.pending_dumps.get();
    // The last connection readings are read beside the next session and
    // settled as the run finishes.
    request.samples_settled_later = true;
    if (s.vm) {
        request.environment = protocol::vm_environment(*s.vm);
        request.runner_arguments = protocol::vm_runner_arguments(*s.vm);
    }
    request.cancel = s.options.cancel;
    b.build = (b.test(0).definition->run_needs & run_in_older_build) ? "older" : "current";
    // A batch that sets an editor's opening against the machine's pace has
    // the runner time its bare windows before the plug-in is loaded.
    bool bare_windows = false;
    for (std::size_t k = 0; k < b.batch.size(); ++k)
        bare_windows = bare_windows || b.test(k).definition->id == test_id::kUiOpenOnce;
    const bool older = b.build == "older";
    request.steps.push_back({"load",
                             bare_windows ? (older ? s.older_load_bare : s.current_load_bare)
                                          : (older ? s.older_load : s.current_load),
                             1, true, 0, ""});
    std::uint32_t largest = 0;
    for (std::size_t k = 0; k < b.batch.size(); ++k) {
        TestResult& t = b.test(k);
        const std::uint32_t limit = t.limit_ms;
        largest = std::max(largest, limit);
        request.steps.push_back({"run", protocol::run_command(t.definition->id, t.class_id, limit, conditions_for(b, k)),
                                 3, false, limit, t.definition->id});
    }
    request.steps.push_back({"unload", protocol::unload_command(), 1, false, 0, ""});
    if (largest > scan_test_limit_ms(s.report)) {
        request.limits.profile_test_limit_ms = std::min(largest, kSessionTestLimitCeilingMs);
        // A limit the user set is widened by what the run itself plans on
        // top (the deep preset's rates), as the tests' own limits were.
        if (request.limits.test_limit_ms) request.limits.test_limit_ms = *request.limits.profile_test_limit_ms;
    }
    request.ahead = &s.ahead;
    request.on_step = [&b, &started_from](std::uint64_t index) {
        RunState& run = b.state;
        // While the plug-in loads: a runner started ahead that is still
        // starting is waited for, so that no start competes with a test.
        if (index == 0) run.ahead.wait_started(kRunnerHelloWaitMs);
        if (index >= 1 && index <= b.batch.size())
            emit_run_event(run.options, run.report, RunEventType::test_started, RunStage::run, b.batch[index - 1], b.number);
        // Every test of the batch has answered: the next session's runner,
        // when none waits for it, starts while this one unloads the plug-in
        // and ends.
        if (index == b.batch.size() + 1 && started_from && run.ahead.waiting() == 0 && tests_after_batch(b))
            run.ahead.start(*started_from);
    };
    // Outside the AppContainer the plug-in may write its own bundle: the copy
    // is looked at as each step is to be sent (its stamp and listing only),
    // so that a change is placed in the step it came in.
    const bool contained = s.sandbox && !s.sandbox->sid.empty();
    request.before_step = [&b, contained](std::uint64_t index) {
        b.steps_sent = static_cast<std::size_t>(index) + 1;
        if (contained || !b.copy_change.empty()) return;
        b.copy_change = staged_copy_change(loaded_copy(b), false);
        b.copy_found_before = static_cast<std::size_t>(index);
    };
    request.on_watch = [&b](const SessionWatch& watch) {
        emit_run_event(b.state.options, b.state.report, RunEventType::watch, RunStage::run, 0, b.number, nullptr, nullptr,
                       &watch);
    };
    return request;
}

// The tests' run steps, their time, checkpoints and results as the session
// returned them.
void take_session_steps(BatchSession& b) {
    for (const ResultEntry& r : b.session.results)
        if (r.command == "run") b.run_steps.push_back(&r);
    b.finished = std::min(b.batch.size(), b.run_steps.size());
    for (std::size_t k = 0; k < b.finished; ++k) b.test(k).duration_ms += b.run_steps[k]->elapsed_ms;
    if (b.session.outcome != SessionOutcome::completed && find_step_result(b.session, "load") &&
        b.finished < b.batch.size())
        b.test(b.finished).duration_ms += b.session.pending_ms;
    b.checkpoints.assign(b.batch.size(), {});
    for (std::size_t k = 0; k < b.batch.size(); ++k)
        test_checkpoints_json(b.session, b.state.report, b.checkpoints, k, b.test(k));
    for (const DataEntry& e : b.session.data)
        if (e.kind == "test_result") b.results.push_back(&e);
}

// Called once the batch's session is the report's last.
void delete_batch_inputs(BatchSession& b) {
    RunState& s = b.state;
    const auto has_inputs = [&s](std::size_t index) { return s.input_files.count(index) != 0; };
    if (std::none_of(b.batch.begin(), b.batch.end(), has_inputs)) return;
    // A crashed runner still waiting for its dump may hold the inputs open:
    // its dump is settled now, and not waited for again at the run's end.
    settle_session_dump(s, s.report.sessions.back());
    const std::string folder = b.sandbox_folder("inputs");
    for (std::size_t index : b.batch) {
        auto it = s.input_files.find(index);
        if (it == s.input_files.end()) continue;
        for (const std::string& name : it->second) {
            std::string ignored;
            if (!folder.empty()) platform::delete_file(join_path(folder, name), ignored);
        }
        s.input_files.erase(it);
    }
}

}  // namespace

StaticInspection& loaded_copy(BatchSession& b) {
    if ((b.test(0).definition->run_needs & run_in_older_build) && b.state.report.older_inspection)
        return *b.state.report.older_inspection;
    return b.state.report.scan.inspection;
}

bool prepare_new_state_inputs(BatchSession& b) {
    RunState& s = b.state;
    TestResult& t = b.test(0);
    std::string reason = kNoNewState;
    bool written = false;
    if (state_snapshot_passed(s.report, t.class_id)) {
        SnapshotFolder folder = read_snapshot_folder(b.sandbox_folder("snapshot"));
        for (const StateSnapshot& snapshot : folder.records) {
            if (snapshot.class_id != t.class_id) continue;
            InputFiles inputs;
            std::string error;
            if (prepare_snapshot_inputs(snapshot, b.sandbox_folder("inputs"), "new", inputs, error)) {
                s.test_inputs[b.batch[0]] = inputs;
                s.input_files[b.batch[0]] = snapshot_input_names(snapshot, "new");
                written = true;
            } else {
                reason = "新しい版の状態を、作業フォルダーの inputs に写せない: " + error;
            }
        }
    }
    if (!written) s.plan.mark_not_run(b.batch[0], "no_snapshot", reason);
    return written;
}

bool drive_session(BatchSession& b) {
    RunState& s = b.state;
    const SessionRequest* started_from = nullptr;
    const SessionRequest request = build_request(b, started_from);
    started_from = &request;
    b.number = static_cast<std::uint32_t>(s.report.sessions.size() + 1);
    const std::vector<std::uint64_t> batch(b.batch.begin(), b.batch.end());
    emit_run_event(s.options, s.report, RunEventType::runner_started, RunStage::run, 0, b.number, &batch);
    b.session = run_runner_session(request);
    started_from = nullptr;
    if (b.session.outcome == SessionOutcome::launch_failed) {
        if (b.session.code == "system_memory_low")
            s.plan.mark_rest_not_run("system_memory_low", b.session.message + "。ほかのアプリを閉じて、やり直してほしい");
        else
            s.plan.mark_rest_not_run("launch_failed", b.session.message.starts_with(kRunnerNotStarted)
                                                          ? b.session.message
                                                          : kRunnerNotStarted + b.session.message);
        append_and_announce(b, false);
        return false;
    }
    take_session_steps(b);
    return true;
}

void append_and_announce(BatchSession& b, bool with_batch) {
    RunState& s = b.state;
    if (with_batch) add_editor_hang_notes(s, b.batch, b.number);
    PluginRunReport& r = s.report;
    r.sessions.push_back(std::move(b.session));
    std::vector<std::uint64_t> tests;
    if (with_batch) tests.assign(b.batch.begin(), b.batch.end());
    r.session_tests.push_back(tests);
    r.session_plugins.push_back(b.build);
    delete_batch_inputs(b);
    const std::vector<std::uint64_t> batch(b.batch.begin(), b.batch.end());
    emit_run_event(s.options, r, RunEventType::runner_finished, RunStage::run, 0,
                   static_cast<std::uint32_t>(r.sessions.size()), &batch);
    for (std::size_t index : b.batch) {
        TestResult& t = r.tests[index];
        if (s.announced[index] || (t.verdict == Verdict::not_run && t.code.empty())) continue;
        s.announced[index] = true;
        emit_run_event(s.options, r, RunEventType::test_finished, RunStage::run, index, 0);
    }
}

std::string session_name(const BatchSession& b) {
    std::string tests = b.test(0).definition->id;
    if (b.batch.size() > 1) tests += " ほか " + std::to_string(b.batch.size() - 1) + " 件";
    return "実行役の " + std::to_string(b.number) + " 番めのセッション（" + tests + "）";
}

}  // namespace quarnel::core
