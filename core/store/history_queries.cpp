// The read side of the history and the deletion of one stored run.
#include <algorithm>

#include "core/store/history_db.h"
#include "core/store/history_sql.h"
#include "core/json/json.h"
#include "core/run_model/run_stop.h"

namespace quarnel::core {
namespace {

constexpr const char* kSnapshotUnreadable = "状態の記録を読めない: ";
constexpr const char* kSnapshotTooLarge = "状態の記録が大きすぎる";
constexpr const char* kSnapshotIncomplete = "状態の記録が、そろっていない";
constexpr const char* kQueryNotStored = "その実行は、保存されていない";
constexpr const char* kQueryChangedMeanwhile = "その間に、ほかのプログラムが、この実行の記録を変えたか消した";

constexpr std::uint64_t kListingLimit = 1000000;

// The isolation level comes from the run's environment row, "cancelled" and
// the run's stop from its test rows: the same data as in the run's document,
// without reading a document of many megabytes for every listed run (only a
// run that holds no test row, a run that stopped at its scan, has its
// scan's outcome read from its small document). A stored text that is not
// JSON (a damaged or edited row) reads as empty, so one bad row never takes
// the whole listing down. Besides a part of the plug-in's name and a whole
// class id, a whole test id or sheet id finds the runs that ran it: the
// window's search offers to find runs by them. A run is listed under the
// names it was stored with, and found by them as well as by its plug-in's
// names of today.
std::string listing_sql() {
    std::string codes;
    for (const run_model::RunStopCause cause : {run_model::RunStopCause::user, run_model::RunStopCause::time_limit,
                                                run_model::RunStopCause::memory, run_model::RunStopCause::copy_changed}) {
        if (!codes.empty()) codes += ", ";
        codes += "'" + std::string(run_model::run_stop_code(cause)) + "'";
    }
    return "SELECT r.id, r.started_at, r.plugin_name, r.plugin_vendor, b.version, b.hash, r.preset, r.filtered, "
           "r.count_pass, r.count_fail, r.count_crashed, r.count_warn, r.count_not_run, r.exit_code, "
           "CASE WHEN json_valid(r.conditions) THEN COALESCE(json_extract(r.conditions, '$.profile.name'), '') ELSE '' END, "
           "CASE WHEN json_valid(e.document) THEN COALESCE(json_extract(e.document, '$.isolation.level'), '') ELSE '' END, "
           "EXISTS (SELECT 1 FROM test_result t WHERE t.run_id = r.id AND t.code = 'cancelled'), "
           "(SELECT COUNT(*) FROM sheet_result s WHERE s.run_id = r.id AND s.verdict = 'reference'), "
           "(SELECT COUNT(*) FROM test_result t WHERE t.run_id = r.id AND t.verdict = 'crashed' AND t.code = 'hung'), "
           "(SELECT COUNT(*) FROM test_result t WHERE t.run_id = r.id AND t.verdict = 'crashed' AND t.code <> 'hung'), "
           // The first test the run's stop left unrun, and how many it left.
           "(SELECT json_array(t.code, t.message, (SELECT COUNT(*) FROM test_result u WHERE u.run_id = r.id AND "
           "u.code = t.code AND u.stop IS NULL)) FROM test_result t WHERE t.run_id = r.id AND t.stop IS NULL AND "
           "t.code IN (" + codes + ") ORDER BY t.ordinal LIMIT 1), "
           "CASE WHEN NOT EXISTS (SELECT 1 FROM test_result t WHERE t.run_id = r.id) AND json_valid(r.document) THEN "
           "json_array(COALESCE(json_extract(r.document, '$.scan.outcome.kind'), ''), "
           "COALESCE(json_extract(r.document, '$.scan.outcome.code'), ''), "
           "COALESCE(json_extract(r.document, '$.scan.outcome.message'), '')) END "
           "FROM run r JOIN build b ON b.id = r.build_id JOIN plugin p ON p.id = b.plugin_id "
           "JOIN environment e ON e.id = r.environment_id "
           "WHERE ?1 = '' OR instr(lower(p.name), lower(?1)) > 0 OR instr(lower(r.plugin_name), lower(?1)) > 0 "
           "OR EXISTS (SELECT 1 FROM plugin_class pc WHERE pc.plugin_id = p.id AND pc.cid = upper(?1)) "
           "OR EXISTS (SELECT 1 FROM test_result t WHERE t.run_id = r.id AND t.test = lower(?1)) "
           "OR EXISTS (SELECT 1 FROM sheet_result s WHERE s.run_id = r.id AND s.sheet_id = upper(?1)) "
           "ORDER BY r.started_at DESC, r.rowid DESC LIMIT ?2";
}

const std::string& listing() {
    static const std::string sql = listing_sql();
    return sql;
}

// The stop of a listed run from its row's two texts: the first test its stop
// left unrun [code, message, count], or its scan's outcome [kind, code,
// message] where it holds no test. Anything else reads as no stop.
run_model::RunStop listed_stop(const std::string& tests, const std::string& scan) {
    if (const auto t = json::parse(tests); t && t->is_array() && t->size() == 3 && (*t)[0].is_string() &&
                                           (*t)[1].is_string() && (*t)[2].is_number_integer())
        return run_model::run_stop_of((*t)[0].get<std::string>(), (*t)[1].get<std::string>(), (*t)[2].get<std::int64_t>());
    if (const auto s = json::parse(scan); s && s->is_array() && s->size() == 3 && (*s)[0].is_string() &&
                                          (*s)[1].is_string() && (*s)[2].is_string())
        return run_model::run_stop_of_scan((*s)[0].get<std::string>(), (*s)[1].get<std::string>(),
                                           (*s)[2].get<std::string>());
    return {};
}

constexpr const char* kRunsOfPlugin =
    "SELECT r.id, b.hash, r.started_at, r.preset, r.filtered FROM run r JOIN build b ON b.id = r.build_id "
    "WHERE b.plugin_id = ?1 ORDER BY r.started_at DESC, r.rowid DESC";
constexpr const char* kRunsOfBuild =
    "SELECT r.id, b.hash, r.started_at, r.preset, r.filtered FROM run r JOIN build b ON b.id = r.build_id "
    "WHERE b.hash = ?1 ORDER BY r.started_at DESC, r.rowid DESC";

// SQLite's own message, for the callers that put their words in front.
std::string failure(const Statement& s) {
    return s.connection() != nullptr
               ? sqlite_error_text(sqlite3_extended_errcode(s.connection()), sqlite3_errmsg(s.connection()))
               : std::string("データベースにつながっていない");
}

std::vector<HistoryRunRef> read_run_refs(Statement& query, std::string& error) {
    std::vector<HistoryRunRef> refs;
    int step = 0;
    while ((step = query.step()) == SQLITE_ROW) {
        refs.push_back({column_text(query, 0), column_text(query, 1), column_text(query, 2), column_text(query, 3),
                        column_int64(query, 4) != 0});
    }
    if (step != SQLITE_DONE) {
        error = failure(query);
        refs.clear();
    }
    return refs;
}

std::uint64_t column_length(const Statement& s, int column) {
    const int n = sqlite3_column_bytes(s.handle(), column);
    return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

}  // namespace

std::string_view history_listing_sql() { return listing(); }

std::vector<HistoryRow> HistoryDatabase::list_history_runs(std::string_view filter, std::uint64_t limit,
                                                           std::string& error) {
    error.clear();
    std::vector<HistoryRow> rows;
    Statement query(connection(), listing());
    query.bind_text(1, filter);
    query.bind_int64(2, static_cast<std::int64_t>(std::min(limit, kListingLimit)));
    int step = 0;
    while ((step = query.step()) == SQLITE_ROW) {
        HistoryRow row;
        row.id = column_text(query, 0);
        row.started_at = column_text(query, 1);
        row.name = column_text(query, 2);
        row.vendor = column_text(query, 3);
        row.version = column_text(query, 4);
        row.hash = column_text(query, 5);
        row.preset = column_text(query, 6);
        row.filtered = column_int64(query, 7) != 0;
        row.count_pass = column_int64(query, 8);
        row.count_fail = column_int64(query, 9);
        row.count_crashed = column_int64(query, 10);
        row.count_warn = column_int64(query, 11);
        row.count_not_run = column_int64(query, 12);
        row.exit_code = column_int64(query, 13);
        row.profile = column_text(query, 14);
        row.isolation = column_text(query, 15);
        row.cancelled = column_int64(query, 16) != 0;
        row.count_reference = column_int64(query, 17);
        row.count_hung = std::min(column_int64(query, 18), row.count_crashed);
        row.count_crashes = column_int64(query, 19);
        row.stop = listed_stop(column_text(query, 20), column_text(query, 21));
        rows.push_back(std::move(row));
    }
    if (step != SQLITE_DONE) {
        error = failure(query);
        rows.clear();
    }
    return rows;
}

std::optional<StoredRun> HistoryDatabase::load_history_run(std::string_view run_id, std::string& error) {
    error.clear();
    Statement query(connection(),
                    "SELECT r.id, r.started_at, r.plugin_name, b.version, r.work_folder, r.summary, r.document, "
                    "r.document_sha256, b.hash FROM run r "
                    "JOIN build b ON b.id = r.build_id WHERE r.id = ?1");
    query.bind_text(1, run_id);
    const int step = query.step();
    if (step == SQLITE_ROW) {
        return StoredRun{column_text(query, 0), column_text(query, 1), column_text(query, 2), column_text(query, 3),
                         column_text(query, 4), column_text(query, 5), column_text(query, 6),
                         column_text(query, 7), column_text(query, 8)};
    }
    if (step != SQLITE_DONE) error = failure(query);
    return std::nullopt;
}

bool HistoryDatabase::replace_run_document(std::string_view run_id, std::string_view expected, std::string_view text,
                                           std::string& error) {
    sqlite3* db = connection();
    Transaction transaction(db);
    if (!transaction.active()) {
        error = transaction.error();
        return false;
    }
    {
        Statement update(db, "UPDATE run SET document = ?1 WHERE id = ?2 AND document = ?3");
        update.bind_text(1, text);
        update.bind_text(2, run_id);
        update.bind_text(3, expected);
        if (!update.run()) {
            error = failure(update);
            return false;
        }
    }
    if (sqlite3_changes(db) == 0) {
        error = kQueryChangedMeanwhile;
        return false;
    }
    return transaction.commit(error);
}

std::vector<std::string> HistoryDatabase::list_run_ids(std::string& error) {
    error.clear();
    std::vector<std::string> ids;
    Statement query(connection(), "SELECT id FROM run ORDER BY started_at DESC, rowid DESC");
    int step = 0;
    while ((step = query.step()) == SQLITE_ROW) ids.push_back(column_text(query, 0));
    if (step != SQLITE_DONE) {
        error = failure(query);
        ids.clear();
    }
    return ids;
}

std::int64_t HistoryDatabase::plugin_of_run(std::string_view run_id, std::string& error) {
    error.clear();
    Statement query(connection(), "SELECT b.plugin_id FROM run r JOIN build b ON b.id = r.build_id WHERE r.id = ?1");
    query.bind_text(1, run_id);
    const int step = query.step();
    if (step == SQLITE_ROW) return column_int64(query, 0);
    if (step != SQLITE_DONE) error = failure(query);
    return 0;
}

std::vector<HistoryRunRef> HistoryDatabase::runs_of_plugin(const RunRecord& record, std::int64_t& plugin_id,
                                                           std::string& error) {
    error.clear();
    plugin_id = 0;
    PluginMatch match;
    std::int64_t build_id = 0;
    if (!find_plugin_for_build(connection(), match, record, build_id, error)) return {};
    plugin_id = match.plugin_id;
    if (plugin_id < 1) return {};
    Statement query(connection(), kRunsOfPlugin);
    query.bind_int64(1, plugin_id);
    return read_run_refs(query, error);
}

std::vector<HistoryRunRef> HistoryDatabase::runs_of_build_plugin(std::string_view hash, std::int64_t& plugin_id,
                                                                 std::string& error) {
    error.clear();
    plugin_id = 0;
    {
        Statement build(connection(), "SELECT plugin_id FROM build WHERE hash = ?1");
        build.bind_text(1, hash);
        const int step = build.step();
        if (step == SQLITE_DONE) return {};
        if (step != SQLITE_ROW) {
            error = failure(build);
            return {};
        }
        plugin_id = column_int64(build, 0);
    }
    Statement query(connection(), kRunsOfBuild);
    query.bind_text(1, hash);
    return read_run_refs(query, error);
}

bool HistoryDatabase::load_state_snapshot(std::string_view hash, std::string_view class_id,
                                          StoredStateSnapshot& snapshot, std::string& error) {
    snapshot = StoredStateSnapshot{};
    error.clear();
    Statement query(connection(),
                    "SELECT s.kind, s.component, s.controller, s.parameters, s.seed, s.quarnel_version, s.run_id "
                    "FROM state_snapshot s JOIN build b ON b.id = s.build_id WHERE b.hash = ?1 AND s.cid = ?2");
    if (!query.prepared()) {
        error = kSnapshotUnreadable + failure(query);
        return false;
    }
    query.bind_text(1, hash);
    query.bind_text(2, class_id);
    bool saw_default = false;
    bool saw_values = false;
    int step = 0;
    while ((step = query.step()) == SQLITE_ROW) {
        if (column_length(query, 1) > kSnapshotStateLimit || column_length(query, 2) > kSnapshotStateLimit ||
            column_length(query, 3) > kSnapshotDocumentLimit) {
            error = kSnapshotTooLarge;
            return false;
        }
        const std::string kind = column_text(query, 0);
        std::optional<std::string> controller;
        if (!column_is_null(query, 2)) controller = column_bytes(query, 2);
        if (kind == "default") {
            snapshot.default_component = column_bytes(query, 1);
            snapshot.default_controller = std::move(controller);
            saw_default = true;
        } else if (kind == "values") {
            snapshot.values_component = column_bytes(query, 1);
            snapshot.values_controller = std::move(controller);
            snapshot.document = column_text(query, 3);
            snapshot.run_id = column_text(query, 6);
            snapshot.quarnel_version = column_text(query, 5);
            saw_values = true;
        }
    }
    // A step that fails is an error of its own, never "fewer rows".
    if (step != SQLITE_DONE) {
        error = kSnapshotUnreadable + failure(query);
        return false;
    }
    if (!saw_default && !saw_values) return false;
    if (!saw_default || !saw_values) {
        error = kSnapshotIncomplete;
        return false;
    }
    snapshot.class_id = std::string(class_id);
    const std::string document = snapshot.document;
    return read_snapshot_values(document, class_id, snapshot, error);
}

bool HistoryDatabase::delete_history_run(std::string_view run_id, std::string& error) {
    sqlite3* db = connection();
    Transaction transaction(db);
    if (!transaction.active()) {
        error = transaction.error();
        return false;
    }
    {
        Statement remove(db, "DELETE FROM run WHERE id = ?1");
        remove.bind_text(1, run_id);
        if (!remove.run()) {
            error = failure(remove);
            return false;
        }
    }
    if (sqlite3_changes(db) == 0) {
        error = kQueryNotStored;
        return false;
    }
    for (const char* sql : {"DELETE FROM build WHERE id NOT IN (SELECT build_id FROM run)",
                            "DELETE FROM plugin WHERE id NOT IN (SELECT plugin_id FROM build)",
                            "DELETE FROM environment WHERE id NOT IN (SELECT environment_id FROM run)"}) {
        if (!exec_sql(db, sql, error)) return false;
    }
    return transaction.commit(error);
}

}  // namespace quarnel::core
