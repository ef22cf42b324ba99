#include "core/run/run_judging.h"

#include <algorithm>
#include <optional>
#include <set>

#include "core/catalogue/catalogue.h"
#include "core/catalogue/catalogue_ids.h"
#include "core/catalogue/strictness.h"
#include "core/json/json.h"
#include "core/judge/audio_run.h"
#include "core/judge/field_readers.h"
#include "core/judge/judge_registry.h"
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
    const auto parsed = json::parse(result.measurements);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const json::Json* m = &*parsed;
    if (const json::Json* rates = json::find(*m, "rates"); rates != nullptr && rates->is_array()) {
        m = nullptr;
        for (const json::Json& e : *rates) {
            if (!e.is_object()) continue;
            const json::Json* inner = json::find(e, "measurements");
            if (json::get_int64(e, "sample_rate") == 48000 && inner != nullptr && inner->is_object()) m = inner;
        }
        if (m == nullptr) return std::nullopt;
    }
    const auto latency = json::get_int64(*m, "latency"), tail = json::get_int64(*m, "tail"),
               wait = json::get_int64(*m, "wait_samples"), rate = json::get_int64(*m, "sample_rate");
    if (!latency || !tail || !wait || !rate || *latency < 0 || *tail < 0 || *wait <= 0 || *rate <= 0)
        return std::nullopt;
    return TailWait{static_cast<std::uint64_t>(*latency), static_cast<std::uint64_t>(*tail),
                    static_cast<std::uint64_t>(*wait), static_cast<std::uint64_t>(*rate)};
}

// Whether a judged test saw NaN or infinity in the class's output: its
// finding says so, or its measurements (at any rate) count such samples.
bool saw_non_finite(const TestResult& t) {
    if (t.code == "non_finite") return true;
    const auto parsed = json::parse(t.measurements);
    if (!parsed || !parsed->is_object()) return false;
    const auto counts = [](const json::Json& o) {
        const auto v = json::get_int64(o, "non_finite_samples");
        return v && *v > 0;
    };
    if (counts(*parsed)) return true;
    const json::Json* rates = json::find(*parsed, "rates");
    if (rates == nullptr || !rates->is_array()) return false;
    for (const json::Json& r : *rates)
        if (const json::Json* inner = json::find(r, "measurements"); inner != nullptr && counts(*inner)) return true;
    return false;
}

// Whether a test's measurements (those of its first rate, where it ran at
// several) count audio side inputs, which then got the main signal.
bool fed_side_inputs(const TestResult& t) {
    const auto parsed = json::parse(t.measurements);
    if (!parsed || !parsed->is_object()) return false;
    const json::Json* m = &*parsed;
    if (const json::Json* rates = json::find(*m, "rates"); rates != nullptr && rates->is_array()) {
        if (rates->empty() || !(*rates)[0].is_object()) return false;
        m = json::find((*rates)[0], "measurements");
        if (m == nullptr || !m->is_object()) return false;
    }
    FieldReader reader;
    AudioBuses buses;
    return read_audio_buses(reader, *m, buses) && has_audio_side_inputs(buses);
}

}  // namespace

void note_side_inputs_once(std::vector<TestResult>& tests) {
    std::set<std::string> noted;
    for (TestResult& t : tests) {
        if (!t.definition || t.verdict != Verdict::pass || noted.count(t.class_id) != 0) continue;
        const JudgeEntry* judge = find_judge(t.definition->id);
        if (judge == nullptr || judge->options.own_side_inputs || !fed_side_inputs(t)) continue;
        noted.insert(t.class_id);
        t.message += kSideInputsGotMainInRun;
    }
}

void note_non_finite_seen_elsewhere(std::vector<TestResult>& tests) {
    for (TestResult& t : tests) {
        if (!t.definition || t.definition->id != quarnel::test_id::kSafeNanInfSignals || t.verdict != Verdict::pass) continue;
        std::vector<std::string> others;
        for (const TestResult& o : tests)
            // A test that fed NaN or infinity itself says nothing of the
            // output for finite inputs and parameters.
            if (&o != &t && o.definition && !o.definition->feeds_non_finite && o.class_id == t.class_id &&
                saw_non_finite(o))
                others.push_back(o.definition->id);
        if (others.empty()) continue;
        std::string names;
        for (std::size_t i = 0; i < others.size() && i < 3; ++i) names += (i ? "・" : "") + others[i];
        if (others.size() > 3) names += " など";
        const std::string note = "。ただし、同じ実行のほかのテスト " + std::to_string(others.size()) + " 個（" + names +
                                 "）では、このクラスの出力に NaN・inf が出た。このテストの信号とパラメーターでは出なかった"
                                 "だけで、出力がいつも有限とはいえない";
        t.message += note;
        for (SheetVerdict& v : t.sheet_verdicts)
            if (!v.message.empty()) v.message += note;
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

TestJudgement judge_with_adjustments(const RunnerTestResult& result, const PluginRunReport& report,
                                     const CheckpointList* checkpoints) {
    const PluginKindDecision* kind = find_kind_decision(report, result.class_id);
    const Thresholds thresholds =
        kind ? kind->apply_to_thresholds(report.thresholds, report.threshold_sources) : report.thresholds;
    TestJudgement judged = judge_one_result(result, thresholds, checkpoints);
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
