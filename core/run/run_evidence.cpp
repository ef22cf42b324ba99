#include "core/run/run_evidence.h"

#include <algorithm>
#include <exception>

#include "core/platform/files.h"
#include "core/platform/setup_windows.h"
#include "core/platform/sha256.h"
#include "core/platform/text.h"
#include "core/judge/runner_result.h"
#include "core/run/run_document.h"
#include "core/run_model/run_writer.h"
#include "core/store/history_db.h"
#include "core/store/run_record.h"
#include "core/words/run_folder.h"

namespace quarnel::core {
namespace {

constexpr const char* kHistoryGoneOpen = "履歴（";
constexpr const char* kHistoryGoneClose =
    "）が、実行の途中で消された。前の実行を持たない新しい履歴は作らず、保存していない";
constexpr const char* kHistoryReplacedOpen = "履歴（";
constexpr const char* kHistoryReplacedClose =
    "）が、実行の途中で別のファイルに入れ替わった。実行の始めに開いた履歴ではないので、保存していない";
constexpr const char* kDataFolderGoneOpen = "データのフォルダー（";
constexpr const char* kDataFolderGoneClose = "）が、実行の途中でなくなった（移されたか消されたか、ドライブが外された）。作り直さず、保存していない";

bool keeps_every_file(const TestResult& entry) {
    switch (entry.verdict) {
    case Verdict::fail:
    case Verdict::warn:
    case Verdict::crashed: return true;
    case Verdict::reference:
        return entry.definition && entry.definition->group == TestGroup::pluginval_reference && entry.code != "ok";
    default: return false;
    }
}

const platform::DirectoryEntry* find_entry(const std::vector<platform::DirectoryEntry>& listing,
                                           std::string_view name) {
    for (const auto& e : listing)
        if (e.name == name) return &e;
    return nullptr;
}

}  // namespace

bool is_png_name(std::string_view name) { return name.size() >= 5 && name.ends_with(".png"); }

void copy_evidence_images(const std::string& run_folder, const std::string& sandbox_evidence,
                          const std::vector<std::string>& names, TestResult& entry,
                          const std::vector<std::string>& own) {
    const bool every = keeps_every_file(entry);
    const std::string target_folder = join_path(run_folder, "evidence");
    std::vector<platform::DirectoryEntry> listing;
    if (!sandbox_evidence.empty())
        if (auto l = platform::list_directory(sandbox_evidence)) listing = std::move(*l);
    const std::string test_id = entry.definition ? entry.definition->id : std::string();
    for (const std::string& name : names) {
        const bool supervisor_file = std::find(own.begin(), own.end(), name) != own.end();
        if (!supervisor_file && !is_valid_evidence_name(name, test_id)) continue;
        const std::string target = join_path(target_folder, name);
        std::string error;
        if (!supervisor_file) {
            if (const platform::DirectoryEntry* e = find_entry(listing, name)) {
                const std::string source = join_path(sandbox_evidence, name);
                if (e->kind == platform::PathKind::file && !e->is_link && (every || is_png_name(name))) {
                    if (make_folder_in_run_folder(run_folder, target_folder, error)) {
                        platform::delete_file(target, error);
                        platform::copy_file(source, target, error);
                    }
                }
                platform::delete_file(source, error);
            }
        }
        if (!every && !is_png_name(name)) {
            platform::delete_file(target, error);
            continue;
        }
        auto file = platform::open_read_only_file(target, error);
        if (!file) continue;
        const std::uint64_t bytes = file->size();
        file.reset();
        if (auto digest = platform::sha256_file(target, error))
            entry.evidence.push_back(EvidenceFile{"evidence/" + name, bytes, *digest});
    }
}

std::string history_changed_since_start(const std::string& data_dir, const HistoryAtStart& start) {
    const std::string path = history_db_path(data_dir);
    if (path.empty()) return {};
    const std::string folder = std::string(path.substr(0, path.size() - file_name_of(path).size()));
    if (platform::path_kind(folder) != platform::PathKind::directory) {
        std::string shown = folder;
        if (shown.size() > 3 && (shown.back() == '\\' || shown.back() == '/')) shown.pop_back();
        return kDataFolderGoneOpen + shown + kDataFolderGoneClose;
    }
    if (start.existed) {
        if (platform::path_kind(path) == platform::PathKind::missing)
            return kHistoryGoneOpen + path + kHistoryGoneClose;
        if (!start.identity.empty() && platform::file_identity(path) != start.identity)
            return kHistoryReplacedOpen + path + kHistoryReplacedClose;
    }
    return {};
}

void save_run(PluginRunReport& report, std::shared_ptr<run_model::Document> document, const std::string& data_dir,
              std::int64_t baseline_plugin_id, std::vector<StateSnapshot>& snapshots, const std::string& run_json,
              bool& placed, const HistoryAtStart& start) {
    placed = false;
    report.saved = true;
    report.save_error.clear();
    set_save_outcome(*document, report);
    std::string error;
    bool stored = false;
    std::string text;
    // The stored run's document is written beside its place before the
    // commit and moved there right after it: a program killed in between
    // leaves at most that move undone, which the history's readers make up
    // from the stored document.
    std::string piece;
    try {
        text = run_model::write_run_document(*document);
        if (!run_json.empty()) {
            piece = platform::temporary_path_beside(run_json);
            std::string ignored;
            platform::remove_stale_pieces(run_json);
            if (!platform::write_file(piece, text, ignored)) piece.clear();
        }
        const std::string summary = run_text_report(report);
        RunRecord record;
        if (record_of_run(document, record, error)) {
            record.state_snapshots = snapshots;
            HistoryError history_error;
            // A history removed or replaced during the run is not made anew
            // beside the runs it held: the run goes to no history then.
            const std::string changed = history_changed_since_start(data_dir, start);
            std::unique_ptr<HistoryDatabase> db;
            if (changed.empty())
                db = open_default_history_db(data_dir,
                                             start.existed ? HistoryOpenMode::existing_only : HistoryOpenMode::create,
                                             history_error);
            if (!changed.empty()) {
                error = changed;
                // Where the run's document goes instead, when its folder is
                // still there to take it.
                if (!run_json.empty() &&
                    platform::path_kind(std::string(run_json.substr(0, run_json.size() - file_name_of(run_json).size()))) ==
                        platform::PathKind::directory)
                    error += "（この実行の記録: " + run_json + "）";
            } else if (!db) {
                error = history_error.message;
            } else if (start.existed && !start.identity.empty() &&
                       platform::file_identity(db->path()) != start.identity) {
                error = kHistoryReplacedOpen + db->path() + kHistoryReplacedClose;
            } else {
                HistorySaveResult result;
                stored = db->save_run_to_history(record, text, summary, result, error, baseline_plugin_id);
            }
        }
    } catch (const std::exception& e) {
        error = std::string("保存の途中で誤りが起きた: ") + e.what();
        stored = false;
    } catch (...) {
        error = "保存の途中で誤りが起きた";
        stored = false;
    }
    snapshots.clear();
    if (!piece.empty()) {
        std::string ignored;
        if (stored) placed = platform::replace_file(piece, run_json, ignored);
        if (!placed) platform::delete_file(piece, ignored);
    }
    if (!stored) {
        report.saved = false;
        report.save_error = error.empty() ? "理由は分からない" : error;
        set_save_outcome(*document, report);
        text = run_model::write_run_document(*document);
    }
    report.document = std::move(document);
    report.document_text = std::move(text);
}

bool check_history_for_save(const std::string& data_dir, HistoryAtStart& start, std::string& error) {
    start = HistoryAtStart{};
    HistoryError history_error;
    auto db = open_default_history_db(data_dir, HistoryOpenMode::existing_only, history_error);
    if (!db) {
        // None yet: the save makes it, in the data folder the run folder
        // makes now.
        if (history_error.code == "missing") return true;
        error = history_error.message;
        return false;
    }
    start.existed = true;
    start.identity = platform::file_identity(db->path());
    return db->check_writable(error);
}

std::uint64_t copy_folder_files(const std::string& source, const std::string& target) {
    auto listing = platform::list_directory(source);
    if (!listing) return 0;
    std::size_t copied = 0;
    std::uint64_t left_out = 0;
    bool folder_made = false;
    for (const platform::DirectoryEntry& e : *listing) {
        if (e.kind != platform::PathKind::file || e.is_link) continue;
        if (copied >= kMaxCopiedFolderFiles) {
            ++left_out;
            continue;
        }
        std::string error;
        if (!folder_made) {
            // The target is a folder of the run's folder.
            std::string run_folder = target.substr(0, target.size() - file_name_of(target).size());
            while (run_folder.size() > 3 && (run_folder.back() == '\\' || run_folder.back() == '/')) run_folder.pop_back();
            if (!make_folder_in_run_folder(run_folder, target, error)) return left_out;
            folder_made = true;
        }
        const std::string to = join_path(target, e.name);
        platform::delete_file(to, error);
        if (platform::copy_file(join_path(source, e.name), to, error)) ++copied;
    }
    return left_out;
}

std::vector<std::string> copy_snapshot_inputs_to_evidence(const std::string& run_folder, const std::string& inputs,
                                                          std::string_view test_id, std::string_view class_id,
                                                          std::string_view prefix,
                                                          const std::optional<std::string>& group_word) {
    std::vector<std::string> names;
    const std::string folder = join_path(run_folder, "evidence");
    std::string error;
    if (!make_folder_in_run_folder(run_folder, folder, error)) return names;
    const SnapshotFileKind kinds[] = {SnapshotFileKind::default_component, SnapshotFileKind::default_controller,
                                      SnapshotFileKind::values_component, SnapshotFileKind::values_controller};
    for (SnapshotFileKind kind : kinds) {
        const bool default_kind = kind == SnapshotFileKind::default_component || kind == SnapshotFileKind::default_controller;
        if (group_word && *group_word != (default_kind ? "default" : "values")) continue;
        const std::string source = join_path(inputs, snapshot_input_file_name(prefix, class_id, kind));
        if (platform::path_kind(source) != platform::PathKind::file) continue;
        const std::string name = std::string(test_id) + "." + snapshot_file_name(class_id, kind);
        if (platform::copy_file(source, join_path(folder, name), error)) names.push_back(name);
    }
    return names;
}

}  // namespace quarnel::core
