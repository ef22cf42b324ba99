#pragma once
// The history database "quarnel.db" in the data folder: opening (and
// creating), the schema with its migrations and backups, saving a run, the
// queries and the deletion of a run. A HistoryDatabase belongs to the one call
// that opened it; no connection outlives its call or is shared between threads.
//
// Queries tell a failure apart from "not found": a query that cannot be
// prepared or stepped fills its error text with SQLite's message (and gives no
// rows), while an empty error text with no rows means nothing is stored.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_model/run_stop.h"
#include "core/store/run_record.h"

struct sqlite3;

namespace quarnel::core {

struct HistoryError {
    std::string code;  // "no_location", "missing", "cannot_open", "corrupt", "too_new", "migration_failed"
    std::string message;
};

enum class HistoryOpenMode : int { create = 0, existing_only = 1 };

struct Migration {
    int version = 0;
    std::string script;
};

struct HistorySaveResult {
    std::int64_t plugin_id = 0;
    std::int64_t build_id = 0;
    bool new_plugin = false;
    bool new_build = false;
    std::string linked_by;  // "build", "class_id", "name", "file_name", "new", "baseline"
    std::int64_t link_matches = 0;
};

struct HistoryRunRef {
    std::string id;
    std::string hash;
    std::string started_at;
    std::string preset;
    bool filtered = false;
};

struct StoredRun {
    std::string id;
    std::string started_at;
    std::string name;
    std::string version;
    std::string work_folder;
    std::string summary;
    std::string document;
    // What the save recorded of the document: the SHA-256 of its text (empty
    // for a run saved before it was kept) and the build's hash.
    std::string document_sha256;
    std::string hash;
};

struct HistoryRow {
    std::string id;
    std::string started_at;
    std::string name;
    std::string vendor;
    std::string version;
    std::string hash;
    std::string preset;
    bool filtered = false;
    std::string profile;
    std::int64_t count_pass = 0;
    std::int64_t count_fail = 0;
    std::int64_t count_crashed = 0;
    std::int64_t count_warn = 0;
    std::int64_t count_not_run = 0;
    std::int64_t exit_code = 0;
    std::string isolation;
    bool cancelled = false;
    // Sheet ids whose verdict is reference, counted from the stored sheet
    // results as the listing is read: the run row keeps no count of them.
    std::int64_t count_reference = 0;
    // The stops behind count_crashed, by what they were: the crashed tests
    // that hung (at most count_crashed), and those that crashed otherwise,
    // so a listing's word names what happened.
    std::int64_t count_hung = 0;
    std::int64_t count_crashes = 0;
    // Whether the run stopped before its end, and why, read from its test
    // rows (its scan's outcome where it holds none).
    run_model::RunStop stop;
};

struct StoredStateSnapshot : StateSnapshotSet {
    std::string run_id;
    std::string quarnel_version;
};

class HistoryDatabase {
public:
    struct State;
    explicit HistoryDatabase(std::unique_ptr<State> state);
    ~HistoryDatabase();
    HistoryDatabase(const HistoryDatabase&) = delete;
    HistoryDatabase& operator=(const HistoryDatabase&) = delete;

    sqlite3* connection() const;
    const std::string& path() const;
    int schema_version() const;
    // Whether a save could write: a write transaction that changes nothing
    // and is rolled back. False with the reason.
    bool check_writable(std::string& error);

    // One run in one transaction; all or nothing. `baseline_plugin_id` is the
    // plug-in of a stored run the user named as baseline (0 or less: none).
    bool save_run_to_history(const RunRecord& record, std::string_view document, std::string_view summary,
                             HistorySaveResult& result, std::string& error, std::int64_t baseline_plugin_id = 0);

    std::vector<HistoryRow> list_history_runs(std::string_view filter, std::uint64_t limit, std::string& error);
    std::optional<StoredRun> load_history_run(std::string_view run_id, std::string& error);
    // The run's stored document replaced by `text`, only while it still holds
    // `expected` (what the caller read); false with the reason otherwise.
    bool replace_run_document(std::string_view run_id, std::string_view expected, std::string_view text,
                              std::string& error);
    std::vector<std::string> list_run_ids(std::string& error);
    // The runs of the plug-in that saving the record would choose (no baseline).
    std::vector<HistoryRunRef> runs_of_plugin(const RunRecord& record, std::int64_t& plugin_id, std::string& error);
    // The runs of one stored build only.
    std::vector<HistoryRunRef> runs_of_build_plugin(std::string_view hash, std::int64_t& plugin_id,
                                                    std::string& error);
    // 0 when the run is not stored.
    std::int64_t plugin_of_run(std::string_view run_id, std::string& error);
    // False with an empty error when nothing is saved for the class.
    bool load_state_snapshot(std::string_view hash, std::string_view class_id, StoredStateSnapshot& snapshot,
                             std::string& error);
    // The run's rows and what only that run kept alive; the run folder on disk
    // is the caller's.
    bool delete_history_run(std::string_view run_id, std::string& error);

private:
    std::unique_ptr<State> state_;
};

// The data folder (empty: the default) joined with "quarnel.db"; empty when no
// data folder is known. Creates nothing.
std::string history_db_path(std::string_view data_folder);
std::unique_ptr<HistoryDatabase> open_default_history_db(std::string_view data_folder, HistoryOpenMode mode,
                                                         HistoryError& error);
std::unique_ptr<HistoryDatabase> open_history_db(std::string_view path, HistoryOpenMode mode,
                                                 const std::vector<Migration>& migrations, HistoryError& error);
const std::vector<Migration>& history_migrations();
bool migrate_history_db(sqlite3* connection, std::string_view path, bool backup, int current_version,
                        const std::vector<Migration>& migrations, HistoryError& error);
bool backup_history_db(sqlite3* connection, std::string_view path, int version, std::string& error);

// Ties the record's build to a stored plug-in; reads only, the caller owns the
// transaction. False (with SQLite's message) when a look-up fails.
bool find_plugin_for_build(sqlite3* connection, PluginMatch& match, const RunRecord& record, std::int64_t& build_id,
                           std::string& error);
// The listing's statement (?1 the filter, ?2 the limit), for measuring it
// beside other SQLite clients.
std::string_view history_listing_sql();
bool collect_plugin_candidates(sqlite3* connection, std::string_view sql, std::string_view first,
                               std::optional<std::string_view> second, std::vector<PluginCandidate>& list,
                               std::string& error);

}  // namespace quarnel::core
