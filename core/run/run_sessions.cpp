#include "core/run/run_sessions.h"

#include <algorithm>
#include <optional>

#include "core/attribution/attribution.h"
#include "core/judge/judge_registry.h"
#include "core/judge/random_calls_judge.h"
#include "core/judge/reference_judges.h"
#include "core/judge/resumable.h"
#include "core/judge/runner_result.h"
#include "core/judge/stop_phrases.h"
#include "core/json/json.h"
#include "core/platform/files.h"
#include "core/platform/runner_process.h"
#include "core/platform/text.h"
#include "core/protocol/messages.h"
#include "core/run/earlier_build.h"
#include "core/run/editor_hangs.h"
#include "core/run/pending_dump_settling.h"
#include "core/run/run_conditions.h"
#include "core/run/run_document.h"
#include "core/run/run_evidence.h"
#include "core/run/run_judging.h"
#include "core/run/stop_texts.h"
#include "core/scan/staged_copy.h"
#include "core/session/runner_session.h"

namespace quarnel::core {
namespace {

constexpr const char* kNoNewState =
    "この run で、新しい版の状態を記録できなかった（state.snapshot を見る。--only で絞ったときは、state.snapshot も選ぶ）";
constexpr const char* kNotStarted = "実行役を起動できない: ";
constexpr const char* kUnreadableResult = "実行役から届いたテストの結果が決まりに合わない: ";
constexpr const char* kForeignResult = "実行役から、頼んだものとは違うテストの結果が届いた";
constexpr const char* kNoResult = "実行役から、このテストの計測値が届かなかった";
constexpr const char* kEndedWithoutResult = "実行役が、このテストの結果を返さずに終わった";
constexpr const char* kUnmergeable = "実行役から届いた計測値を、まとめられなかった";
constexpr const char* kLoadFailedBefore = "テストの前の読み込みに失敗した（スキャンのときは読み込めた）: ";
constexpr std::uint32_t kRepeatStopsToGiveUp = 3;
// As long as a session waits for its runner's hello.
constexpr std::uint32_t kRunnerHelloWaitMs = 10000;
constexpr std::size_t kSegmentsToGiveUp = 8;

std::string sandbox_folder(const RunState& state, const char* name) {
    return state.sandbox ? state.sandbox->subfolder_path(name) : std::string();
}

TestStop stop_of(const SessionResult& s, std::string_view phase) {
    TestStop t;
    t.kind = s.outcome;
    t.code = s.code;
    t.message = s.message;
    t.call = s.call;
    t.exception_code = s.exception_code;
    t.exception_address = s.exception_address;
    t.module = s.module;
    t.access = s.access_kind;
    t.access_address = s.access_address;
    t.buffer_side = s.guard_side;
    t.buffer_tag = s.guard_tag;
    t.limit = static_cast<std::int64_t>(s.limit);
    t.observed = static_cast<std::int64_t>(s.observed);
    t.phase = phase;
    t.location = s.location;
    take_session_dump(t, s);
    return t;
}

TestJudgement stop_judgement(const RunState& state, const SessionResult& session) {
    const SheetResult r = judge_load_outcome(session, state.report.scan.scan, "");
    TestJudgement j;
    j.verdict = r.verdict;
    j.code = r.code;
    j.message = r.message;
    return j;
}

class BatchRun {
public:
    BatchRun(RunState& state, std::vector<std::size_t> batch) : s_(state), batch_(std::move(batch)) {}
    // False when the loop must stop.
    bool run();

private:
    TestResult& test(std::size_t position) { return s_.report.tests[batch_[position]]; }
    const StaticInspection& loaded_copy();
    bool stopped_on_load_or_test() const;
    bool run_session();
    void take_session_steps();
    std::string copy_problem_at_end();
    void judge_batch();
    void judge_on_changed_copy(const std::string& problem);
    void stop_for_copy(const std::string& problem);
    bool prepare_new_state_inputs();
    SessionRequest build_request();
    std::string conditions_for(std::size_t position);
    void read_results();
    void handle_outcome();
    void handle_stop();
    void keep_stopped_test_evidence(TestResult& t, const std::optional<RunnerTestProgress>& step);
    bool resumable_path();
    void finish_resumable(ResumableState& rs, const std::optional<RunnerTestResult>& final_result);
    void write_sequence_evidence(std::uint64_t test_index, const RandomCallPlan& plan, std::uint64_t sequence,
                                 std::uint64_t position, const std::string& reason,
                                 std::vector<std::string>& names, std::vector<std::string>& own);
    void append_and_announce(bool with_batch);
    std::string session_name();
    void delete_batch_inputs();
    bool tests_after_batch() const;

    RunState& s_;
    std::vector<std::size_t> batch_;
    const SessionRequest* request_ = nullptr;
    std::uint32_t number_ = 0;
    SessionResult session_;
    std::size_t finished_ = 0;
    std::vector<const ResultEntry*> run_steps_;
    std::vector<const DataEntry*> results_;
    std::vector<CheckpointList> checkpoints_;
    std::string build_ = "current";
};

// The verified copy the batch's session loads: the earlier build's for a
// batch that runs in it.
const StaticInspection& BatchRun::loaded_copy() {
    if ((test(0).definition->run_needs & run_in_older_build) && s_.report.older_inspection)
        return *s_.report.older_inspection;
    return s_.report.scan.inspection;
}

// Whether the plug-in's load failed or the session stopped: what a copy
// changed under the session would have made of it.
bool BatchRun::stopped_on_load_or_test() const {
    switch (session_.outcome) {
    case SessionOutcome::crashed:
    case SessionOutcome::hung:
    case SessionOutcome::guard:
    case SessionOutcome::runner_error: return true;
    case SessionOutcome::completed: {
        const ResultEntry* load = find_step_result(session_, "load");
        return load == nullptr || !load->ok;
    }
    default: return false;
    }
}

// Our copy is not the one scanned: nothing more is loaded, and every test
// still to run is left unrun with what became of the copy.
void BatchRun::stop_for_copy(const std::string& problem) {
    s_.report.copy_problem = problem;
    s_.plan.mark_rest_not_run(kCopyChangedCode, problem);
}

bool BatchRun::prepare_new_state_inputs() {
    TestResult& t = test(0);
    std::string reason = kNoNewState;
    bool written = false;
    if (state_snapshot_passed(s_.report, t.class_id)) {
        SnapshotFolder folder = read_snapshot_folder(sandbox_folder(s_, "snapshot"));
        for (const StateSnapshot& snapshot : folder.records) {
            if (snapshot.class_id != t.class_id) continue;
            InputFiles inputs;
            std::string error;
            if (prepare_snapshot_inputs(snapshot, sandbox_folder(s_, "inputs"), "new", inputs, error)) {
                s_.test_inputs[batch_[0]] = inputs;
                s_.input_files[batch_[0]] = snapshot_input_names(snapshot, "new");
                written = true;
            } else {
                reason = "新しい版の状態を、作業フォルダーの inputs に写せない: " + error;
            }
        }
    }
    if (!written) s_.plan.mark_not_run(batch_[0], "no_snapshot", reason);
    return written;
}

std::string BatchRun::conditions_for(std::size_t position) {
    const std::size_t index = batch_[position];
    const TestResult& t = test(position);
    const PluginKindDecision* kind = find_kind_decision(s_.report, t.class_id);
    const std::string& only_class = s_.report.selection.class_id;
    RunConditions conditions;
    auto rs = s_.resumable_states.find(index);
    auto inputs = s_.test_inputs.find(index);
    if (rs != s_.resumable_states.end() && !rs->second.done.empty())
        conditions = run_conditions_for(s_.options, only_class, rs->second.done, {}, kind);
    else if (inputs != s_.test_inputs.end())
        conditions = run_conditions_for(s_.options, only_class, {}, inputs->second, kind);
    else if (kind && kind->tail_factor > 1)
        conditions = run_conditions_for(s_.options, only_class, {}, {}, kind);
    else
        conditions = s_.base_conditions;
    if (t.definition->run_needs & run_random_calls) {
        add_random_calls(conditions, random_call_plan(s_.options, s_.report, s_.report.scan.scan, t.class_id));
        // The random calls open one editor at a time: a call of its path that
        // hung so, or that never returned, is not waited for again.
        if (const auto known = s_.editor_hangs.find(t.class_id);
            known != s_.editor_hangs.end() &&
            (known->second.editors <= 1 || !s_.editor_path_returned.count(t.class_id)))
            conditions.known_editor_hang = known->second.call.substr(0, kMaxKnownHangBytes);
    }
    return write_run_conditions(conditions);
}

SessionRequest BatchRun::build_request() {
    SessionRequest request;
    request.runner_path = s_.options.runner_path;
    request.work_folder = run_folder_of(s_);
    request.data_dir = s_.options.data_dir;
    request.work_dir = s_.options.work_dir;
    request.sandbox = s_.sandbox.get();
    request.limits = s_.options.limits;
    request.kind = 3;
    request.dumps = s_.options.dumps;
    request.pending_dumps = s_.pending_dumps.get();
    // The last connection readings are read beside the next session and
    // settled as the run finishes.
    request.samples_settled_later = true;
    if (s_.vm) {
        request.environment = protocol::vm_environment(*s_.vm);
        request.runner_arguments = protocol::vm_runner_arguments(*s_.vm);
    }
    request.cancel = s_.options.cancel;
    build_ = (test(0).definition->run_needs & run_in_older_build) ? "older" : "current";
    request.steps.push_back({"load", build_ == "older" ? s_.older_load : s_.current_load, 1, true, 0, ""});
    std::uint32_t largest = 0;
    for (std::size_t k = 0; k < batch_.size(); ++k) {
        TestResult& t = test(k);
        const std::uint32_t limit = t.limit_ms;
        largest = std::max(largest, limit);
        request.steps.push_back({"run", protocol::run_command(t.definition->id, t.class_id, limit, conditions_for(k)), 3,
                                 false, limit, t.definition->id});
    }
    request.steps.push_back({"unload", protocol::unload_command(), 1, false, 0, ""});
    if (largest > scan_test_limit_ms(s_.report)) {
        request.limits.profile_test_limit_ms = std::min(largest, kSessionTestLimitCeilingMs);
        // A limit the user set is widened by what the run itself plans on
        // top (the deep preset's rates), as the tests' own limits were.
        if (request.limits.test_limit_ms) request.limits.test_limit_ms = *request.limits.profile_test_limit_ms;
    }
    request.ahead = &s_.ahead;
    request.on_step = [this](std::uint64_t index) {
        // While the plug-in loads: a runner started ahead that is still
        // starting is waited for, so that no start competes with a test.
        if (index == 0) s_.ahead.wait_started(kRunnerHelloWaitMs);
        if (index >= 1 && index <= batch_.size())
            emit_run_event(s_.options, s_.report, RunEventType::test_started, RunStage::run, batch_[index - 1], number_);
        // Every test of the batch has answered: the next session's runner,
        // when none waits for it, starts while this one unloads the plug-in
        // and ends.
        if (index == batch_.size() + 1 && request_ && s_.ahead.waiting() == 0 && tests_after_batch())
            s_.ahead.start(*request_);
    };
    request.on_watch = [this](const SessionWatch& watch) {
        emit_run_event(s_.options, s_.report, RunEventType::watch, RunStage::run, 0, number_, nullptr, nullptr, &watch);
    };
    return request;
}

void BatchRun::read_results() {
    const std::string run_folder = run_folder_of(s_);
    const std::string evidence = sandbox_folder(s_, "evidence");
    for (std::size_t k = 0; k < finished_; ++k) {
        TestResult& t = test(k);
        t.session = number_;
        if (k >= results_.size()) {
            mark_not_run(t, "runner_error", kNoResult);
            continue;
        }
        RunnerTestResult result;
        std::string problem;
        if (!read_runner_result(results_[k]->payload, result, problem)) {
            mark_not_run(t, "runner_error", kUnreadableResult + problem);
            continue;
        }
        if (result.test != t.definition->id || result.class_id != t.class_id) {
            mark_not_run(t, "runner_error", kForeignResult);
            continue;
        }
        const CheckpointList* list = checkpoints_[k].empty() ? nullptr : &checkpoints_[k];
        const TestJudgement j = judge_with_adjustments(result, s_.report, list);
        if ((t.definition->needs & needs_editor) && result.measurements.value() != nullptr &&
            editor_opened_and_closed(*result.measurements.value()))
            s_.editor_path_returned.insert(t.class_id);
        t.verdict = j.verdict;
        t.code = j.code;
        t.message = j.message;
        t.sheet_verdicts = j.sheet_verdicts;
        t.measurements = result.measurements.empty() ? json::ObjectText("{}") : result.measurements;
        t.timings = result.timings.empty() ? json::ObjectText("{}") : result.timings;
        copy_evidence_images(run_folder, evidence, result.evidence, t);
    }
}

void BatchRun::handle_stop() {
    const ResultEntry* load = find_step_result(session_, "load");
    std::size_t position = 0;
    std::string phase, phrase;
    if (load == nullptr) {
        phase = "load";
        phrase = kLoadPhaseContext;
    } else if (finished_ < batch_.size()) {
        phase = "test";
        position = finished_;
    } else {
        phase = "unload";
        position = batch_.size() - 1;
        phrase = kUnloadPhaseContext;
    }
    TestResult& t = test(position);
    std::optional<RunnerTestProgress> step;
    if (phase == "test") {
        step = last_test_step(session_, t.definition->id, t.class_id);
        phrase = test_phase_context(t.definition->id, step);
    }
    const TestJudgement j = stop_judgement(s_, session_);
    if (phase == "test" && (t.definition->run_needs & run_keeps_fed_state)) {
        const std::string prefix = (t.definition->run_needs & run_feeds_previous_state) ? "old" : "new";
        std::optional<std::string> group;
        if (step) group = step->label == "default" ? "default" : "values";
        const std::string run_folder = run_folder_of(s_);
        auto names = copy_snapshot_inputs_to_evidence(run_folder, sandbox_folder(s_, "inputs"), t.definition->id,
                                                      t.class_id, prefix, group);
        copy_evidence_images(run_folder, "", names, t, names);
    }
    t.session = number_;
    t.verdict = j.verdict;
    t.code = j.code;
    t.message = phrase + j.message;
    // A test that was still working when its time ran out was cut off, not
    // stopped by the plug-in: it says how far it got and judges nothing.
    const bool out_of_time = phase == "test" && session_.outcome == SessionOutcome::guard && session_.code == "test_time";
    if (out_of_time) {
        t.verdict = Verdict::not_run;
        t.code = "time_limit";
        t.message = session_.message + "。" +
                    (step ? progress_words(t.definition->id, *step)
                          : std::string("このテストは途中の区切りを知らせないので、どこまで進んだかは分からない")) +
                    "。最後まで走らなかったので、判定していない（テスト 1 件の上限を長くすれば、最後まで走る）";
    }
    if (j.code != "system_memory_low" && !out_of_time) {
        const JudgeEntry* judge = find_judge(t.definition->id);
        if (judge && judge->words.guard_stop_limit && phase == "test" && session_.outcome == SessionOutcome::guard) {
            t.verdict = Verdict::warn;
            t.code = "limit_reached";
            t.message += judge->words.guard_stop_limit(step);
        }
        // A stop that is ours (the runner's own fault, its protocol) is no
        // record of the plug-in's behaviour.
        if (t.definition->reference && j.verdict != Verdict::not_run) {
            t.verdict = Verdict::reference;
            if (t.code.empty()) t.code = "crashed";
            t.message += reference_suffix(t.definition->out_of_spec);
        }
    }
    t.stop = stop_of(session_, phase);
    t.has_stop = true;
    if (phase == "test") keep_stopped_test_evidence(t, step);
    abandon_stopped_groups(s_.plan, position, true, j.code != "system_memory_low" && !out_of_time);
    if (phase == "test" && session_.outcome == SessionOutcome::hung && (t.definition->needs & needs_editor) &&
        on_editor_path(session_.call))
        note_editor_hang(s_, t, std::string(call_without_class(session_.call)),
                         editors_open_at(t.definition->id, step));
}


// A test that crashed or hung sent no list of its evidence, but what it wrote
// before it stopped is in the sandbox under its own name: kept like any
// failing test's. An editor's picture tells that the editor opened (and
// whether it showed anything) before the stop.
void BatchRun::keep_stopped_test_evidence(TestResult& t, const std::optional<RunnerTestProgress>& step) {
    const std::string folder = sandbox_folder(s_, "evidence");
    auto listing = platform::list_directory(folder);
    if (!listing) return;
    const std::string& id = t.definition->id;
    const std::string prefix = id + "." + t.class_id + ".";
    std::vector<std::string> names;
    for (const platform::DirectoryEntry& e : *listing)
        if (e.kind == platform::PathKind::file && !e.is_link && e.name.starts_with(prefix) &&
            protocol::is_valid_evidence_name(e.name, id))
            names.push_back(e.name);
    if (names.empty()) return;
    std::sort(names.begin(), names.end());
    const std::size_t before = t.evidence.size();
    copy_evidence_images(run_folder_of(s_), folder, names, t);
    std::size_t pictures = 0;
    for (std::size_t i = before; i < t.evidence.size(); ++i) pictures += is_png_name(t.evidence[i].file) ? 1 : 0;
    if (pictures == 0 || t.definition->group != TestGroup::editor) return;
    const std::string label = step ? step->label : std::string();
    // Only a picture known to show the screen's drawing is called a copy of
    // it; one that cannot show the editor (GPU drawing) is said to be so.
    const std::string shown = label == "painted" ? "開いて、描かれていた"
                              : label == "blank" ? "開いていたが、撮った画面は一色だった"
                              : label == "unseen" ? "開いていたが、撮った画像にはエディターが写らなかった（GPU で描く画面は、この撮り方では見えない）"
                                                  : "開いていた";
    const std::string pictures_text = label == "painted" || label == "blank" ? "その画面の写し " : "撮った画像 ";
    t.message += "（止まる前に、エディターは" + shown + "。" + pictures_text + std::to_string(pictures) +
                 " 枚を、証拠に残した）";
}

void BatchRun::handle_outcome() {
    switch (session_.outcome) {
    case SessionOutcome::cancelled:
        s_.report.stopped = true;
        abandon_stopped_groups(s_.plan, finished_, false, true);
        return;
    case SessionOutcome::crashed:
    case SessionOutcome::hung:
    case SessionOutcome::guard:
    case SessionOutcome::runner_error: handle_stop(); return;
    default: break;
    }
    const ResultEntry* load = find_step_result(session_, "load");
    if (load == nullptr || !load->ok) {
        TestResult& t = test(0);
        t.session = number_;
        t.verdict = Verdict::fail;
        t.code = "load_failed";
        t.message = std::string(kLoadFailedBefore) + (load ? load->message : std::string("読み込みの結果が届かなかった"));
        abandon_stopped_groups(s_.plan, 0, true, true);
    } else if (finished_ < batch_.size()) {
        TestResult& t = test(finished_);
        t.session = number_;
        mark_not_run(t, "runner_error", kEndedWithoutResult);
        abandon_stopped_groups(s_.plan, finished_, true, true);
    } else {
        abandon_stopped_groups(s_.plan, finished_, false, true);
    }
}

void BatchRun::write_sequence_evidence(std::uint64_t test_index, const RandomCallPlan& plan, std::uint64_t sequence,
                                       std::uint64_t position, const std::string& reason,
                                       std::vector<std::string>& names, std::vector<std::string>& own) {
    auto& written = s_.sequence_files[test_index];
    if (written.count(sequence)) return;
    const std::string folder = join_path(run_folder_of(s_), "evidence");
    std::string error;
    if (!platform::create_directories(folder, error)) return;
    const std::string name = random_calls_sequence_file_name(plan.class_id, sequence);
    if (!platform::write_file(join_path(folder, name), write_random_call_sequence_file(plan, sequence, position, reason),
                              error))
        return;
    written.insert(sequence);
    names.push_back(name);
    own.push_back(name);
}

void BatchRun::finish_resumable(ResumableState& rs, const std::optional<RunnerTestResult>& final_result) {
    const std::size_t index = batch_[0];
    TestResult& t = test(0);
    RunnerTestResult merged_result;
    if (final_result) merged_result = *final_result;
    merged_result.test = t.definition->id;
    merged_result.class_id = t.class_id;
    merged_result.status = "done";
    std::vector<std::string> segment_texts;
    if (final_result) segment_texts.push_back(final_result->measurements.text());
    std::vector<ItemStop> stops;
    for (const ResumeSegment& seg : rs.segments) stops.push_back(ItemStop{seg.index, seg.label, seg.outcome, seg.session});
    const std::string merged = merge_result_segments(rs.total, segment_texts, stops, rs.abandoned_from);
    TestJudgement judged;
    if (merged.empty()) {
        judged.verdict = Verdict::not_run;
        judged.code = "runner_error";
        judged.message = kUnmergeable;
    } else {
        merged_result.measurements.set_text(merged);
        judged = judge_with_adjustments(merged_result, s_.report, nullptr);
    }
    const bool random_calls = (t.definition->run_needs & run_random_calls) != 0;
    RandomCallPlan plan;
    TestJudgement final_judgement;
    if (random_calls) {
        plan = random_call_plan(s_.options, s_.report, s_.report.scan.scan, t.class_id);
        std::vector<RandomCallStop> random_stops;
        for (const ResumeSegment& seg : rs.segments)
            random_stops.push_back(RandomCallStop{seg.index, seg.label, seg.outcome, seg.session});
        final_judgement = judge_deep_random_calls_stop(rs.first_stop, judged, random_stops, rs.abandoned_from, plan);
        // The editor openings left out are said whatever became of the rest.
        if (const std::string note = random_calls_left_out_note(merged);
            !note.empty() && final_judgement.message.find(note) == std::string::npos)
            final_judgement.message += note;
    } else {
        final_judgement = merge_stops_into_judgement(rs.first_stop, judged, stops, rs.total, rs.abandoned_from,
                                                     t.definition->id);
    }
    t.session = rs.first_session;
    t.verdict = final_judgement.verdict;
    t.code = final_judgement.code;
    t.message = final_judgement.message;
    t.sheet_verdicts = final_judgement.sheet_verdicts;
    t.measurements.set_text(merged.empty() ? "{}" : merged);
    t.timings = final_result && !final_result->timings.empty() ? final_result->timings : json::ObjectText("{}");
    if (!rs.segments.empty()) {
        t.stop = rs.stop_records;
        t.has_stop = true;
    }
    std::vector<std::string> names = final_result ? final_result->evidence : std::vector<std::string>{};
    std::vector<std::string> own;
    if (!random_calls) {
        for (const ResumeSegment& seg : rs.segments) names.push_back(input_file_name(t.definition->id, t.class_id, seg.index));
    } else {
        for (std::size_t i = 0; i < rs.segments.size(); ++i) {
            const ResumeSegment& seg = rs.segments[i];
            const std::string reason = i == 0 ? rs.first_stop.message : "実行役が止まった（" + seg.outcome + "）";
            write_sequence_evidence(index, plan, seg.index, parse_random_call_position(seg.label, plan.length).value_or(0),
                                    reason, names, own);
        }
        for (const RandomCallProblem& p : read_random_calls_measurements(merged, s_.report.thresholds))
            write_sequence_evidence(index, plan, p.sequence, p.position, p.message, names, own);
    }
    copy_evidence_images(run_folder_of(s_), sandbox_folder(s_, "evidence"), names, t, own);
    abandon_stopped_groups(s_.plan, 1, false, true);
}

// True when the resumable path took the batch; false sends it down the
// ordinary path.
bool BatchRun::resumable_path() {
    const std::size_t index = batch_[0];
    TestResult& t = test(0);
    ResumableState& rs = s_.resumable_states[index];
    if (rs.first_session == 0) rs.first_session = number_;
    std::optional<RunnerTestResult> final_result;
    if (session_.outcome == SessionOutcome::completed && run_steps_.size() == 1 && !results_.empty()) {
        RunnerTestResult r;
        std::string problem;
        if (read_runner_result(results_[0]->payload, r, problem) && r.test == t.definition->id &&
            r.class_id == t.class_id && r.status == "done")
            final_result = std::move(r);
    }
    const ResultEntry* load = find_step_result(session_, "load");
    if (stopped_by_plugin(session_.outcome) && load != nullptr && run_steps_.empty()) {
        auto step = last_test_step(session_, t.definition->id, t.class_id);
        if (step && step->index >= 1 && !rs.done.count(step->index)) {
            if (rs.segments.empty()) {
                rs.first_stop = stop_judgement(s_, session_);
                rs.stop_records = stop_of(session_, "test");
            }
            bool in_a_row = !rs.segments.empty() && step->index > rs.segments.back().index;
            if (in_a_row)
                for (std::uint64_t item = rs.segments.back().index + 1; item < step->index; ++item)
                    if (!rs.done.count(item)) in_a_row = false;
            rs.repeat_stops = in_a_row ? rs.repeat_stops + 1 : 1;
            rs.total = step->total;
            rs.segments.push_back(ResumeSegment{step->index, step->label, outcome_name(session_.outcome), number_});
            // A sequence opens one editor at a time.
            if (session_.outcome == SessionOutcome::hung && (t.definition->run_needs & run_random_calls) &&
                on_editor_path(session_.call))
                note_editor_hang(s_, t, std::string(call_without_class(session_.call)), 1);
            rs.done.insert(step->index);
            std::uint64_t largest = 0;
            for (const ResumeSegment& seg : rs.segments) largest = std::max(largest, seg.index);
            if (rs.abandoned_from == 0 &&
                (rs.repeat_stops >= kRepeatStopsToGiveUp || rs.segments.size() >= kSegmentsToGiveUp) &&
                largest < rs.total) {
                rs.abandoned_from = largest + 1;
                for (std::uint64_t item = rs.abandoned_from; item <= rs.total; ++item) rs.done.insert(item);
            }
            if (rs.done.size() >= rs.total) finish_resumable(rs, std::nullopt);
            return true;
        }
    }
    if (final_result) {
        finish_resumable(rs, final_result);
        return true;
    }
    return false;
}

// Whether a test outside this batch still waits for a session.
bool BatchRun::tests_after_batch() const {
    for (std::size_t i = 0; i < s_.plan.entries.size(); ++i)
        if (s_.plan.entries[i].status == PlanStatus::pending &&
            std::find(batch_.begin(), batch_.end(), i) == batch_.end())
            return true;
    return false;
}

// Called once the batch's session is the report's last.
void BatchRun::delete_batch_inputs() {
    const auto has_inputs = [this](std::size_t index) { return s_.input_files.count(index) != 0; };
    if (std::none_of(batch_.begin(), batch_.end(), has_inputs)) return;
    // A crashed runner still waiting for its dump may hold the inputs open:
    // its dump is settled now, and not waited for again at the run's end.
    settle_session_dump(s_, s_.report.sessions.back());
    const std::string folder = sandbox_folder(s_, "inputs");
    for (std::size_t index : batch_) {
        auto it = s_.input_files.find(index);
        if (it == s_.input_files.end()) continue;
        for (const std::string& name : it->second) {
            std::string ignored;
            if (!folder.empty()) platform::delete_file(join_path(folder, name), ignored);
        }
        s_.input_files.erase(it);
    }
}

void BatchRun::append_and_announce(bool with_batch) {
    if (with_batch) add_editor_hang_notes(s_, batch_, number_);
    PluginRunReport& r = s_.report;
    r.sessions.push_back(std::move(session_));
    std::vector<std::uint64_t> tests;
    if (with_batch) tests.assign(batch_.begin(), batch_.end());
    r.session_tests.push_back(tests);
    r.session_plugins.push_back(build_);
    delete_batch_inputs();
    const std::vector<std::uint64_t> batch(batch_.begin(), batch_.end());
    emit_run_event(s_.options, r, RunEventType::runner_finished, RunStage::run, 0,
                   static_cast<std::uint32_t>(r.sessions.size()), &batch);
    for (std::size_t index : batch_) {
        TestResult& t = r.tests[index];
        if (s_.announced[index] || (t.verdict == Verdict::not_run && t.code.empty())) continue;
        s_.announced[index] = true;
        emit_run_event(s_.options, r, RunEventType::test_finished, RunStage::run, index, 0);
    }
}

// Starts the batch's session and takes what its steps tell of the tests;
// false when no runner started, the rest of the run then left unrun.
bool BatchRun::run_session() {
    SessionRequest request = build_request();
    request_ = &request;
    number_ = static_cast<std::uint32_t>(s_.report.sessions.size() + 1);
    const std::vector<std::uint64_t> batch(batch_.begin(), batch_.end());
    emit_run_event(s_.options, s_.report, RunEventType::runner_started, RunStage::run, 0, number_, &batch);
    session_ = run_runner_session(request);
    request_ = nullptr;
    if (session_.outcome == SessionOutcome::launch_failed) {
        if (session_.code == "system_memory_low")
            s_.plan.mark_rest_not_run("system_memory_low", session_.message + "。ほかのアプリを閉じて、やり直してほしい");
        else
            s_.plan.mark_rest_not_run("launch_failed", session_.message.starts_with(kNotStarted)
                                                           ? session_.message
                                                           : kNotStarted + session_.message);
        append_and_announce(false);
        return false;
    }
    take_session_steps();
    return true;
}

// The tests' run steps, their time, checkpoints and results as the session
// returned them.
void BatchRun::take_session_steps() {
    for (const ResultEntry& r : session_.results)
        if (r.command == "run") run_steps_.push_back(&r);
    finished_ = std::min(batch_.size(), run_steps_.size());
    for (std::size_t k = 0; k < finished_; ++k) test(k).duration_ms += run_steps_[k]->elapsed_ms;
    if (session_.outcome != SessionOutcome::completed && find_step_result(session_, "load") && finished_ < batch_.size())
        test(finished_).duration_ms += session_.pending_ms;
    checkpoints_.assign(batch_.size(), {});
    for (std::size_t k = 0; k < batch_.size(); ++k) test_checkpoints_json(session_, s_.report, checkpoints_, k, test(k));
    for (const DataEntry& e : session_.data)
        if (e.kind == "test_result") results_.push_back(&e);
}

// The copy is checked again as the session ends: it was as verified when the
// session began, so a change now came while this runner lived, and one that
// loaded the plug-in outside the AppContainer may have let it write its own
// bundle. The module is not read again here: its stamp and the listing tell
// a change, and the next session's check reads it whole. Empty when the copy
// is as verified.
std::string BatchRun::copy_problem_at_end() {
    const std::string change = staged_copy_change(loaded_copy(), false);
    if (change.empty()) return {};
    const bool ran = find_step_result(session_, "load") != nullptr || stopped_by_plugin(session_.outcome);
    return ran && !session_.contained ? copy_changed_in_session(loaded_copy(), session_name(), change)
                                      : staged_copy_problem(loaded_copy());
}

// The tests of the session judged from what it returned: a resumable test
// by its own path, every other by its result and the session's outcome.
void BatchRun::judge_batch() {
    const bool resumable = batch_.size() == 1 && test(0).definition->resumable &&
                           session_.outcome != SessionOutcome::cancelled;
    if (resumable && resumable_path()) return;
    read_results();
    handle_outcome();
}

// The copy changed while the session ran. A stop on it is not the
// plug-in's: the tests that finished before it are judged, the rest is not
// run. Without a stop, what ran to its end is judged. Either way nothing
// more is loaded from the copy.
void BatchRun::judge_on_changed_copy(const std::string& problem) {
    if (stopped_on_load_or_test()) {
        read_results();
        abandon_stopped_groups(s_.plan, finished_, false, false);
    } else {
        judge_batch();
    }
    stop_for_copy(problem);
}

bool BatchRun::run() {
    if ((test(0).definition->run_needs & run_in_older_build) && !prepare_new_state_inputs()) return true;
    // Every session that loads the copy checks it as it ends (the scan's
    // too): what is found changed here happened while no runner loaded it.
    if (const std::string problem = staged_copy_problem(loaded_copy()); !problem.empty()) {
        stop_for_copy(problem);
        return false;
    }
    if (!run_session()) return false;
    const std::string copy_problem = copy_problem_at_end();
    if (copy_problem.empty())
        judge_batch();
    else
        judge_on_changed_copy(copy_problem);
    append_and_announce(true);
    return copy_problem.empty();
}

// "実行役の N 番めのセッション（first test ほか M 件）".
std::string BatchRun::session_name() {
    std::string tests = test(0).definition->id;
    if (batch_.size() > 1) tests += " ほか " + std::to_string(batch_.size() - 1) + " 件";
    return "実行役の " + std::to_string(number_) + " 番めのセッション（" + tests + "）";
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
        BatchRun run(state, std::move(batch));
        if (!run.run()) break;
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
