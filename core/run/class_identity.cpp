#include "core/run/class_identity.h"

namespace quarnel::core {
namespace {

void set_not_run(TestResult& t, std::string_view code, std::string_view message) { mark_not_run(t, code, message); }

}  // namespace

ParameterMeanings parameter_meanings(const StateSnapshot& snapshot) {
    ParameterMeanings out;
    for (const SnapshotParameter& p : snapshot.parameters) out.emplace(p.id, p.meaning);
    return out;
}

const CompareClass* find_audio_class(const CompareInput& run, std::string_view class_id) {
    for (const CompareClass& c : run.classes)
        if (c.cid == class_id && c.is_audio) return &c;
    return nullptr;
}

std::pair<std::string, std::string> comparison_not_built(const CompareInput& baseline, std::string_view selected_by) {
    const std::string version = baseline.plugin_version.empty() ? "版は不明" : baseline.plugin_version;
    return {"compare_not_built", "前の版（" + version + "、実行 " + baseline.run_id + "、選び方 " + std::string(selected_by) +
                                     "）は見つかったが、比べる部分は、このビルドにはまだ入っていない"};
}

void judge_compat_from_scans(PluginRunReport& report, const std::vector<std::uint64_t>& supervisor_tests,
                             const CompareInput* baseline, const CompareInput& current, const std::string& code,
                             const std::string& message, const MeaningMaps&, const MeaningMaps&) {
    for (std::uint64_t index : supervisor_tests) {
        if (index >= report.tests.size()) continue;
        TestResult& t = report.tests[index];
        if (!t.definition || t.definition->group != TestGroup::comparison) continue;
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
        if (t.definition->id != "compat.class-ids") {
            const CompareClass* before = find_audio_class(*baseline, t.class_id);
            if (before == nullptr) {
                set_not_run(t, "class_not_in_previous",
                            "前の版（実行 " + baseline->run_id + "）に、このクラス ID のオーディオのクラスがない（STATE-05 を見る）");
                continue;
            }
            const CompareClass* now = find_audio_class(current, t.class_id);
            if (now == nullptr || !before->detail_ok || !now->detail_ok) {
                set_not_run(t, "class_failed", "前の版か、いまの版のスキャンで、このクラスを最後まで調べられなかった");
                continue;
            }
        }
        // The comparisons themselves are not in this build: the test is not
        // run with the reason the run's comparison carries.
        set_not_run(t, code, message);
    }
}

}  // namespace quarnel::core
