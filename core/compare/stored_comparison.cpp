#include "core/compare/stored_comparison.h"

#include <exception>
#include <stdexcept>

#include "core/catalogue/run_settings.h"
#include "core/compare/class_compare.h"
#include "core/compare/compare_with_previous.h"
#include "core/compare/parameter_compare.h"
#include "core/store/history_commands.h"
#include "core/words/exit_codes.h"

namespace quarnel::core {
namespace {

using json::Json;

// Our own output parsed back; a refusal is a broken invariant.
Json reparse(const std::string& text) {
    json::ParseError error;
    auto value = json::parse(text, &error);
    if (!value) throw std::runtime_error("比べた結果の JSON を読み直せない: " + error.message);
    return std::move(*value);
}

Json check_json(const CompareCheck& check) {
    Json o = Json::object();
    o["verdict"] = std::string(verdict_name(check.verdict));
    o["code"] = check.code;
    o["message"] = check.message;
    o["measurements"] = reparse(check.details);
    return o;
}

std::string identity_line(const CompareInput& run) {
    return run.plugin_name + " " + run.plugin_version + "（実行 " + run.run_id + "、" + run.started_at + "）";
}

}  // namespace

Json run_identity_json(const CompareInput& run) {
    Json o = Json::object();
    o["run_id"] = run.run_id;
    o["started_at"] = run.started_at;
    o["plugin"] = run.plugin_name;
    o["version"] = run.plugin_version;
    o["hash"] = run.plugin_hash;
    o["preset"] = run.preset;
    o["filtered"] = run.filtered;
    o["quarnel_version"] = run.quarnel_version;
    return o;
}

StoredComparison compare_stored_runs(std::string_view baseline_document, std::string_view current_document,
                                     std::string_view selected_by, double tolerance, const ComparisonRules& rules) {
    CompareInput baseline, current;
    std::string baseline_error, current_error;
    const bool baseline_read = load_run_for_compare(baseline_document, baseline, baseline_error);
    const bool current_read = baseline_read && load_run_for_compare(current_document, current, current_error);
    return compare_stored_runs(baseline_read ? &baseline : nullptr, baseline_error, current_read ? &current : nullptr,
                               current_error, selected_by, tolerance, rules);
}

StoredComparison compare_stored_runs(const CompareInput* baseline_read, const std::string& baseline_error,
                                     const CompareInput* current_read, const std::string& current_error,
                                     std::string_view selected_by, double tolerance, const ComparisonRules& rules) {
    StoredComparison out;
    if (baseline_read == nullptr) {
        out.error = "基準の実行を読めない: " + baseline_error;
        return out;
    }
    if (current_read == nullptr) {
        out.error = "比べる相手の実行を読めない: " + current_error;
        return out;
    }
    const CompareInput& baseline = *baseline_read;
    const CompareInput& current = *current_read;
    try {
        const BaselineIdentity identity{baseline.run_id, baseline.started_at, baseline.plugin_version,
                                        baseline.plugin_hash, std::string(selected_by)};
        ComparisonResult result;
        compare_with_previous(result, baseline, current, identity, rules);
        const bool worse = result.counts.regressed != 0 || result.counts.new_failures != 0;
        Json doc = Json::object();
        doc["schema"] = "quarnel.compare/1";
        doc["baseline"] = run_identity_json(baseline);
        doc["current"] = run_identity_json(current);
        doc["comparison"] = std::move(result.object);
        doc["timings"] = std::move(result.timings["timings"]);
        std::string scan_lines;
        if (baseline.scan_completed && current.scan_completed) {
            const CompareCheck classes = compare_classes(baseline, current);
            doc["class_ids"] = check_json(classes);
            scan_lines += "クラス ID（STATE-05 と同じチェック）: [" + verdict_display_name(classes.verdict) + "] " +
                          classes.message + "\n";
            Json parameters = Json::array();
            for (const run_model::ScanClass& now : current.classes) {
                if (!now.is_audio) continue;
                const run_model::ScanClass* was = find_class_by_cid(baseline.classes, now.cid);
                if (!was || !was->is_audio) continue;
                const CompareCheck check = compare_parameters(*was, now, tolerance, nullptr, nullptr);
                Json entry = Json::object();
                entry["class"] = now.cid;
                entry["class_name"] = now.name;
                Json fields = check_json(check);
                for (auto& [key, value] : fields.items()) entry[key] = std::move(value);
                parameters.push_back(std::move(entry));
                scan_lines += "パラメーター「" + now.name + "」（STATE-06 と同じチェック）: [" +
                              verdict_display_name(check.verdict) + "] " + check.message + "\n";
            }
            doc["parameters"] = std::move(parameters);
        } else {
            doc["class_ids"] = nullptr;
            doc["parameters"] = Json::array();
            scan_lines = "クラス ID とパラメーター: どちらかのスキャンが最後まで進んでいないので、比べていない\n";
        }
        doc["exit_code"] = worse ? kExitFailed : kExitOk;
        out.json = json::write_indented(doc) + "\n";
        out.text = "基準: " + identity_line(baseline) + "\n" + "相手: " + identity_line(current) + "\n\n" + result.text +
                   "\n" + scan_lines;
        out.worse = worse;
        out.ok = true;
    } catch (const std::exception& e) {
        out = StoredComparison{};
        out.error = std::string("比べる途中で誤りが起きた: ") + e.what();
    }
    return out;
}

CommandOutput compare_command(const std::string& data_folder, const std::string& baseline_reference,
                              const std::string& current_reference, bool json) {
    CommandOutput out;
    std::string baseline_document, current_document, error;
    if (!load_run_document(baseline_reference, data_folder, baseline_document, error)) {
        out.exit_code = kExitInputOrToolError;
        out.stderr_text = "基準の実行を読めません: " + error + "\n";
        return out;
    }
    if (!load_run_document(current_reference, data_folder, current_document, error)) {
        out.exit_code = kExitInputOrToolError;
        out.stderr_text = "比べる相手の実行を読めません: " + error + "\n";
        return out;
    }
    // Each run is read once: the tolerance of parameter values is the later
    // run's, where it could be read.
    CompareInput baseline, current;
    std::string baseline_error, current_error;
    const bool baseline_read = load_run_for_compare(baseline_document, baseline, baseline_error);
    const bool current_read = load_run_for_compare(current_document, current, current_error);
    std::int64_t tolerance_n9 = default_thresholds().value_tolerance_n9;
    if (current_read && current.value_tolerance_n9 >= 0) tolerance_n9 = current.value_tolerance_n9;
    const StoredComparison result = compare_stored_runs(
        baseline_read ? &baseline : nullptr, baseline_error, current_read ? &current : nullptr, current_error, "named",
        static_cast<double>(tolerance_n9) * 1e-9, kComparisonRules);
    if (!result.ok) {
        out.exit_code = kExitInputOrToolError;
        out.stderr_text = result.error + "\n";
        return out;
    }
    out.stdout_text = json ? result.json : result.text;
    out.exit_code = result.worse ? kExitFailed : kExitOk;
    return out;
}

}  // namespace quarnel::core
