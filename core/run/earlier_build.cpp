#include "core/run/earlier_build.h"

#include <vector>

#include "core/compare/baseline_choice.h"
#include "core/platform/files.h"
#include "core/run/run_document.h"
#include "core/store/history_commands.h"
#include "core/store/history_listing.h"
#include "core/store/run_record.h"

namespace quarnel::core {
namespace {

constexpr const char* kNoPrevious = "前の版の記録がない（同じプラグインの、ハッシュの違うビルドの実行が、履歴にない）";
constexpr const char* kOlderNotRecorded =
    "古い版（--older）のビルドの記録が、履歴にないので、前の版と比べられない。先に、古い版を run する（状態の記録だけなら、--only "
    "state.snapshot）";

// The whole file, when it is a regular file of at most the document cap.
bool read_baseline_file(std::string_view path, std::string& text, std::string& error) {
    auto file = platform::open_read_only_file(path, error);
    if (!file) return false;
    const std::uint64_t size = file->size();
    if (size > kMaxCompareDocumentBytes) {
        error = "ファイルが大きすぎる（" + std::to_string(size) + " バイト）: " + std::string(path);
        return false;
    }
    text.assign(static_cast<std::size_t>(size), '\0');
    if (size > 0 && !file->read_at(0, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(text.data()), text.size()))) {
        error = "ファイルを読めない: " + std::string(path);
        return false;
    }
    return true;
}

}  // namespace

bool resolve_baseline(std::string_view option, std::string_view data_dir, BaselineRun& baseline, std::string& error) {
    if (platform::path_kind(option) == platform::PathKind::file) {
        if (!read_baseline_file(option, baseline.document, error)) return false;
        baseline.selected_by = "named_file";
        baseline.plugin_id = 0;
        return true;
    }
    if (std::string missing = missing_document_file_text(option); !missing.empty()) {
        error = std::move(missing);
        return false;
    }
    HistoryError history_error;
    auto db = open_default_history_db(data_dir, HistoryOpenMode::existing_only, history_error);
    if (!db) {
        error = history_error.code == "missing" ? missing_history_reference_text(option, data_dir)
                                                : history_error.message;
        return false;
    }
    std::string query_error;
    const std::vector<std::string> ids = db->list_run_ids(query_error);
    if (!query_error.empty()) {
        error = query_error;
        return false;
    }
    const RunSelection selection = resolve_run_selector(option, ids);
    if (selection.run_id.empty()) {
        error = selection.message;
        return false;
    }
    auto stored = db->load_history_run(selection.run_id, query_error);
    if (!stored) {
        error = "保存した実行を読めない: " + selection.run_id;
        if (!query_error.empty()) error += "（" + query_error + "）";
        return false;
    }
    baseline.document = stored->document;
    baseline.selected_by = "named";
    baseline.plugin_id = db->plugin_of_run(selection.run_id, query_error);
    return true;
}

namespace {

// The steps both look-ups share: open the history, list the runs `list` gives,
// let `choose` pick one and read it. `sought` names what is looked for in the
// messages ("前の版", "古い版の記録"), `version` the build the run belongs to.
template <typename List, typename Choose>
bool load_chosen_record(std::string_view data_dir, std::string_view sought, std::string_view version, List list,
                        Choose choose, BaselineRun& baseline, std::string& code, std::string& message) {
    HistoryError history_error;
    auto db = open_default_history_db(data_dir, HistoryOpenMode::existing_only, history_error);
    if (!db) {
        if (history_error.code != "missing") {
            code = "history_unavailable";
            message = "履歴を開けないので、" + std::string(sought) + "を探せない: " + history_error.message;
        }
        return false;
    }
    std::int64_t plugin_id = 0;
    std::string error;
    const std::vector<HistoryRunRef> runs = list(*db, plugin_id, error);
    if (!error.empty()) {
        // A failed look-up is not "no earlier build".
        code = "history_unavailable";
        message = "履歴を読めないので、" + std::string(sought) + "を探せない: " + error;
        return false;
    }
    const BaselineChoice choice = choose(runs);
    if (!choice.found) return false;
    auto stored = db->load_history_run(choice.run_id, error);
    if (!stored) {
        code = "previous_record_unreadable";
        message = std::string(version) + "の実行（" + choice.run_id + "）を、履歴から読めない";
        if (!error.empty()) message += ": " + error;
        return false;
    }
    baseline.document = stored->document;
    baseline.selected_by = choice.reason;
    baseline.plugin_id = plugin_id;
    return true;
}

}  // namespace

bool find_previous_record(run_model::Document document, std::string_view data_dir, BaselineRun& baseline,
                          std::string& code, std::string& message) {
    code = "no_previous_record";
    message = kNoPrevious;
    RunRecord record;
    std::string error;
    if (!record_of_run(std::make_shared<const run_model::Document>(std::move(document)), record, error)) return false;
    return load_chosen_record(
        data_dir, "前の版", "前の版",
        [&](HistoryDatabase& db, std::int64_t& plugin_id, std::string& list_error) {
            return db.runs_of_plugin(record, plugin_id, list_error);
        },
        [&](const std::vector<HistoryRunRef>& runs) {
            return choose_previous_build_run(record.hash, record.preset, runs);
        },
        baseline, code, message);
}

bool find_older_record(std::string_view hash, std::string_view preset, std::string_view data_dir,
                       BaselineRun& baseline, std::string& code, std::string& message) {
    code = "older_not_recorded";
    message = kOlderNotRecorded;
    return load_chosen_record(
        data_dir, "古い版の記録", "古い版",
        [&](HistoryDatabase& db, std::int64_t& plugin_id, std::string& list_error) {
            return db.runs_of_build_plugin(hash, plugin_id, list_error);
        },
        [&](const std::vector<HistoryRunRef>& runs) { return choose_older_build_run(preset, runs); }, baseline,
        code, message);
}

void begin_compare(RunState& state) {
    const PluginRunOptions& options = state.options;
    PluginRunReport& report = state.report;
    if (!options.compare) {
        state.compare_code = "compare_disabled";
        state.compare_message = kCompareDisabledMessage;
        return;
    }
    BaselineRun chosen;
    if (state.named_baseline) {
        chosen = std::move(*state.named_baseline);
    } else if (!options.older.empty() && report.older_inspection) {
        const bool found = find_older_record(report.older_inspection->plugin_sha256,
                                             preset_name(report.selection.preset), options.data_dir, chosen,
                                             state.compare_code, state.compare_message);
        report.recorded = found;
        if (!found) return;
    } else if (!find_previous_record(scan_part_of(report), options.data_dir, chosen, state.compare_code,
                                     state.compare_message)) {
        return;
    }
    CompareInput model;
    std::string error;
    if (chosen.model) {
        model = std::move(*chosen.model);
    } else if (!load_run_for_compare(chosen.document, model, error)) {
        state.compare_code = "previous_record_unreadable";
        state.compare_message = "前の版の実行の結果を読めない: " + error;
        return;
    }
    state.baseline_info = BaselineIdentity{model.run_id, model.started_at, model.plugin_version, model.plugin_hash,
                                       chosen.selected_by};
    state.baseline_plugin_id =
        (chosen.selected_by == "named" || chosen.selected_by == "older") ? chosen.plugin_id : 0;
    if (chosen.selected_by == "older") report.baseline_run = model.run_id;
    state.baseline_model = std::move(model);
}

HistorySnapshots open_history_for_run(std::string_view data_dir, std::string_view hash,
                                      const std::set<std::string>& classes) {
    HistorySnapshots out;
    if (hash.empty() || classes.empty()) return out;
    HistoryError history_error;
    auto db = open_default_history_db(data_dir, HistoryOpenMode::existing_only, history_error);
    if (!db) {
        if (history_error.code != "missing")
            for (const std::string& c : classes) out.errors[c] = "履歴を開けない: " + history_error.message;
        return out;
    }
    for (const std::string& c : classes) {
        StoredStateSnapshot snapshot;
        std::string error;
        if (db->load_state_snapshot(hash, c, snapshot, error)) out.snapshots.emplace(c, std::move(snapshot));
        else if (!error.empty()) out.errors[c] = error;
    }
    return out;
}

std::vector<std::string> snapshot_input_names(const StateSnapshot& snapshot, std::string_view prefix) {
    std::vector<std::string> names;
    names.push_back(snapshot_input_file_name(prefix, snapshot.class_id, SnapshotFileKind::default_component));
    names.push_back(snapshot_input_file_name(prefix, snapshot.class_id, SnapshotFileKind::values_component));
    names.push_back(snapshot_input_file_name(prefix, snapshot.class_id, SnapshotFileKind::values_document));
    if (snapshot.default_controller)
        names.push_back(snapshot_input_file_name(prefix, snapshot.class_id, SnapshotFileKind::default_controller));
    if (snapshot.values_controller)
        names.push_back(snapshot_input_file_name(prefix, snapshot.class_id, SnapshotFileKind::values_controller));
    return names;
}

}  // namespace quarnel::core
