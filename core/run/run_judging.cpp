#include "core/run/run_judging.h"

#include <algorithm>
#include <optional>

#include "core/attribution/attribution.h"
#include "core/catalogue/catalogue.h"
#include "core/catalogue/strictness.h"
#include "core/json/json.h"
#include "core/judge/per_sample_rate.h"
#include "core/judge/run_notes.h"
#include "core/run/run_conditions.h"
#include "core/session/snapshot_document.h"

namespace quarnel::core {
namespace {

TestJudgement judge_one_result(const RunnerTestResult& result, const Thresholds& thresholds,
                               const CheckpointList* checkpoints) {
    return checkpoints ? judge_test_result(result, thresholds, *checkpoints)
                       : judge_test_result_without_checkpoints(result, thresholds);
}

// The wait of a test the tail kinds lengthen, as its measurements give it
// (at 48 kHz in the form of several rates); none when it computed no wait.
std::optional<TailWait> measured_tail_wait(const RunnerTestResult& result) {
    const TestDefinition* definition = find_test_definition(result.test);
    if (!definition || definition->kind_adjust != KindAdjust::longer_tail_wait) return std::nullopt;
    std::optional<json::Json> parsed;
    const json::Json* m = json::value_of(result.measurements, parsed);
    if (m == nullptr || !m->is_object()) return std::nullopt;
    if (const auto rates = rate_elements(*m)) {
        m = nullptr;
        for (const RateElement& e : *rates)
            if (e.sample_rate == 48000 && e.measurements != nullptr) m = e.measurements;
        if (m == nullptr) return std::nullopt;
    }
    const auto latency = json::get_int64(*m, "latency"), tail = json::get_int64(*m, "tail"),
               wait = json::get_int64(*m, "wait_samples"), rate = json::get_int64(*m, "sample_rate");
    if (!latency || !tail || !wait || !rate || *latency < 0 || *tail < 0 || *wait <= 0 || *rate <= 0)
        return std::nullopt;
    return TailWait{static_cast<std::uint64_t>(*latency), static_cast<std::uint64_t>(*tail),
                    static_cast<std::uint64_t>(*wait), static_cast<std::uint64_t>(*rate)};
}

}  // namespace

void apply_run_notes(std::vector<TestResult>& tests) {
    std::vector<JudgedTest> judged;
    judged.reserve(tests.size());
    // Only a result made here (not read off the wire) has no value to hand on.
    std::vector<std::optional<json::Json>> parsed(tests.size());
    for (std::size_t i = 0; i < tests.size(); ++i) {
        const TestResult& t = tests[i];
        const json::Json* m = json::value_of(t.measurements, parsed[i]);
        judged.push_back(JudgedTest{t.definition, t.class_id, t.verdict, t.code, m && m->is_object() ? m : nullptr});
    }
    for (const RunNoteEntry& entry : registered_run_notes())
        for (const RunNoteText& note : entry.note(judged)) {
            if (note.test >= tests.size()) continue;
            TestResult& t = tests[note.test];
            t.message += note.text;
            if (!note.sheets) continue;
            for (SheetVerdict& v : t.sheet_verdicts)
                if (!v.message.empty()) v.message += note.text;
        }
}

std::string staged_plugin_path(const PluginRunReport& report) {
    const auto& work = report.scan.inspection.work_folder;
    return work ? work->plugin_path : std::string();
}

void test_checkpoints_json(const SessionResult& session, const PluginRunReport& report,
                           std::vector<CheckpointList>& lists, std::size_t position, TestResult& entry) {
    if (!entry.definition) return;
    std::vector<const CheckpointSnapshot*> records;
    for (const CheckpointSnapshot& c : session.checkpoints)
        if (c.step == position + 1 && c.test == entry.definition->id && c.class_id == entry.class_id)
            records.push_back(&c);
    if (records.empty()) return;
    const std::string plugin = staged_plugin_path(report);
    entry.checkpoints = job_snapshot_json(records, plugin);
    if (position < lists.size()) lists[position] = thread_origin_summary(records, plugin);
}

const PluginKindDecision* find_kind_decision(const PluginRunReport& report, std::string_view class_id) {
    if (class_id.empty()) return nullptr;
    for (const PluginKindDecision& d : report.kinds)
        if (d.class_id == class_id) return &d;
    return nullptr;
}

namespace {

// The handlers the runner saw hold the UI thread up during the test, and how
// many messages it answered; none where it saw none.
std::optional<std::pair<SlowCalls, std::uint64_t>> ui_thread_handlers(const RunnerTestResult& result) {
    std::optional<json::Json> parsed;
    const json::Json* m = result.measurements.value();
    if (m == nullptr && (parsed = json::parse(result.measurements.text()))) m = &*parsed;
    const json::Json* ui = m && m->is_object() ? json::find(*m, "ui_thread") : nullptr;
    if (ui == nullptr || !ui->is_object()) return std::nullopt;
    const auto dispatched = json::get_uint64(*ui, "dispatched");
    auto handlers = read_slow_calls(json::find(*ui, "slow_handlers"));
    if (!dispatched || !handlers) return std::nullopt;
    return std::make_pair(std::move(*handlers), *dispatched);
}

// An editor test that found nothing else, while the editor kept the UI
// thread blocked, warns of that with the figures.
void add_blocked_ui_thread(const RunnerTestResult& result, TestJudgement& judged) {
    const TestDefinition* test = find_test_definition(result.test);
    if (test == nullptr || test->group != TestGroup::editor || judged.verdict != Verdict::pass) return;
    const auto handlers = ui_thread_handlers(result);
    if (!handlers || !ui_thread_kept_blocked(handlers->first)) return;
    judged.verdict = Verdict::warn;
    judged.code = "ui_thread_blocked";
    judged.message += "。" + ui_thread_blocked_text(handlers->first, handlers->second);
}

}  // namespace

TestJudgement judge_with_adjustments(const RunnerTestResult& result, const PluginRunReport& report,
                                     const CheckpointList* checkpoints) {
    const PluginKindDecision* kind = find_kind_decision(report, result.class_id);
    const Thresholds thresholds =
        kind ? kind->apply_to_thresholds(report.thresholds, report.threshold_sources) : report.thresholds;
    TestJudgement judged = judge_one_result(result, thresholds, checkpoints);
    add_blocked_ui_thread(result, judged);
    const auto verdict_of = [](const TestJudgement& j) { return j.verdict; };
    if (report.strictness != Strictness::normal) {
        const Thresholds normal = kind ? kind->apply_to_thresholds(report.normal_thresholds, report.threshold_sources)
                                       : report.normal_thresholds;
        const TestJudgement at_normal = judge_one_result(result, normal, checkpoints);
        judged.message += strictness_note(report.strictness, verdict_of(judged), verdict_of(at_normal));
    }
    if (kind) {
        if (kind->find_adjustment(result.test)) {
            const TestJudgement unadjusted = judge_one_result(result, report.thresholds, checkpoints);
            const std::optional<TailWait> wait = measured_tail_wait(result);
            judged.message += kind_note(*kind, result.test, verdict_of(judged), verdict_of(unadjusted),
                                        wait ? &*wait : nullptr);
        } else {
            judged.message += kind_explanation(*kind, result.test, verdict_of(judged));
        }
    }
    if (report.scan.inspection.frameworks)
        judged.message += framework_hint_text(*report.scan.inspection.frameworks, judged.message);
    return judged;
}

RandomCallPlan random_call_plan(const PluginRunOptions& options, const PluginRunReport& report, const ScanData& scan,
                                std::string_view class_id) {
    RandomCallPlan plan;
    plan.seed = std::min(options.seed, kMaxConditionSeed);
    plan.sequences = options.counts.random_call_sequences;
    plan.length = options.counts.random_call_length;
    plan.class_id = class_id;
    for (const ScanClass& c : scan.classes) {
        if (c.cid != class_id) continue;
        for (const ClassDetail& d : scan.details) {
            if (d.class_index != c.index) continue;
            const bool editor = d.has_editor && report.selection.desktop_available && !report.selection.no_editor;
            plan.caps = make_random_call_caps(select_random_call_parameters(d.parameters, options.skip_parameters), editor);
        }
    }
    return plan;
}

}  // namespace quarnel::core
