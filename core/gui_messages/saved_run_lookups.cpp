#include "core/gui_messages/saved_run_lookups.h"

#include <algorithm>

#include "core/json/json.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/store/evidence_image.h"
#include "core/store/history_db.h"
#include "core/words/run_folder.h"

namespace quarnel::core {
namespace {

constexpr const char* kNotRunId = "実行の ID の形ではない";
constexpr const char* kNoHistory = "保存してある実行がない";
constexpr const char* kHistoryFailed = "履歴を開けない: ";
constexpr const char* kNoSuchRun = "保存した実行がない: ";
constexpr const char* kNotOwnFolder = "作業フォルダーが、データの場所の runs の中の、この実行のフォルダーではない";
constexpr const char* kFolderGone = "作業フォルダーが、もうない";
constexpr const char* kNoEvidenceFolder = "この実行には、証跡のフォルダーがない";
constexpr const char* kNoDumpFolder = "この実行には、ダンプのフォルダーがない";
constexpr const char* kNotImagePath = "証跡の画像の場所の形ではない";
constexpr const char* kDocumentUnreadable = "保存した実行の JSON を読めない";
constexpr const char* kNotRecorded = "この実行の証跡の画像として、記録されていない";

// The stored run, only when its id has the run-id form, the history knows it
// and its folder under the data folder's "runs" still exists; `work_folder`
// is then that folder.
std::optional<StoredRun> resolve_saved_run(const std::string& data_folder, std::string_view run_id,
                                           std::string& error) {
    if (!is_run_id(run_id)) {
        error = kNotRunId;
        return std::nullopt;
    }
    HistoryError failure;
    auto db = open_default_history_db(data_folder, HistoryOpenMode::existing_only, failure);
    if (!db) {
        error = failure.code == "missing" ? std::string(kNoHistory) : kHistoryFailed + failure.message;
        return std::nullopt;
    }
    std::string query_error;
    auto run = db->load_history_run(run_id, query_error);
    if (!run) {
        error = query_error.empty() ? kNoSuchRun + std::string(run_id) : kHistoryFailed + query_error;
        return std::nullopt;
    }
    // The run's folder in the data folder given now, not the recorded one: a
    // data folder copied or moved elsewhere still shows its runs.
    const std::string folder = run_folder_of(data_folder, run->id);
    if (folder.empty()) {
        error = kNotOwnFolder;
        return std::nullopt;
    }
    if (platform::path_kind(folder) != platform::PathKind::directory) {
        error = kFolderGone;
        return std::nullopt;
    }
    run->work_folder = folder;
    return run;
}

}  // namespace

bool saved_run_exists(const std::string& data_folder, std::string_view run_id) {
    std::string ignored;
    return resolve_saved_run(data_folder, run_id, ignored).has_value();
}

namespace {

// A folder of the stored run's work folder, or empty with `error` set.
std::string folder_of_run(const std::string& data_folder, std::string_view run_id, std::string_view name,
                          std::string_view missing, std::string& error) {
    const auto run = resolve_saved_run(data_folder, run_id, error);
    if (!run) return {};
    if (!find_directory_entry(run->work_folder, name, platform::PathKind::directory)) {
        error = missing;
        return {};
    }
    return join_path(run->work_folder, name);
}

}  // namespace

std::string evidence_folder_of_run(const std::string& data_folder, std::string_view run_id, std::string& error) {
    return folder_of_run(data_folder, run_id, "evidence", kNoEvidenceFolder, error);
}

std::vector<RunDumpFile> run_dump_files(const std::string& data_folder, std::string_view run_id) {
    std::vector<RunDumpFile> files;
    std::string ignored;
    const auto run = resolve_saved_run(data_folder, run_id, ignored);
    if (!run) return files;
    const auto entries = platform::list_directory(join_path(run->work_folder, "dumps"));
    if (!entries) return files;
    for (const platform::DirectoryEntry& e : *entries)
        if (e.kind == platform::PathKind::file && !e.is_link) files.push_back({e.name, e.size});
    std::sort(files.begin(), files.end(), [](const RunDumpFile& a, const RunDumpFile& b) { return a.name < b.name; });
    return files;
}

std::string dump_folder_of_run(const std::string& data_folder, std::string_view run_id, std::string& error) {
    return folder_of_run(data_folder, run_id, "dumps", kNoDumpFolder, error);
}

bool load_evidence_image(const std::string& data_folder, std::string_view run_id, std::string_view file,
                         std::string& bytes, std::string& error) {
    bytes.clear();
    if (!is_evidence_image_path(file)) {
        error = kNotImagePath;
        return false;
    }
    const auto run = resolve_saved_run(data_folder, run_id, error);
    if (!run) return false;
    const auto doc = json::parse(run->document);
    if (!doc || !doc->is_object()) {
        error = kDocumentUnreadable;
        return false;
    }
    const json::Json* tests = json::find(*doc, "tests");
    if (tests && tests->is_array()) {
        for (const json::Json& test : *tests) {
            if (!test.is_object()) {
                error = kDocumentUnreadable;
                return false;
            }
            const json::Json* evidence = json::find(test, "evidence");
            if (!evidence || !evidence->is_array()) continue;
            for (const json::Json& e : *evidence) {
                if (!e.is_object()) {
                    error = kDocumentUnreadable;
                    return false;
                }
                const auto name = json::get_string(e, "file");
                const auto kind = json::get_string(e, "kind");
                const auto sha = json::get_string(e, "sha256");
                const json::Json* size = json::find(e, "bytes");
                if (name != std::optional<std::string>(std::string(file)) || kind != std::optional<std::string>("image") ||
                    !sha || !size || !json::is_integer(*size))
                    continue;
                const std::uint64_t recorded = size->is_number_unsigned() ? size->get<std::uint64_t>()
                                               : size->get<std::int64_t>() < 0
                                                   ? ~std::uint64_t{0}
                                                   : static_cast<std::uint64_t>(size->get<std::int64_t>());
                return read_evidence_image(run->work_folder, file, recorded, *sha, bytes, error);
            }
        }
    }
    error = kNotRecorded;
    return false;
}

std::string strip_utf8_bom(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return std::string(text);
}

}  // namespace quarnel::core
