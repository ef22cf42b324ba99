#include "core/compare/stored_comparison.h"

#include <exception>
#include <stdexcept>

#include "core/catalogue/run_settings.h"
#include "core/compare/class_compare.h"
#include "core/compare/compare_with_previous.h"
#include "core/compare/parameter_compare.h"
#include "core/platform/text.h"
#include "core/store/history_commands.h"
#include "core/store/history_db.h"
#include "core/store/run_record.h"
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

bool has_audio_class(const CompareInput& run) {
    for (const run_model::ScanClass& c : run.classes)
        if (c.is_audio && !c.cid.empty()) return true;
    return false;
}

std::string file_key_of(const CompareInput& run) {
    return run.document ? to_lower_ascii(file_stem(run.document->facts.input_name)) : std::string();
}

constexpr const char* kOneRunNote = "※ 同じ実行どうしを比べています。変わったところは出ません\n";
constexpr const char* kOtherPluginNote =
    "※ 別のプラグインの実行どうしです（履歴と同じ見分け方で: ビルドのハッシュも、オーディオのクラスの ID も、ベンダーと名前も"
    "合わない）。前の版との比べではないので、悪くなったかどうかは判定していません（終了コードは 0）。同じプラグインの実行を"
    "指定してください\n";

std::string_view pair_word(RunPair pair) {
    switch (pair) {
    case RunPair::one_run: return "one_run";
    case RunPair::different_plugins: return "different_plugins";
    case RunPair::builds_of_one_plugin: break;
    }
    return "builds_of_one_plugin";
}

}  // namespace

RunPair run_pair(const CompareInput& baseline, const CompareInput& current, std::int64_t baseline_plugin,
                 std::int64_t current_plugin) {
    if (!baseline.run_id.empty() && baseline.run_id == current.run_id && baseline.plugin_hash == current.plugin_hash)
        return RunPair::one_run;
    if (baseline_plugin > 0 && current_plugin > 0)
        return baseline_plugin == current_plugin ? RunPair::builds_of_one_plugin : RunPair::different_plugins;
    if (!baseline.plugin_hash.empty() && baseline.plugin_hash == current.plugin_hash)
        return RunPair::builds_of_one_plugin;
    for (const run_model::ScanClass& was : baseline.classes) {
        if (!was.is_audio || was.cid.empty()) continue;
        for (const run_model::ScanClass& now : current.classes) {
            if (!now.is_audio || now.cid.empty()) continue;
            if (now.cid == was.cid || (now.vendor == was.vendor && now.name == was.name))
                return RunPair::builds_of_one_plugin;
        }
    }
    if (!has_audio_class(baseline) && !has_audio_class(current)) {
        const std::string key = file_key_of(baseline);
        if (!key.empty() && key == file_key_of(current)) return RunPair::builds_of_one_plugin;
    }
    return RunPair::different_plugins;
}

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
                                     std::string_view selected_by, double tolerance, const ComparisonRules& rules,
                                     std::optional<RunPair> given_pair) {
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
        const RunPair pair = given_pair ? *given_pair : run_pair(baseline, current);
        // Changes between two plug-ins are shown, but are no regression.
        const bool worse = pair == RunPair::builds_of_one_plugin &&
                           (result.counts.regressed != 0 || result.counts.new_failures != 0);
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
        doc["relation"] = std::string(pair_word(pair));
        doc["exit_code"] = worse ? kExitFailed : kExitOk;
        out.json = json::write_indented(doc) + "\n";
        const std::string note = pair == RunPair::one_run            ? kOneRunNote
                                 : pair == RunPair::different_plugins ? kOtherPluginNote
                                                                      : "";
        out.text = "基準: " + identity_line(baseline) + "\n" + "相手: " + identity_line(current) + "\n" + note + "\n" +
                   result.text + "\n" + scan_lines;
        out.worse = worse;
        out.ok = true;
    } catch (const std::exception& e) {
        out = StoredComparison{};
        out.error = std::string("比べる途中で誤りが起きた: ") + e.what();
    }
    return out;
}

namespace {

// The plug-in the history holds a run under: the stored run's, or, for a run
// it does not hold, the one a save would tie the run's build to. 0 when the
// history cannot say (none yet, unreadable, or a plug-in it has not seen).
std::int64_t history_plugin_of(const std::string& data_folder, const CompareInput& run, const std::string& document) {
    HistoryError open_error;
    auto db = open_default_history_db(data_folder, HistoryOpenMode::existing_only, open_error);
    if (!db) return 0;
    std::string error;
    if (const std::int64_t stored = db->plugin_of_run(run.run_id, error); stored > 0) return stored;
    RunRecord record;
    if (!import_run_result(document, record, error)) return 0;
    std::int64_t plugin = 0;
    db->runs_of_plugin(record, plugin, error);
    return error.empty() ? plugin : 0;
}

}  // namespace

CommandOutput compare_command(const std::string& data_folder, const std::string& baseline_reference,
                              const std::string& current_reference, bool json) {
    CommandOutput out;
    std::string baseline_document, current_document, error;
    // What was put back into the runs' folders is said whatever the outcome.
    std::string notes;
    if (!load_run_document(baseline_reference, data_folder, baseline_document, error, &notes)) {
        out.exit_code = kExitInputOrToolError;
        out.stderr_text = notes + "基準の実行を読めません: " + error + "\n";
        return out;
    }
    if (!load_run_document(current_reference, data_folder, current_document, error, &notes)) {
        out.exit_code = kExitInputOrToolError;
        out.stderr_text = notes + "比べる相手の実行を読めません: " + error + "\n";
        return out;
    }
    out.stderr_text = notes;
    // Each run is read once: the tolerance of parameter values is the later
    // run's, where it could be read.
    CompareInput baseline, current;
    std::string baseline_error, current_error;
    const bool baseline_read = load_run_for_compare(baseline_document, baseline, baseline_error);
    const bool current_read = load_run_for_compare(current_document, current, current_error);
    std::int64_t tolerance_n9 = default_thresholds().value_tolerance_n9;
    if (current_read && current.value_tolerance_n9 >= 0) tolerance_n9 = current.value_tolerance_n9;
    std::optional<RunPair> pair;
    if (baseline_read && current_read)
        pair = run_pair(baseline, current, history_plugin_of(data_folder, baseline, baseline_document),
                        history_plugin_of(data_folder, current, current_document));
    const StoredComparison result = compare_stored_runs(
        baseline_read ? &baseline : nullptr, baseline_error, current_read ? &current : nullptr, current_error, "named",
        static_cast<double>(tolerance_n9) * 1e-9, kComparisonRules, pair);
    if (!result.ok) {
        out.exit_code = kExitInputOrToolError;
        out.stderr_text += result.error + "\n";
        return out;
    }
    out.stdout_text = json ? result.json : result.text;
    out.exit_code = result.worse ? kExitFailed : kExitOk;
    return out;
}

}  // namespace quarnel::core
