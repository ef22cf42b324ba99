#include "core/run/stop_reader.h"

#include <algorithm>

#include "core/attribution/attribution.h"
#include "core/judge/judge_registry.h"
#include "core/judge/reference_judges.h"
#include "core/judge/stop_phrases.h"
#include "core/platform/files.h"
#include "core/protocol/messages.h"
#include "core/run/editor_hangs.h"
#include "core/run/pending_dump_settling.h"
#include "core/run/run_evidence.h"
#include "core/run/session_driver.h"
#include "core/run/stop_texts.h"
#include "core/scan/scan_verdicts.h"
#include "core/scan/staged_copy.h"

namespace quarnel::core {
namespace {

constexpr const char* kEndedWithoutResult = "実行役が、このテストの結果を返さずに終わった";
constexpr const char* kLoadFailedBefore = "テストの前の読み込みに失敗した（スキャンのときは読み込めた）: ";

// A test that crashed or hung sent no list of its evidence, but what it wrote
// before it stopped is in the sandbox under its own name: kept like any
// failing test's. An editor's picture tells that the editor opened (and
// whether it showed anything) before the stop.
void keep_stopped_test_evidence(BatchSession& b, TestResult& t, const std::optional<RunnerTestProgress>& step) {
    const std::string folder = b.sandbox_folder("evidence");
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
    copy_evidence_images(run_folder_of(b.state), folder, names, t);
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

// A test fed a state keeps the inputs it was fed when it stopped on them.
void keep_fed_state_evidence(BatchSession& b, TestResult& t, const std::optional<RunnerTestProgress>& step) {
    const std::string prefix = (t.definition->run_needs & run_feeds_previous_state) ? "old" : "new";
    std::optional<std::string> group;
    if (step) group = step->label == "default" ? "default" : "values";
    const std::string run_folder = run_folder_of(b.state);
    auto names = copy_snapshot_inputs_to_evidence(run_folder, b.sandbox_folder("inputs"), t.definition->id,
                                                  t.class_id, prefix, group);
    copy_evidence_images(run_folder, "", names, t, names);
}

// The stop read onto the test it fell on.
void take_stop(BatchSession& b) {
    const StopPlace place = place_of_stop(b.session, b.finished, b.batch.size());
    const bool in_test = place.phase == "test";
    TestResult& t = b.test(place.position);
    std::optional<RunnerTestProgress> step;
    if (in_test) step = last_test_step(b.session, t.definition->id, t.class_id);
    const StopReading reading = read_stop(b.session, b.state.report.scan.scan, place.phase, *t.definition, step);
    if (in_test && (t.definition->run_needs & run_keeps_fed_state)) keep_fed_state_evidence(b, t, step);
    t.session = b.number;
    t.verdict = reading.verdict;
    t.code = reading.code;
    t.message = reading.message;
    t.stop = stop_record(b.session, place.phase);
    t.has_stop = true;
    if (in_test) keep_stopped_test_evidence(b, t, step);
    abandon_stopped_groups(b.state.plan, place.position, true, reading.against_plugin);
    if (in_test && b.session.outcome == SessionOutcome::hung && (t.definition->needs & needs_editor) &&
        on_editor_path(b.session.call))
        note_editor_hang(b.state, t, std::string(call_without_class(b.session.call)),
                         editors_open_at(t.definition->id, step));
}

}  // namespace

StopPlace place_of_stop(const SessionResult& session, std::size_t finished, std::size_t batch_size) {
    if (find_step_result(session, "load") == nullptr) return {"load", 0};
    if (finished < batch_size) return {"test", finished};
    return {"unload", batch_size - 1};
}

StopReading read_stop(const SessionResult& session, const ScanData& scan, std::string_view phase,
                      const TestDefinition& test, const std::optional<RunnerTestProgress>& step) {
    const bool in_test = phase == "test";
    const std::string phrase = phase == "load"   ? std::string(kLoadPhaseContext)
                               : phase == "test" ? test_phase_context(test.id, step)
                                                 : std::string(kUnloadPhaseContext);
    const TestJudgement j = judge_stop(session, scan);
    StopReading r;
    r.verdict = j.verdict;
    r.code = j.code;
    r.message = phrase + j.message;
    // A test that was still working when its time ran out was cut off, not
    // stopped by the plug-in: it says how far it got and judges nothing.
    // Cut because the plug-in's own calls took the time, it is a finding of
    // their slowness, with how far it got.
    bool cut = cut_by_time_limit(session.outcome, session.code, in_test);
    const std::optional<std::string> progress =
        step ? std::optional<std::string>(progress_words(test.id, *step)) : std::nullopt;
    if (cut && calls_took_the_time(session.slow_calls, session.observed)) {
        r.verdict = Verdict::warn;
        r.code = "slow_calls";
        r.message = calls_took_the_time_text(session.message, session.slow_calls, session.observed, progress);
        cut = false;
    } else if (cut) {
        r.verdict = Verdict::not_run;
        r.code = "time_limit";
        r.message = cut_by_time_text(session.message, progress);
    }
    r.against_plugin = stop_counts_against_plugin(j.code, cut);
    if (!r.against_plugin) return r;
    const JudgeEntry* judge = find_judge(test.id);
    if (stop_at_tests_own_limit(session.outcome, in_test, judge && judge->words.guard_stop_limit)) {
        r.verdict = Verdict::warn;
        r.code = "limit_reached";
        r.message += judge->words.guard_stop_limit(step);
    }
    if (stop_kept_as_reference(test.reference, j.verdict)) {
        r.verdict = Verdict::reference;
        if (r.code.empty()) r.code = "crashed";
        r.message += reference_suffix(test.out_of_spec);
    }
    return r;
}

TestStop stop_record(const SessionResult& s, std::string_view phase) {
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

TestJudgement judge_stop(const SessionResult& session, const ScanData& scan) {
    const SheetResult r = judge_load_outcome(session, scan, "");
    TestJudgement j;
    j.verdict = r.verdict;
    j.code = r.code;
    j.message = r.message;
    return j;
}

void take_outcome(BatchSession& b) {
    RunState& s = b.state;
    switch (b.session.outcome) {
    case SessionOutcome::cancelled:
        s.report.stopped = true;
        abandon_stopped_groups(s.plan, b.finished, false, true);
        return;
    case SessionOutcome::crashed:
    case SessionOutcome::hung:
    case SessionOutcome::guard:
    case SessionOutcome::runner_error: take_stop(b); return;
    default: break;
    }
    const ResultEntry* load = find_step_result(b.session, "load");
    if (load == nullptr || !load->ok) {
        TestResult& t = b.test(0);
        t.session = b.number;
        t.verdict = Verdict::fail;
        t.code = "load_failed";
        t.message = std::string(kLoadFailedBefore) + (load ? load->message : std::string("読み込みの結果が届かなかった"));
        abandon_stopped_groups(s.plan, 0, true, true);
    } else if (b.finished < b.batch.size()) {
        TestResult& t = b.test(b.finished);
        t.session = b.number;
        mark_not_run(t, "runner_error", kEndedWithoutResult);
        abandon_stopped_groups(s.plan, b.finished, true, true);
    } else {
        abandon_stopped_groups(s.plan, b.finished, false, true);
    }
}

// The copy was as verified when the session began, so a change found now
// came while this runner lived. Outside the AppContainer each step was
// preceded by a look at the copy, which places the change in the step it
// came in: before the load, the plug-in had not run; in a load the system
// refused, none of its code ran; after that, the plug-in may have written
// its own bundle. The module is not read again here: its stamp and the
// listing tell a change, and the next session's check reads it whole.
CopyAtEnd copy_at_end(BatchSession& b) {
    CopyAtEnd out;
    const StaticInspection& copy = loaded_copy(b);
    std::size_t step = 0;  // the step the change came in
    CopyChangeSeen seen;
    seen.contained = b.session.contained;
    std::string change = b.copy_change;
    if (!change.empty()) {
        seen.at = b.copy_found_before == 0   ? CopyFoundAt::before_load
                  : b.copy_found_before == 1 ? CopyFoundAt::after_load_step
                                             : CopyFoundAt::while_loaded;
        step = b.copy_found_before == 0 ? 0 : b.copy_found_before - 1;
    } else {
        change = staged_copy_change(copy, false);
        if (change.empty()) return out;
        step = b.steps_sent == 0 ? 0 : b.steps_sent - 1;
        seen.at = b.steps_sent == 0 ? CopyFoundAt::before_load
                  : step == 0       ? CopyFoundAt::after_load_step
                                    : CopyFoundAt::while_loaded;
    }
    const bool stopped_in_load = stopped_by_plugin(b.session.outcome) && b.steps_sent >= 1 &&
                                 find_step_result(b.session, "load") == nullptr;
    seen.plugin_ran_in_load = plugin_code_ran_in_load(load_reach(b.session), stopped_in_load);
    // The whole work folder gone with the copy (its drive taken away) is no
    // doing of the plug-in's, and is said so.
    const bool folder_gone =
        copy.work_folder && platform::path_kind(copy.work_folder->path) != platform::PathKind::directory;
    if (folder_gone || !copy_change_may_be_plugins(seen)) {
        out.problem = folder_gone ? copy_changed_in_session(copy, session_name(b), change) : staged_copy_problem(copy, change);
        out.before_load = seen.at == CopyFoundAt::before_load || !seen.plugin_ran_in_load;
        return out;
    }
    out.plugins = true;
    out.change = change;
    const std::size_t tests = b.batch.size();
    out.position = step == 0 ? 0 : std::min(step, tests) - 1;
    out.during = session_name(b) + "の、" +
                 (step == 0       ? std::string("プラグインを読み込むあいだ")
                  : step > tests ? std::string("プラグインを片づけるあいだ")
                                 : b.test(out.position).definition->id + " のあいだ");
    return out;
}

bool stop_from_changed_copy(const BatchSession& b) {
    const ResultEntry* load = find_step_result(b.session, "load");
    return changed_copy_explains_stop(b.session.outcome, load != nullptr && load->ok);
}

void stop_for_copy(RunState& state, const std::string& problem) {
    state.report.copy_problem = problem;
    state.plan.mark_rest_not_run(kCopyChangedCode, problem);
}

}  // namespace quarnel::core
