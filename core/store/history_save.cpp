// Saving one run into the history: plug-in, build, classes, environment, the
// run and its rows, all in one transaction.
#include "core/platform/sha256.h"
#include "core/protocol/identifiers.h"
#include "core/store/history_db.h"
#include "core/store/history_sql.h"
#include "core/words/run_folder.h"

namespace quarnel::core {
namespace {

constexpr const char* kNotStorable = "保存できる形ではない（実行の ID か、ハッシュがない）";
constexpr const char* kNoEnvironmentHash = "環境のハッシュを計算できない";
constexpr const char* kPluginLookup = "プラグインを探せない";
constexpr const char* kPluginInsert = "プラグインを足せない";
constexpr const char* kBuildInsert = "ビルドを足せない";
constexpr const char* kPluginNames = "プラグインの名前を書けない";
constexpr const char* kClassWrite = "クラスを書けない";
constexpr const char* kEnvironmentWrite = "環境を書けない";
constexpr const char* kEnvironmentFind = "環境を探せない";
constexpr const char* kRunWrite = "実行を書けない";
constexpr const char* kRunExists = "実行を書けない（同じ実行の ID が、もうあるのかもしれない）";
constexpr const char* kTestWrite = "テストの結果を書けない";
constexpr const char* kSheetWrite = "シートの ID ごとの判定を書けない";
constexpr const char* kSessionWrite = "実行役の記録を書けない";
constexpr const char* kEvidenceWrite = "証跡を書けない";
constexpr const char* kToolWrite = "外部ツールの記録を書けない";
constexpr const char* kSnapshotShape = "状態の記録の形が、決まりに合わない（クラス ID か、大きさ）";
constexpr const char* kSnapshotDelete = "前の状態の記録を消せない";
constexpr const char* kSnapshotWrite = "状態の記録を書けない";

constexpr const char* kLatestRunOpen =
    "COALESCE((SELECT MAX(r.started_at) FROM run r JOIN build b2 ON b2.id = r.build_id WHERE b2.plugin_id = ";
constexpr const char* kLatestRunClose = "), '')";

std::int64_t flag(bool value) { return value ? 1 : 0; }

void bind_text_or_null(Statement& s, int index, std::string_view text) {
    if (text.empty()) s.bind_null(index);
    else s.bind_text(index, text);
}

bool snapshot_fits(const StateSnapshotSet& set) {
    if (!protocol::is_class_id(set.class_id)) return false;
    if (set.default_component.size() > kSnapshotStateLimit || set.values_component.size() > kSnapshotStateLimit)
        return false;
    if (set.default_controller && set.default_controller->size() > kSnapshotStateLimit) return false;
    if (set.values_controller && set.values_controller->size() > kSnapshotStateLimit) return false;
    return set.document.size() <= kSnapshotDocumentLimit;
}

bool insert_state_snapshot_row(Statement& insert, std::int64_t build_id, const StateSnapshotSet& set,
                               std::string_view kind, const RunRecord& record) {
    const bool values = kind == "values";
    const std::string& component = values ? set.values_component : set.default_component;
    const std::optional<std::string>& controller = values ? set.values_controller : set.default_controller;
    insert.bind_int64(1, build_id);
    insert.bind_text(2, set.class_id);
    insert.bind_text(3, kind);
    insert.bind_blob(4, component);
    if (controller) insert.bind_blob(5, *controller);
    else insert.bind_null(5);
    if (values) insert.bind_text(6, set.document);
    else insert.bind_null(6);
    insert.bind_int64(7, set.seed);
    insert.bind_text(8, record.quarnel_version);
    insert.bind_text(9, record.run_id);
    return insert.run();
}

}  // namespace

bool collect_plugin_candidates(sqlite3* connection, std::string_view sql, std::string_view first,
                               std::optional<std::string_view> second, std::vector<PluginCandidate>& list,
                               std::string& error) {
    Statement query(connection, sql);
    query.bind_text(1, first);
    if (second) query.bind_text(2, *second);
    int step = 0;
    while ((step = query.step()) == SQLITE_ROW) list.push_back({column_int64(query, 0), column_text(query, 1)});
    if (step != SQLITE_DONE) return statement_error(error, query, kPluginLookup);
    return true;
}

bool find_plugin_for_build(sqlite3* connection, PluginMatch& match, const RunRecord& record, std::int64_t& build_id,
                           std::string& error) {
    build_id = 0;
    match = PluginMatch{};
    {
        Statement known(connection, "SELECT id, plugin_id FROM build WHERE hash = ?1");
        known.bind_text(1, record.hash);
        const int step = known.step();
        if (step == SQLITE_ROW) {
            build_id = column_int64(known, 0);
            match.plugin_id = column_int64(known, 1);
            match.linked_by = "build";
            match.link_matches = 1;
            return true;
        }
        if (step != SQLITE_DONE) return statement_error(error, known, kPluginLookup);
    }
    PluginCandidates candidates;
    candidates.has_classes = !record.classes.empty();
    const std::string by_class = std::string("SELECT pc.plugin_id, ") + kLatestRunOpen + "pc.plugin_id" +
                                 kLatestRunClose + " FROM plugin_class pc WHERE pc.cid = ?1";
    const std::string by_name = std::string("SELECT pc.plugin_id, ") + kLatestRunOpen + "pc.plugin_id" +
                                kLatestRunClose + " FROM plugin_class pc WHERE pc.vendor = ?1 AND pc.name = ?2";
    const std::string by_file = std::string("SELECT b.plugin_id, ") + kLatestRunOpen + "b.plugin_id" +
                                kLatestRunClose + " FROM build b WHERE b.file_key = ?1";
    for (const RecordedClass& c : record.classes)
        if (!collect_plugin_candidates(connection, by_class, c.cid, std::nullopt, candidates.by_class_id, error))
            return false;
    for (const RecordedClass& c : record.classes) {
        if (c.vendor.empty() || c.name.empty()) continue;
        if (!collect_plugin_candidates(connection, by_name, c.vendor, c.name, candidates.by_name, error)) return false;
    }
    if (!record.file_key.empty() &&
        !collect_plugin_candidates(connection, by_file, record.file_key, std::nullopt, candidates.by_file_key, error))
        return false;
    match = choose_plugin_match(std::move(candidates));
    return true;
}

bool HistoryDatabase::save_run_to_history(const RunRecord& record, std::string_view document,
                                          std::string_view summary, HistorySaveResult& result, std::string& error,
                                          std::int64_t baseline_plugin_id) {
    result = HistorySaveResult{};
    if (!is_run_id(record.run_id) || record.hash.empty()) {
        error = kNotStorable;
        return false;
    }
    const auto environment_hash = platform::sha256_hex(record.environment_document);
    if (!environment_hash) {
        error = kNoEnvironmentHash;
        return false;
    }
    // A digest the provider could not give leaves the run told by what else
    // the save records of it, as a run saved before digests were kept.
    const std::string document_hash = platform::sha256_hex(document).value_or(std::string());
    sqlite3* db = connection();
    Transaction transaction(db);
    if (!transaction.active()) {
        error = transaction.error();
        return false;
    }

    // A record without its document stores no test, sheet or session rows.
    static const run_model::Document no_lists;
    const run_model::Document& lists = record.document ? *record.document : no_lists;

    PluginMatch match;
    if (!find_plugin_for_build(db, match, record, result.build_id, error)) return false;
    result.plugin_id = match.plugin_id;
    result.linked_by = match.linked_by;
    result.link_matches = match.link_matches;

    if (result.build_id == 0) {
        if (baseline_plugin_id >= 1) {
            // A failing look-up of the baseline only loses the override.
            Statement baseline(db, "SELECT id FROM plugin WHERE id = ?1");
            baseline.bind_int64(1, baseline_plugin_id);
            if (baseline.step() == SQLITE_ROW) {
                result.plugin_id = baseline_plugin_id;
                result.linked_by = "baseline";
                result.link_matches = 1;
            }
        }
        if (result.plugin_id == 0) {
            Statement insert(db, "INSERT INTO plugin (name, vendor, created_at) VALUES (?1, ?2, ?3)");
            insert.bind_text(1, record.name);
            insert.bind_text(2, record.vendor);
            insert.bind_text(3, record.started_at);
            if (!insert.run()) return statement_error(error, insert, kPluginInsert);
            result.plugin_id = sqlite3_last_insert_rowid(db);
            result.new_plugin = true;
        }
        Statement insert(db,
                         "INSERT INTO build (plugin_id, hash, version, format, shape, architecture, signature, "
                         "file_name, file_key, linked_by, link_matches, first_run) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
                         "?7, ?8, ?9, ?10, ?11, ?12)");
        insert.bind_int64(1, result.plugin_id);
        insert.bind_text(2, record.hash);
        insert.bind_text(3, record.version);
        insert.bind_text(4, record.format);
        insert.bind_text(5, record.shape);
        insert.bind_text(6, record.architecture);
        insert.bind_text(7, record.signature);
        insert.bind_text(8, record.file_name);
        insert.bind_text(9, record.file_key);
        insert.bind_text(10, result.linked_by);
        insert.bind_int64(11, result.link_matches);
        insert.bind_text(12, record.started_at);
        if (!insert.run()) return statement_error(error, insert, kBuildInsert);
        result.build_id = sqlite3_last_insert_rowid(db);
        result.new_build = true;
    }

    if (!record.classes.empty()) {
        Statement names(db, "UPDATE plugin SET name = ?1, vendor = ?2 WHERE id = ?3");
        names.bind_text(1, record.name);
        names.bind_text(2, record.vendor);
        names.bind_int64(3, result.plugin_id);
        if (!names.run()) return statement_error(error, names, kPluginNames);
        Statement upsert(db,
                         "INSERT INTO plugin_class (plugin_id, cid, name, vendor, category, first_run, last_run) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6) ON CONFLICT (plugin_id, cid) DO UPDATE SET name = "
                         "excluded.name, vendor = excluded.vendor, category = excluded.category, last_run = "
                         "excluded.last_run");
        for (const RecordedClass& c : record.classes) {
            upsert.bind_int64(1, result.plugin_id);
            upsert.bind_text(2, c.cid);
            upsert.bind_text(3, c.name);
            upsert.bind_text(4, c.vendor);
            upsert.bind_text(5, c.category);
            upsert.bind_text(6, record.started_at);
            if (!upsert.run()) return statement_error(error, upsert, kClassWrite);
        }
    }

    std::int64_t environment_id = 0;
    {
        Statement insert(db,
                         "INSERT INTO environment (hash, os_name, os_version, cpu, total_memory_bytes, is_admin, "
                         "document) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (hash) DO NOTHING");
        insert.bind_text(1, *environment_hash);
        insert.bind_text(2, record.os_name);
        insert.bind_text(3, record.os_version);
        insert.bind_text(4, record.cpu);
        insert.bind_int64(5, record.total_memory_bytes);
        insert.bind_int64(6, flag(record.is_admin));
        insert.bind_text(7, record.environment_document);
        if (!insert.run()) return statement_error(error, insert, kEnvironmentWrite);
        Statement find(db, "SELECT id FROM environment WHERE hash = ?1");
        find.bind_text(1, *environment_hash);
        if (find.step() != SQLITE_ROW) return statement_error(error, find, kEnvironmentFind);
        environment_id = column_int64(find, 0);
    }

    {
        Statement run(db,
                      "INSERT INTO run (id, build_id, environment_id, started_at, duration_ms, preset, filtered, "
                      "seed, quarnel_version, result_schema, exit_code, containment, observation, conditions, "
                      "count_pass, count_fail, count_crashed, count_warn, count_not_run, work_folder, summary, "
                      "document, document_sha256, plugin_name, plugin_vendor) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                      "?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?24, "
                      // The run keeps the names it is listed under now: a later
                      // plug-in that shares a class id renames the plug-in, never
                      // a run stored before it.
                      "(SELECT name FROM plugin WHERE id = ?23), (SELECT vendor FROM plugin WHERE id = ?23))");
        if (!run.prepared()) return statement_error(error, run, kRunWrite);
        run.bind_text(1, record.run_id);
        run.bind_int64(2, result.build_id);
        run.bind_int64(3, environment_id);
        run.bind_text(4, record.started_at);
        run.bind_int64(5, record.duration_ms);
        run.bind_text(6, record.preset);
        run.bind_int64(7, flag(record.filtered));
        run.bind_int64(8, record.seed);
        run.bind_text(9, record.quarnel_version);
        run.bind_text(10, record.result_schema);
        run.bind_int64(11, record.exit_code);
        run.bind_text(12, record.containment);
        run.bind_text(13, record.observation);
        run.bind_text(14, record.conditions);
        run.bind_int64(15, record.count_pass);
        run.bind_int64(16, record.count_fail);
        run.bind_int64(17, record.count_crashed);
        run.bind_int64(18, record.count_warn);
        run.bind_int64(19, record.count_not_run);
        run.bind_text(20, record.work_folder);
        // The run's two long texts are bound as they are: copying megabytes
        // once more was a good part of a save.
        run.bind_kept_text(21, summary);
        run.bind_kept_text(22, document);
        run.bind_int64(23, result.plugin_id);
        run.bind_text(24, document_hash);
        if (!run.run()) {
            // Only a key already taken is an id that exists; any other refusal
            // (a trigger, a check) is said as the database gave it.
            const int code = sqlite3_extended_errcode(db);
            return statement_error(error, run,
                                   code == SQLITE_CONSTRAINT_PRIMARYKEY || code == SQLITE_CONSTRAINT_UNIQUE ? kRunExists
                                                                                                            : kRunWrite);
        }
    }

    {
        Statement insert(db,
                         "INSERT INTO test_result (run_id, ordinal, test, class, class_name, grp, sheet_ids, "
                         "verdict, code, message, reference, session, measurements, timings, stop) VALUES (?1, ?2, "
                         "?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
        std::int64_t ordinal = 0;
        for (const run_model::Test& t : lists.tests) {
            const RecordedTest rows = recorded_test(t);
            insert.bind_text(1, record.run_id);
            insert.bind_int64(2, ordinal++);
            insert.bind_text(3, t.test);
            insert.bind_text(4, t.class_id);
            insert.bind_text(5, t.class_name);
            insert.bind_text(6, t.group);
            insert.bind_text(7, rows.sheet_ids);
            insert.bind_text(8, t.verdict);
            insert.bind_text(9, t.code);
            insert.bind_text(10, t.message);
            insert.bind_int64(11, flag(t.reference));
            if (t.session < 1) insert.bind_null(12);
            else insert.bind_int64(12, t.session);
            insert.bind_kept_text(13, rows.measurements);
            insert.bind_kept_text(14, rows.timings);
            bind_text_or_null(insert, 15, rows.stop);
            if (!insert.run()) return statement_error(error, insert, kTestWrite);
        }
    }

    {
        Statement insert(db,
                         "INSERT INTO sheet_result (run_id, sheet_id, verdict, code, message, origin) VALUES (?1, "
                         "?2, ?3, ?4, ?5, ?6)");
        for (const run_model::SheetResult& r : lists.results) {
            if (r.sheet_id.empty()) continue;
            insert.bind_text(1, record.run_id);
            insert.bind_text(2, r.sheet_id);
            insert.bind_text(3, r.verdict);
            insert.bind_text(4, r.code);
            insert.bind_text(5, r.message);
            insert.bind_text(6, recorded_sheet_result(r).origin);
            if (!insert.run()) return statement_error(error, insert, kSheetWrite);
        }
    }

    {
        Statement insert(db,
                         "INSERT INTO session (run_id, number, tests, outcome, outcome_code, processes_created, "
                         "processes_left, all_exited, duration_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
        for (const run_model::Session& s : lists.sessions) {
            insert.bind_text(1, record.run_id);
            insert.bind_int64(2, s.number);
            insert.bind_text(3, recorded_session(s).tests);
            insert.bind_text(4, s.outcome);
            insert.bind_text(5, s.outcome_code);
            insert.bind_int64(6, s.processes_created);
            insert.bind_int64(7, s.processes_left);
            insert.bind_int64(8, flag(s.all_exited));
            insert.bind_int64(9, s.duration_ms);
            if (!insert.run()) return statement_error(error, insert, kSessionWrite);
        }
    }

    {
        Statement insert(db,
                         "INSERT OR IGNORE INTO evidence (run_id, test, class, kind, file, bytes, sha256, hazardous) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        for (const RecordedEvidence& e : record.evidence) {
            insert.bind_text(1, record.run_id);
            insert.bind_text(2, e.test);
            insert.bind_text(3, e.class_id);
            insert.bind_text(4, e.kind);
            insert.bind_text(5, e.file);
            if (e.bytes) insert.bind_int64(6, *e.bytes);
            else insert.bind_null(6);
            bind_text_or_null(insert, 7, e.sha256);
            insert.bind_int64(8, flag(e.hazardous));
            if (!insert.run()) return statement_error(error, insert, kEvidenceWrite);
        }
    }

    if (!record.external_tools.empty()) {
        Statement insert(db,
                         "INSERT INTO external_tool_run (run_id, number, test, tool, version, file_name, bytes, "
                         "sha256, arguments, launched, exit_code, stop, log_file, log_sha256, app_container) VALUES "
                         "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
        std::int64_t number = 1;
        for (const RecordedToolRun& t : record.external_tools) {
            insert.bind_text(1, record.run_id);
            insert.bind_int64(2, number++);
            insert.bind_text(3, t.test);
            insert.bind_text(4, t.tool);
            bind_text_or_null(insert, 5, t.version);
            insert.bind_text(6, t.file_name);
            insert.bind_int64(7, t.bytes);
            bind_text_or_null(insert, 8, t.sha256);
            insert.bind_text(9, t.arguments);
            insert.bind_int64(10, flag(t.launched));
            if (t.exit_code) insert.bind_int64(11, *t.exit_code);
            else insert.bind_null(11);
            insert.bind_text(12, t.stop);
            bind_text_or_null(insert, 13, t.log_file);
            bind_text_or_null(insert, 14, t.log_sha256);
            insert.bind_int64(15, flag(t.app_container));
            if (!insert.run()) return statement_error(error, insert, kToolWrite);
        }
    }

    if (!record.state_snapshots.empty()) {
        Statement remove(db, "DELETE FROM state_snapshot WHERE build_id = ?1 AND cid = ?2");
        Statement insert(db,
                         "INSERT INTO state_snapshot (build_id, cid, kind, component, controller, parameters, seed, "
                         "quarnel_version, run_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
        if (!remove.prepared()) return statement_error(error, remove, kSnapshotDelete);
        if (!insert.prepared()) return statement_error(error, insert, kSnapshotWrite);
        for (const StateSnapshotSet& set : record.state_snapshots) {
            if (!snapshot_fits(set)) {
                error = kSnapshotShape;
                return false;
            }
            remove.bind_int64(1, result.build_id);
            remove.bind_text(2, set.class_id);
            if (!remove.run()) return statement_error(error, remove, kSnapshotDelete);
            if (!insert_state_snapshot_row(insert, result.build_id, set, "default", record) ||
                !insert_state_snapshot_row(insert, result.build_id, set, "values", record))
                return statement_error(error, insert, kSnapshotWrite);
        }
    }

    return transaction.commit(error);
}

}  // namespace quarnel::core
