#include "core/run/batch_judge.h"

#include <algorithm>
#include <optional>

#include "core/attribution/attribution.h"
#include "core/judge/random_calls_judge.h"
#include "core/judge/resumable.h"
#include "core/judge/runner_result.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/run/editor_hangs.h"
#include "core/run/run_evidence.h"
#include "core/run/stop_reader.h"
#include "core/run/stop_texts.h"

namespace quarnel::core {
namespace {

constexpr const char* kUnreadableResult = "実行役から届いたテストの結果が決まりに合わない: ";
constexpr const char* kForeignResult = "実行役から、頼んだものとは違うテストの結果が届いた";
constexpr const char* kNoResult = "実行役から、このテストの計測値が届かなかった";
constexpr const char* kUnmergeable = "実行役から届いた計測値を、まとめられなかった";
constexpr std::uint32_t kRepeatStopsToGiveUp = 3;
constexpr std::size_t kSegmentsToGiveUp = 8;

void write_sequence_evidence(BatchSession& b, const RandomCallPlan& plan, std::uint64_t sequence,
                             std::uint64_t position, const std::string& reason, std::vector<std::string>& names,
                             std::vector<std::string>& own) {
    auto& written = b.state.sequence_files[b.batch[0]];
    if (written.count(sequence)) return;
    const std::string folder = join_path(run_folder_of(b.state), "evidence");
    std::string error;
    if (!make_folder_in_run_folder(run_folder_of(b.state), folder, error)) return;
    const std::string name = random_calls_sequence_file_name(plan.class_id, sequence);
    if (!platform::write_file(join_path(folder, name), write_random_call_sequence_file(plan, sequence, position, reason),
                              error))
        return;
    written.insert(sequence);
    names.push_back(name);
    own.push_back(name);
}

// The judgement of the merged segments, with the stops merged into it.
TestJudgement merged_judgement(BatchSession& b, ResumableState& rs, const std::optional<RunnerTestResult>& final_result,
                               std::string& merged, RandomCallPlan& plan) {
    RunState& s = b.state;
    TestResult& t = b.test(0);
    RunnerTestResult merged_result;
    if (final_result) merged_result = *final_result;
    merged_result.test = t.definition->id;
    merged_result.class_id = t.class_id;
    merged_result.status = "done";
    std::vector<std::string> segment_texts;
    if (final_result) segment_texts.push_back(final_result->measurements.text());
    std::vector<ItemStop> stops;
    for (const ResumeSegment& seg : rs.segments) stops.push_back(ItemStop{seg.index, seg.label, seg.outcome, seg.session});
    merged = merge_result_segments(rs.total, segment_texts, stops, rs.abandoned_from);
    TestJudgement judged;
    if (merged.empty()) {
        judged.verdict = Verdict::not_run;
        judged.code = "runner_error";
        judged.message = kUnmergeable;
    } else {
        merged_result.measurements.set_text(merged);
        judged = judge_with_adjustments(merged_result, s.report, nullptr);
    }
    if (!(t.definition->run_needs & run_random_calls))
        return merge_stops_into_judgement(rs.first_stop, judged, stops, rs.total, rs.abandoned_from, t.definition->id);
    plan = random_call_plan(s.options, s.report, s.report.scan.scan, t.class_id);
    std::vector<RandomCallStop> random_stops;
    for (const ResumeSegment& seg : rs.segments)
        random_stops.push_back(RandomCallStop{seg.index, seg.label, seg.outcome, seg.session});
    TestJudgement final_judgement = judge_deep_random_calls_stop(rs.first_stop, judged, random_stops, rs.abandoned_from, plan);
    // The editor openings left out are said whatever became of the rest.
    if (const std::string note = random_calls_left_out_note(merged);
        !note.empty() && final_judgement.message.find(note) == std::string::npos)
        final_judgement.message += note;
    return final_judgement;
}

void finish_resumable(BatchSession& b, ResumableState& rs, const std::optional<RunnerTestResult>& final_result) {
    RunState& s = b.state;
    TestResult& t = b.test(0);
    std::string merged;
    RandomCallPlan plan;
    const TestJudgement final_judgement = merged_judgement(b, rs, final_result, merged, plan);
    const bool random_calls = (t.definition->run_needs & run_random_calls) != 0;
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
            write_sequence_evidence(b, plan, seg.index, parse_random_call_position(seg.label, plan.length).value_or(0),
                                    reason, names, own);
        }
        for (const RandomCallProblem& p : read_random_calls_measurements(merged, s.report.thresholds))
            write_sequence_evidence(b, plan, p.sequence, p.position, p.message, names, own);
    }
    copy_evidence_images(run_folder_of(s), b.sandbox_folder("evidence"), names, t, own);
    abandon_stopped_groups(s.plan, 1, false, true);
}

// A stop on an item of the resumable test: the segment it ends, kept; the
// rest of the test is given up after too many stops.
void take_segment_stop(BatchSession& b, ResumableState& rs, const RunnerTestProgress& step) {
    TestResult& t = b.test(0);
    if (rs.segments.empty()) {
        rs.first_stop = judge_stop(b.session, b.state.report.scan.scan);
        rs.stop_records = stop_record(b.session, "test");
    }
    bool in_a_row = !rs.segments.empty() && step.index > rs.segments.back().index;
    if (in_a_row)
        for (std::uint64_t item = rs.segments.back().index + 1; item < step.index; ++item)
            if (!rs.done.count(item)) in_a_row = false;
    rs.repeat_stops = in_a_row ? rs.repeat_stops + 1 : 1;
    rs.total = step.total;
    rs.segments.push_back(ResumeSegment{step.index, step.label, outcome_name(b.session.outcome), b.number});
    // A sequence opens one editor at a time.
    if (b.session.outcome == SessionOutcome::hung && (t.definition->run_needs & run_random_calls) &&
        on_editor_path(b.session.call))
        note_editor_hang(b.state, t, std::string(call_without_class(b.session.call)), 1);
    rs.done.insert(step.index);
    std::uint64_t largest = 0;
    for (const ResumeSegment& seg : rs.segments) largest = std::max(largest, seg.index);
    if (rs.abandoned_from == 0 && (rs.repeat_stops >= kRepeatStopsToGiveUp || rs.segments.size() >= kSegmentsToGiveUp) &&
        largest < rs.total) {
        rs.abandoned_from = largest + 1;
        for (std::uint64_t item = rs.abandoned_from; item <= rs.total; ++item) rs.done.insert(item);
    }
}

// True when the resumable path took the batch; false sends it down the
// ordinary path.
bool resumable_path(BatchSession& b) {
    TestResult& t = b.test(0);
    ResumableState& rs = b.state.resumable_states[b.batch[0]];
    if (rs.first_session == 0) rs.first_session = b.number;
    std::optional<RunnerTestResult> final_result;
    if (b.session.outcome == SessionOutcome::completed && b.run_steps.size() == 1 && !b.results.empty()) {
        RunnerTestResult r;
        std::string problem;
        if (read_runner_result(b.results[0]->payload, r, problem) && r.test == t.definition->id &&
            r.class_id == t.class_id && r.status == "done")
            final_result = std::move(r);
    }
    const ResultEntry* load = find_step_result(b.session, "load");
    if (stopped_by_plugin(b.session.outcome) && load != nullptr && b.run_steps.empty()) {
        auto step = last_test_step(b.session, t.definition->id, t.class_id);
        if (step && step->index >= 1 && !rs.done.count(step->index)) {
            take_segment_stop(b, rs, *step);
            if (rs.done.size() >= rs.total) finish_resumable(b, rs, std::nullopt);
            return true;
        }
    }
    if (final_result) {
        finish_resumable(b, rs, final_result);
        return true;
    }
    return false;
}

}  // namespace

void read_results(BatchSession& b) {
    RunState& s = b.state;
    const std::string run_folder = run_folder_of(s);
    const std::string evidence = b.sandbox_folder("evidence");
    for (std::size_t k = 0; k < b.finished; ++k) {
        TestResult& t = b.test(k);
        t.session = b.number;
        if (k >= b.results.size()) {
            mark_not_run(t, "runner_error", kNoResult);
            continue;
        }
        RunnerTestResult result;
        std::string problem;
        if (!read_runner_result(b.results[k]->payload, result, problem)) {
            mark_not_run(t, "runner_error", kUnreadableResult + problem);
            continue;
        }
        if (result.test != t.definition->id || result.class_id != t.class_id) {
            mark_not_run(t, "runner_error", kForeignResult);
            continue;
        }
        const CheckpointList* list = b.checkpoints[k].empty() ? nullptr : &b.checkpoints[k];
        const TestJudgement j = judge_with_adjustments(result, s.report, list);
        if ((t.definition->needs & needs_editor) && result.measurements.value() != nullptr &&
            editor_opened_and_closed(*result.measurements.value()))
            s.editor_path_returned.insert(t.class_id);
        t.verdict = j.verdict;
        t.code = j.code;
        t.message = j.message;
        t.sheet_verdicts = j.sheet_verdicts;
        t.measurements = result.measurements.empty() ? json::ObjectText("{}") : result.measurements;
        t.timings = result.timings.empty() ? json::ObjectText("{}") : result.timings;
        copy_evidence_images(run_folder, evidence, result.evidence, t);
    }
}

void judge_batch(BatchSession& b) {
    const bool resumable =
        b.batch.size() == 1 && b.test(0).definition->resumable && b.session.outcome != SessionOutcome::cancelled;
    if (resumable && resumable_path(b)) return;
    read_results(b);
    take_outcome(b);
}

}  // namespace quarnel::core
