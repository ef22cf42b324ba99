#include "core/run/class_identity.h"

#include "core/catalogue/catalogue_ids.h"

namespace quarnel::core {
namespace {

void set_not_run(TestResult& t, std::string_view code, std::string_view message) { mark_not_run(t, code, message); }

bool judge_class_ids(const ComparisonInput& in, TestResult&, CompareCheck& check) {
    check = compare_classes(in.baseline, in.current);
    return true;
}

bool judge_parameters(const ComparisonInput& in, TestResult& t, CompareCheck& check) {
    const run_model::ScanClass* before = find_audio_class(in.baseline, t.class_id);
    if (before == nullptr) {
        set_not_run(t, "class_not_in_previous",
                    "前の版（実行 " + in.baseline.run_id + "）に、このクラス ID のオーディオのクラスがない（STATE-05 を見る）");
        return false;
    }
    const run_model::ScanClass* now = find_audio_class(in.current, t.class_id);
    if (now == nullptr || !before->detail_ok || !now->detail_ok) {
        set_not_run(t, "class_failed", "前の版か、いまの版のスキャンで、このクラスを最後まで調べられなかった");
        return false;
    }
    const auto was_meanings = in.baseline_meanings.find(t.class_id);
    const auto now_meanings = in.current_meanings.find(t.class_id);
    check = compare_parameters(*before, *now, in.tolerance,
                               was_meanings == in.baseline_meanings.end() ? nullptr : &was_meanings->second,
                               now_meanings == in.current_meanings.end() ? nullptr : &now_meanings->second);
    return true;
}

const SupervisorJudgeRegistration registered_compat_class_ids{
    ComparisonJudgeEntry{test_id::kCompatClassIds, judge_class_ids}};
const SupervisorJudgeRegistration registered_compat_parameters{
    ComparisonJudgeEntry{test_id::kCompatParameters, judge_parameters}};

}  // namespace

ParameterMeanings parameter_meanings(const StateSnapshot& snapshot) {
    ParameterMeanings out;
    for (const SnapshotParameter& p : snapshot.parameters) out.emplace(p.id, p.meaning);
    return out;
}

const run_model::ScanClass* find_audio_class(const CompareInput& run, std::string_view class_id) {
    for (const run_model::ScanClass& c : run.classes)
        if (c.cid == class_id && c.is_audio) return &c;
    return nullptr;
}

void judge_compat_from_scans(PluginRunReport& report, const std::vector<std::uint64_t>& supervisor_tests,
                             const CompareInput* baseline, const CompareInput& current, const std::string& code,
                             const std::string& message, const MeaningMaps& baseline_meanings,
                             const MeaningMaps& current_meanings) {
    const double tolerance = static_cast<double>(report.thresholds.value_tolerance_n9) * 1e-9;
    for (std::uint64_t index : supervisor_tests) {
        if (index >= report.tests.size()) continue;
        TestResult& t = report.tests[index];
        const ComparisonJudgeEntry* judge =
            t.definition ? find_stage_judge<ComparisonJudgeEntry>(t.definition->id) : nullptr;
        if (!judge) continue;
        if (!current.scan_completed) {
            set_not_run(t, "scan_incomplete", "スキャンが最後まで進んでいないので、前の版と比べられない");
            continue;
        }
        if (baseline == nullptr) {
            set_not_run(t, code, message);
            continue;
        }
        if (!baseline->scan_completed) {
            set_not_run(t, "previous_scan_incomplete",
                        "前の版の実行（" + baseline->run_id + "）のスキャンが、最後まで進んでいないので、比べられない");
            continue;
        }
        const std::string prefix = "前の版（" + (baseline->plugin_version.empty() ? std::string("版は不明") : baseline->plugin_version) +
                                   "、実行 " + baseline->run_id + "）と比べて: ";
        CompareCheck check;
        if (!judge->judge(ComparisonInput{*baseline, current, baseline_meanings, current_meanings, tolerance}, t, check))
            continue;
        t.verdict = check.verdict;
        t.code = check.code;
        t.message = prefix + check.message;
        t.measurements.set_text(check.details);
    }
}

}  // namespace quarnel::core
