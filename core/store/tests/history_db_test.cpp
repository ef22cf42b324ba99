#include "core/store/history_db.h"

#include <functional>

#include "core/platform/containment.h"
#include "core/platform/sha256.h"
#include "core/store/history_listing.h"
#include "core/store/history_sql.h"
#include "core/store/tests/store_fixture.h"

namespace quarnel::core {
namespace {

using testing::FixtureRun;

std::int64_t count(HistoryDatabase& db, const std::string& sql) {
    Statement s(db.connection(), sql);
    return s.step() == SQLITE_ROW ? column_int64(s, 0) : -1;
}

std::int64_t count(const std::string& path, const std::string& sql) {
    sqlite3* c = nullptr;
    sqlite3_open_v2(path.c_str(), &c, SQLITE_OPEN_READONLY, nullptr);
    std::int64_t n = -1;
    {
        Statement s(c, sql);
        if (s.step() == SQLITE_ROW) n = column_int64(s, 0);
    }
    sqlite3_close(c);
    return n;
}

// A database file at an older schema version, made by running the first
// migration scripts by hand, with one row in its plug-in table.
void make_old_database(const std::string& path, int version, const std::string& extra = "") {
    sqlite3* c = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &c, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    std::string error;
    for (const Migration& m : history_migrations())
        if (m.version <= version) {
            ASSERT_TRUE(exec_sql(c, m.script, error)) << error;
        }
    ASSERT_TRUE(exec_sql(c,
                         "INSERT INTO plugin (name, vendor, created_at) VALUES ('Old', 'V', 't'); PRAGMA user_version = " +
                             std::to_string(version) + ";" + extra,
                         error))
        << error;
    sqlite3_close(c);
}

std::unique_ptr<HistoryDatabase> open_at(const std::string& data, HistoryOpenMode mode = HistoryOpenMode::create) {
    HistoryError error;
    auto db = open_default_history_db(data, mode, error);
    EXPECT_TRUE(db) << error.code << " " << error.message;
    return db;
}

RunRecord record_of(const FixtureRun& f) {
    RunRecord r;
    std::string error;
    EXPECT_TRUE(import_run_result(testing::fixture_text(f), r, error)) << error;
    return r;
}

bool save(HistoryDatabase& db, const FixtureRun& f, HistorySaveResult* result = nullptr, std::int64_t baseline = 0,
          std::string* error_out = nullptr) {
    RunRecord r = record_of(f);
    HistorySaveResult local;
    std::string error;
    const bool ok = db.save_run_to_history(r, testing::fixture_text(f), "summary of " + f.run_id,
                                           result ? *result : local, error, baseline);
    if (error_out) *error_out = error;
    return ok;
}

TEST(HistoryOpen, CreatesAndRefuses) {
    const std::string root = testing::scratch_folder("");
    HistoryError error;
    EXPECT_FALSE(open_default_history_db(root + "\\a\\b", HistoryOpenMode::existing_only, error));
    EXPECT_EQ(error.code, "missing");
    EXPECT_EQ(error.message, "データベースが、まだない: " + platform::absolute_path(root + "\\a\\b") + "\\quarnel.db");
    EXPECT_EQ(platform::path_kind(root + "\\a"), platform::PathKind::missing);

    auto db = open_at(root + "\\a\\b");
    ASSERT_TRUE(db);
    EXPECT_EQ(db->schema_version(), 5);
    EXPECT_EQ(count(*db, "SELECT count(*) FROM sqlite_master WHERE type = 'table'"), 11);
    EXPECT_EQ(count(*db, "PRAGMA foreign_keys"), 1);
    db.reset();
    EXPECT_EQ(platform::path_kind(root + "\\a\\b\\quarnel.db.bak-v0"), platform::PathKind::missing);

    {
        testing::ScopedVariable d("QUARNEL_DATA_DIR", nullptr);
        testing::ScopedVariable l("LOCALAPPDATA", nullptr);
        EXPECT_FALSE(open_default_history_db("", HistoryOpenMode::create, error));
        EXPECT_EQ(error.code, "no_location");
        EXPECT_EQ(error.message, "データの場所が決められない（LOCALAPPDATA が分からない）");
    }
}

TEST(HistoryOpen, ForeignAndNewerFilesStayUntouched) {
    const std::string root = testing::scratch_folder("");
    std::string error;
    struct Case {
        std::string name;
        std::string code;
        std::string message;
    } cases[] = {{"foreign", "corrupt", "データベースとして読めない（書き換えていない）: "},
                 {"newer", "too_new",
                  "新しい版の Quarnel が作ったデータベース（版 6。この Quarnel が分かるのは、版 5 まで）。書き換えていない"}};
    for (const Case& c : cases) {
        const std::string data = root + "\\" + c.name;
        const std::string path = data + "\\quarnel.db";
        ASSERT_TRUE(platform::create_directories(data, error));
        if (c.name == "foreign") {
            ASSERT_TRUE(platform::write_file(path, std::string_view("this is not a database, only text\n"), error));
        } else {
            make_old_database(path, 5, "PRAGMA user_version = 6;");
        }
        const std::string before = testing::read_all(path);
        HistoryError open_error;
        EXPECT_FALSE(open_default_history_db(data, HistoryOpenMode::create, open_error));
        EXPECT_EQ(open_error.code, c.code);
        EXPECT_EQ(open_error.message.substr(0, c.message.size()), c.message);
        EXPECT_EQ(testing::read_all(path), before);
        const auto listing = platform::list_directory(data);
        ASSERT_TRUE(listing);
        EXPECT_EQ(listing->size(), 1u);  // no backup, no journal
    }
}

// Each refusal of opening names its cause, the file and, where the user can
// do something, what: a folder in the file's place, a lock another program
// keeps, a file that is no database. SQLite's English never stands alone.
TEST(HistoryOpen, RefusalsNameTheirCauseAndTheFile) {
    const std::string root = testing::scratch_folder("");
    std::string error;
    const std::string folder_data = root + "\\folder";
    ASSERT_TRUE(platform::create_directories(folder_data + "\\quarnel.db", error)) << error;
    const std::string folder_db = platform::absolute_path(folder_data + "\\quarnel.db");
    HistoryError open_error;
    for (const HistoryOpenMode mode : {HistoryOpenMode::create, HistoryOpenMode::existing_only}) {
        EXPECT_FALSE(open_default_history_db(folder_data, mode, open_error));
        EXPECT_EQ(open_error.code, "cannot_open");
        EXPECT_EQ(open_error.message, "データベースを開けない: データベースのファイルの場所に、フォルダーがある（" + folder_db +
                                          "）。そのフォルダーを別の名前に変えるか移すか、--data-dir で別のデータの場所を"
                                          "指定してください");
    }

    // Another program's exclusive lock: no reader gets in, and the file is
    // only busy, not damaged.
    const std::string locked = root + "\\locked";
    ASSERT_TRUE(open_at(locked));
    const std::string path = history_db_path(locked);
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &holder, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_TRUE(exec_sql(holder, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; "
                                 "INSERT INTO plugin (name, vendor, created_at) VALUES ('held', '', '')",
                         error))
        << error;
    EXPECT_FALSE(open_default_history_db(locked, HistoryOpenMode::existing_only, open_error));
    exec_sql(holder, "ROLLBACK", error);
    sqlite3_close(holder);
    EXPECT_EQ(open_error.code, "locked");
    EXPECT_EQ(open_error.message,
              "データベースを読めない（書き換えていない）: ほかのプロセスが使っていて、ロックされている（SQLite: database is "
              "locked）。ファイル: " + path +
                  "。ほかのプログラム（別の Quarnel か、データベースを開く道具）がロックしたまま使っています。そのプログラムを"
                  "終えてから、やり直してください");
    EXPECT_TRUE(open_at(locked, HistoryOpenMode::existing_only)) << "the lock gone, the history opens";

    // A device as the data folder: the bracket that names it is closed
    // before the reason.
    const std::string device_db = history_db_path("NUL");
    const std::string device = device_db.substr(0, device_db.size() - std::string("\\quarnel.db").size());
    EXPECT_FALSE(open_default_history_db("NUL", HistoryOpenMode::create, open_error));
    EXPECT_EQ(open_error.code, "not_a_folder");
    EXPECT_EQ(open_error.message, "データのフォルダーを使えない（" + device + "）: フォルダーではない（デバイス・パイプ）");

    const std::string foreign = root + "\\foreign";
    ASSERT_TRUE(platform::create_directories(foreign, error));
    ASSERT_TRUE(platform::write_file(foreign + "\\quarnel.db", std::string_view("this is not a database, only text\n"), error));
    EXPECT_FALSE(open_default_history_db(foreign, HistoryOpenMode::existing_only, open_error));
    EXPECT_EQ(open_error.message, "データベースとして読めない（書き換えていない）: データベースが壊れている（SQLite: file is "
                                  "not a database）。ファイル: " + history_db_path(foreign));
}

// A file of no bytes is a new database only where no run was ever saved: a
// first save killed on the way leaves its run's folder without a document
// (only the piece of it), and a run that was not saved says so in its own.
// Beside run folders that hold saved runs' documents (or documents that
// cannot say they were not saved) it is a history that was lost, refused as
// damaged and left as it is.
TEST(HistoryOpen, AnEmptyFileIsALostHistoryOnlyBesideSavedRuns) {
    const std::string root = testing::scratch_folder("");
    const std::string saved = R"({"schema":"quarnel.run/1","run":{"saved":true}})";
    const std::string unsaved = R"({"schema":"quarnel.run/1","run":{"saved":false,"save_error":"x"}})";
    struct Folder {
        const char* name;
        std::string file;  // run.json, or another file when `piece`
        bool piece = false;
    };
    struct Case {
        const char* name;
        std::vector<Folder> folders;
        std::size_t refused;  // the number named, 0 when it opens
    } cases[] = {
        {"alone", {}, 0},
        {"no-run-ids", {{"runs\\notes", saved}, {"runs\\20240101-000000-00000G", saved}}, 0},
        {"killed-first-save", {{"runs\\20240101-000000-000001", saved, true}, {"runs\\20240102-000000-000002", ""}}, 0},
        {"unsaved-runs", {{"runs\\20240101-000000-000001", unsaved}, {"runs\\20240102-000000-000002", ""}}, 0},
        {"saved-runs",
         {{"runs\\20240101-000000-000001", saved}, {"runs\\20240102-000000-000002", unsaved},
          {"runs\\20240103-000000-000003", "{not json"}, {"runs\\notes", saved}},
         2},
    };
    for (const Case& c : cases) {
        const std::string data = root + "\\" + c.name;
        const std::string path = data + "\\quarnel.db";
        std::string error;
        ASSERT_TRUE(platform::create_directories(data, error));
        for (const Folder& f : c.folders) {
            const std::string folder = data + "\\" + f.name;
            ASSERT_TRUE(platform::create_directories(folder, error));
            if (!f.file.empty()) {
                ASSERT_TRUE(platform::write_file(folder + (f.piece ? "\\run.json.tmp-0123abcd" : "\\run.json"), f.file, error));
            }
        }
        ASSERT_TRUE(platform::write_file(path, std::string_view(), error));
        for (HistoryOpenMode mode : {HistoryOpenMode::existing_only, HistoryOpenMode::create}) {
            HistoryError open_error;
            auto db = open_default_history_db(data, mode, open_error);
            EXPECT_EQ(!db, c.refused > 0) << c.name << " " << open_error.message;
            if (c.refused == 0) {
                EXPECT_EQ(db->schema_version(), 5) << c.name;
                continue;
            }
            EXPECT_EQ(open_error.code, "corrupt");
            EXPECT_EQ(open_error.message,
                      "データベースとして読めない（書き換えていない）: ファイルが空（0 バイト）なのに、runs に保存した実行のフォルダーが " +
                          std::to_string(c.refused) + " 個ある（前の履歴が消えたのかもしれない）: " +
                          platform::absolute_path(path));
            EXPECT_EQ(testing::read_all(path), "");
            EXPECT_EQ(platform::list_directory(data)->size(), 2u) << "nothing beside the file";
        }
    }
}

// A new history comes into being whole or not at all: a creation that fails
// on the way leaves no file that could pass for an empty history, nor its
// piece; the pieces that killed creations left are removed by the next one,
// but not one that a creation under way holds open.
TEST(HistoryOpen, ANewHistoryComesIntoBeingWholeOrNotAtAll) {
    const std::string data = testing::scratch_folder("");
    const std::string path = data + "\\quarnel.db";
    std::vector<Migration> failing = history_migrations();
    failing.push_back({6, "CREATE TABLE run (x);"});
    HistoryError error;
    EXPECT_FALSE(open_history_db(path, HistoryOpenMode::create, failing, error));
    EXPECT_EQ(error.code, "migration_failed");
    EXPECT_EQ(platform::list_directory(data)->size(), 0u) << "nothing stays of the failed creation";

    std::string text;
    for (const char* left : {"quarnel.db.tmp-0000aaaa", "quarnel.db.tmp-0000aaaa-journal", "quarnel.db.tmp-0000bbbb-journal",
                             "quarnel.db.tmp-0000cccc", "quarnel.db.tmp-0000cccc-journal", "quarnel.db.notes"})
        ASSERT_TRUE(platform::write_file(data + "\\" + left, std::string_view("x"), text));
    auto held = platform::hold_file(data + "\\quarnel.db.tmp-0000cccc", text);
    ASSERT_TRUE(held);
    auto db = open_at(data);
    ASSERT_TRUE(db);
    EXPECT_EQ(db->schema_version(), 5);
    EXPECT_EQ(count(*db, "SELECT count(*) FROM sqlite_master WHERE type = 'table'"), 11);
    // Its piece was written without a sync of its steps; the history itself
    // keeps the journal every save is made with, and reads whole.
    EXPECT_EQ(count(*db, "SELECT journal_mode = 'delete' FROM pragma_journal_mode"), 1);
    EXPECT_EQ(count(*db, "SELECT integrity_check = 'ok' FROM pragma_integrity_check"), 1);
    db.reset();
    held.reset();
    std::vector<std::string> names;
    const auto listing = platform::list_directory(data);
    ASSERT_TRUE(listing);
    for (const platform::DirectoryEntry& e : *listing) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"quarnel.db", "quarnel.db.notes", "quarnel.db.tmp-0000cccc",
                                               "quarnel.db.tmp-0000cccc-journal"}));
}

// An older history that cannot be written is said to be read-only, before
// any backup is left beside it, and it stays as it was.
TEST(HistoryOpen, AnOlderHistoryThatCannotBeWrittenIsSaidToBeReadOnly) {
    const std::string data = testing::scratch_folder("");
    const std::string path = data + "\\quarnel.db";
    make_old_database(path, 3);
    const std::string before = testing::read_all(path);
    sqlite3* c = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &c, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    HistoryError error;
    EXPECT_FALSE(migrate_history_db(c, path, true, 3, history_migrations(), error));
    sqlite3_close(c);
    EXPECT_EQ(error.code, "migration_failed");
    EXPECT_EQ(error.message,
              "古い版（版 3）の履歴を、この Quarnel の版に移せない: データベースのファイルが読み取り専用（書き換えていない）。古い版"
              "（版 3）のままでは、この Quarnel は読めない。フォルダーごと書ける場所に写して、--data-dir でその場所を指定してください");
    EXPECT_EQ(platform::path_kind(path + ".bak-v3"), platform::PathKind::missing);
    EXPECT_EQ(testing::read_all(path), before);
}

// The check before a run writes nothing; a journal that cannot be made (a
// folder in its place) is a history a save could not write.
TEST(HistoryOpen, WritableCheckWritesNothing) {
    const std::string data = testing::scratch_folder("");
    auto db = open_at(data);
    ASSERT_TRUE(db);
    FixtureRun f;
    ASSERT_TRUE(save(*db, f));
    const std::string path = data + "\\quarnel.db";
    const std::string before = testing::read_all(path);
    std::string error;
    EXPECT_TRUE(db->check_writable(error)) << error;
    EXPECT_EQ(count(*db, "SELECT count(*) FROM run"), 1);
    db.reset();
    EXPECT_EQ(testing::read_all(path), before);
    EXPECT_EQ(platform::path_kind(path + "-journal"), platform::PathKind::missing);

    ASSERT_TRUE(platform::create_directories(path + "-journal", error));
    HistoryError open_error;
    db = open_default_history_db(data, HistoryOpenMode::create, open_error);
    error.clear();
    EXPECT_FALSE(db && db->check_writable(error));
    EXPECT_FALSE(error.empty() && open_error.message.empty());
}

TEST(HistoryOpen, MigrationsKeepBackupsAtTheOldVersion) {
    const std::string root = testing::scratch_folder("");
    std::string error;
    for (int version : {0, 1, 2, 3, 4}) {
        const std::string data = root + "\\v" + std::to_string(version);
        ASSERT_TRUE(platform::create_directories(data, error));
        const std::string path = data + "\\quarnel.db";
        if (version == 0) {
            ASSERT_TRUE(platform::write_file(path, std::string_view(), error));
        } else {
            make_old_database(path, version);
            // An older backup of the same name is replaced.
            ASSERT_TRUE(platform::write_file(path + ".bak-v" + std::to_string(version), std::string_view("old"), error));
        }
        auto db = open_at(data);
        ASSERT_TRUE(db);
        EXPECT_EQ(db->schema_version(), 5);
        EXPECT_EQ(count(*db, "SELECT count(*) FROM sqlite_master WHERE type = 'table'"), 11);
        db.reset();
        const std::string backup = path + ".bak-v" + std::to_string(version);
        if (version == 0) {
            EXPECT_EQ(platform::path_kind(backup), platform::PathKind::missing);
            continue;
        }
        EXPECT_EQ(count(backup, "PRAGMA user_version"), version);
        EXPECT_EQ(count(backup, "SELECT count(*) FROM plugin WHERE name = 'Old'"), 1);
        EXPECT_EQ(count(path, "SELECT count(*) FROM plugin WHERE name = 'Old'"), 1);
    }
}

TEST(HistoryOpen, FailedStepKeepsVersionAndBackup) {
    const std::string data = testing::scratch_folder("");
    const std::string path = data + "\\quarnel.db";
    make_old_database(path, 1, "CREATE TABLE state_snapshot (x);");
    HistoryError error;
    EXPECT_FALSE(open_default_history_db(data, HistoryOpenMode::create, error));
    EXPECT_EQ(error.code, "migration_failed");
    EXPECT_EQ(error.message.rfind("版 2 への移行に失敗した（元のままにしてある）: ", 0), 0u) << error.message;
    EXPECT_NE(error.message.find("state_snapshot"), std::string::npos);
    EXPECT_EQ(count(path, "PRAGMA user_version"), 1);
    EXPECT_EQ(count(path + ".bak-v1", "PRAGMA user_version"), 1);
    // A step that another program applied meanwhile is skipped, never run twice.
    const std::string data2 = testing::scratch_folder("raced");
    make_old_database(data2 + "\\quarnel.db", 2);
    sqlite3* c = nullptr;
    sqlite3_open_v2((data2 + "\\quarnel.db").c_str(), &c, SQLITE_OPEN_READWRITE, nullptr);
    std::vector<Migration> table = history_migrations();
    HistoryError e2;
    EXPECT_TRUE(migrate_history_db(c, data2 + "\\quarnel.db", false, 1, table, e2)) << e2.message;
    int version = 0;
    std::string text;
    EXPECT_TRUE(read_user_version(c, version, text));
    EXPECT_EQ(version, 5);
    sqlite3_close(c);
}

TEST(HistorySave, TiesBuildsToPlugins) {
    auto db = open_at(testing::scratch_folder(""));
    ASSERT_TRUE(db);
    FixtureRun a;
    HistorySaveResult r;
    ASSERT_TRUE(save(*db, a, &r));
    EXPECT_TRUE(r.new_plugin);
    EXPECT_TRUE(r.new_build);
    EXPECT_EQ(r.linked_by, "new");
    EXPECT_EQ(r.link_matches, 0);

    FixtureRun same = a;
    same.run_id = "20240102-030406-000001";
    ASSERT_TRUE(save(*db, same, &r));
    EXPECT_EQ(r.linked_by, "build");
    EXPECT_FALSE(r.new_plugin || r.new_build);

    FixtureRun rebuilt = a;
    rebuilt.run_id = "20240103-000000-000002";
    rebuilt.hash = std::string(64, 'c');
    ASSERT_TRUE(save(*db, rebuilt, &r));
    EXPECT_EQ(r.linked_by, "class_id");
    EXPECT_TRUE(r.new_build && !r.new_plugin);
    const std::int64_t gain = r.plugin_id;

    FixtureRun renamed_class = a;
    renamed_class.run_id = "20240104-000000-000003";
    renamed_class.hash = std::string(64, 'd');
    renamed_class.classes = {{"22222222222222222222222222222222", "Gain", ""}};
    ASSERT_TRUE(save(*db, renamed_class, &r));
    EXPECT_EQ(r.linked_by, "name");
    EXPECT_EQ(r.plugin_id, gain);

    FixtureRun unrelated = a;
    unrelated.run_id = "20240105-000000-000004";
    unrelated.hash = std::string(64, 'e');
    unrelated.classes = {{"33333333333333333333333333333333", "Other", "X"}};
    unrelated.started_at = "2024-01-05T00:00:00";
    ASSERT_TRUE(save(*db, unrelated, &r));
    EXPECT_EQ(r.linked_by, "new");  // classes present: the file key is never used
    const std::int64_t other = r.plugin_id;

    FixtureRun classless = a;
    classless.run_id = "20240106-000000-000005";
    classless.hash = std::string(64, 'f');
    classless.classes = {};
    ASSERT_TRUE(save(*db, classless, &r));
    EXPECT_EQ(r.linked_by, "file_name");
    EXPECT_EQ(r.link_matches, 2);
    EXPECT_EQ(r.plugin_id, other);  // the one run most recently

    FixtureRun baseline = a;
    baseline.run_id = "20240107-000000-000006";
    baseline.hash = std::string(64, '1');
    ASSERT_TRUE(save(*db, baseline, &r, other));
    EXPECT_EQ(r.linked_by, "baseline");
    EXPECT_EQ(r.plugin_id, other);
    baseline.run_id = "20240107-000000-000007";
    baseline.hash = std::string(64, '2');
    ASSERT_TRUE(save(*db, baseline, &r, 999));
    EXPECT_EQ(r.linked_by, "class_id");  // a baseline without a row is ignored
}

TEST(HistorySave, RowsAndRefusals) {
    auto db = open_at(testing::scratch_folder(""));
    ASSERT_TRUE(db);
    FixtureRun f;
    ASSERT_TRUE(save(*db, f));
    EXPECT_EQ(count(*db, "SELECT count(*) FROM test_result WHERE session IS NULL AND stop IS NULL"), 1);
    EXPECT_EQ(count(*db, "SELECT count(*) FROM evidence"), 1);  // the same file twice: one row
    EXPECT_EQ(count(*db, "SELECT count(*) FROM sheet_result"), 2);
    EXPECT_EQ(count(*db, "SELECT count_pass * 10 + count_fail FROM run"), 11);
    const std::string env_hash = *platform::sha256_hex(record_of(f).environment_document);
    EXPECT_EQ(count(*db, "SELECT count(*) FROM environment WHERE hash = '" + env_hash + "'"), 1);

    std::string error;
    EXPECT_FALSE(save(*db, f, nullptr, 0, &error));
    EXPECT_EQ(error.rfind("実行を書けない（同じ実行の ID が、もうあるのかもしれない）: ", 0), 0u) << error;
    EXPECT_EQ(count(*db, "SELECT count(*) FROM run"), 1);
    EXPECT_EQ(count(*db, "SELECT count(*) FROM test_result"), 2);
    // A trigger that refuses the row is said with the database's own words,
    // never guessed as an id that exists.
    ASSERT_TRUE(exec_sql(db->connection(),
                         "CREATE TRIGGER refuses BEFORE INSERT ON run BEGIN SELECT RAISE(ABORT, 'no runs today'); END",
                         error));
    FixtureRun fresh;
    fresh.run_id = "20240108-000000-000008";
    EXPECT_FALSE(save(*db, fresh, nullptr, 0, &error));
    EXPECT_EQ(error, "実行を書けない: データベースのトリガーが、書くのを止めた（SQLite: no runs today）");
    ASSERT_TRUE(exec_sql(db->connection(), "DROP TRIGGER refuses", error));

    RunRecord bad = record_of(f);
    bad.run_id = "x";
    HistorySaveResult r;
    EXPECT_FALSE(db->save_run_to_history(bad, "{}", "", r, error));
    EXPECT_EQ(error, "保存できる形ではない（実行の ID か、ハッシュがない）");
}

// A save that SQLite refuses says why in words of ours, SQLite's own text after it.
TEST(HistorySave, RefusalsNameSQLitesCause) {
    struct Case {
        const char* what;
        std::function<void(HistoryDatabase&, const std::string&)> arrange;
        std::string cause;
    };
    sqlite3* holder = nullptr;
    const Case cases[] = {
        {"full disk",
         [](HistoryDatabase& db, const std::string&) {
             std::string error;
             // No page beyond those the file has: what a full disk gives.
             ASSERT_TRUE(exec_sql(db.connection(), "PRAGMA max_page_count = " +
                                                      std::to_string(count(db, "PRAGMA page_count")),
                                  error))
                 << error;
         },
         "ディスクがいっぱい（SQLite: database or disk is full）"},
        {"read-only",
         [](HistoryDatabase& db, const std::string&) {
             std::string error;
             ASSERT_TRUE(exec_sql(db.connection(), "PRAGMA query_only = ON", error)) << error;
         },
         "読み取り専用で、書けない（ファイルかフォルダーに、書く権限がない）（SQLite: attempt to write a readonly database）"},
        {"locked by another process",
         [&holder](HistoryDatabase& db, const std::string& path) {
             ASSERT_EQ(sqlite3_open_v2(path.c_str(), &holder, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
             std::string error;
             ASSERT_TRUE(exec_sql(holder, "BEGIN IMMEDIATE", error)) << error;
             sqlite3_busy_timeout(db.connection(), 0);
         },
         "ほかのプロセスが使っていて、ロックされている（SQLite: database is locked）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string data = testing::scratch_folder(std::string("cause-") + std::to_string(&c - cases));
        auto db = open_at(data);
        ASSERT_TRUE(db);
        c.arrange(*db, history_db_path(data));
        FixtureRun f;
        std::string error;
        // A summary larger than a page: the save needs pages of its own.
        RunRecord record = record_of(f);
        HistorySaveResult result;
        EXPECT_FALSE(db->save_run_to_history(record, testing::fixture_text(f), std::string(100000, 's'), result, error));
        EXPECT_NE(error.find(c.cause), std::string::npos) << error;
        EXPECT_EQ(error.find("もうあるのかもしれない"), std::string::npos) << error;
        if (holder) {
            sqlite3_close(holder);
            holder = nullptr;
        }
    }
}

TEST(HistorySave, StateSnapshotsBelongToTheBuild) {
    auto db = open_at(testing::scratch_folder(""));
    ASSERT_TRUE(db);
    const std::string a = "0123456789ABCDEF0123456789ABCDEF", b = "11111111111111111111111111111111";
    auto doc = [](const std::string& cls, int seed) {
        return R"({"schema":"quarnel.snapshot/1","class":")" + cls + R"(","seed":)" + std::to_string(seed) +
               R"(,"truncated":false,"parameters":[]})";
    };
    auto set = [&](const std::string& cls, int seed, bool controller) {
        StateSnapshotSet s;
        s.class_id = cls;
        s.default_component = std::string("\0def", 4);
        s.values_component = "";
        if (controller) s.values_controller = "";
        s.document = doc(cls, seed);
        s.seed = seed;
        return s;
    };
    FixtureRun f;
    RunRecord r = record_of(f);
    r.state_snapshots = {set(a, 1, false), set(b, 2, true)};
    HistorySaveResult result;
    std::string error;
    ASSERT_TRUE(db->save_run_to_history(r, "{}", "", result, error)) << error;
    EXPECT_EQ(count(*db, "SELECT count(*) FROM state_snapshot WHERE controller IS NULL"), 3);
    EXPECT_EQ(count(*db, "SELECT count(*) FROM state_snapshot WHERE length(component) = 0 AND component IS NOT NULL"), 2);

    StoredStateSnapshot s;
    ASSERT_TRUE(db->load_state_snapshot(f.hash, b, s, error)) << error;
    EXPECT_EQ(s.class_id, b);
    EXPECT_EQ(s.seed, 2);
    EXPECT_EQ(s.default_component, std::string("\0def", 4));
    EXPECT_FALSE(s.default_controller.has_value());
    ASSERT_TRUE(s.values_controller.has_value());  // empty is not none
    EXPECT_TRUE(s.values_controller->empty());
    EXPECT_EQ(s.run_id, f.run_id);
    EXPECT_FALSE(db->load_state_snapshot(f.hash, "22222222222222222222222222222222", s, error));
    EXPECT_EQ(error, "");

    // A later run of the same build replaces class A and leaves B alone.
    FixtureRun later = f;
    later.run_id = "20240102-030406-000001";
    RunRecord r2 = record_of(later);
    r2.state_snapshots = {set(a, 7, false)};
    ASSERT_TRUE(db->save_run_to_history(r2, "{}", "", result, error)) << error;
    ASSERT_TRUE(db->load_state_snapshot(f.hash, a, s, error));
    EXPECT_EQ(s.seed, 7);
    ASSERT_TRUE(db->load_state_snapshot(f.hash, b, s, error));
    EXPECT_EQ(s.seed, 2);

    // Limits refuse the whole run.
    FixtureRun third = f;
    third.run_id = "20240102-030407-000002";
    for (int which = 0; which < 2; ++which) {
        RunRecord r3 = record_of(third);
        StateSnapshotSet wrong = set(a, 1, false);
        if (which == 0) wrong.class_id.pop_back();
        else wrong.document.assign(8388609, ' ');
        r3.state_snapshots = {wrong};
        EXPECT_FALSE(db->save_run_to_history(r3, "{}", "", result, error));
        EXPECT_EQ(error, "状態の記録の形が、決まりに合わない（クラス ID か、大きさ）");
        EXPECT_EQ(count(*db, "SELECT count(*) FROM run"), 2);
    }

    // Only one kind stored, and a tampered document.
    std::string sql_error;
    ASSERT_TRUE(exec_sql(db->connection(), "DELETE FROM state_snapshot WHERE cid = '" + a + "' AND kind = 'default'", sql_error));
    EXPECT_FALSE(db->load_state_snapshot(f.hash, a, s, error));
    EXPECT_EQ(error, "状態の記録が、そろっていない");
    ASSERT_TRUE(exec_sql(db->connection(), "UPDATE state_snapshot SET parameters = '{' WHERE cid = '" + b + "' AND kind = 'values'", sql_error));
    EXPECT_FALSE(db->load_state_snapshot(f.hash, b, s, error));
    EXPECT_EQ(error.rfind("values.json を読めない: ", 0), 0u) << error;
}

// A stored run's stop is read from its rows: the first test the stop left
// unrun without a stop of its own, with how many it left; a test cut off by
// a limit in its own session stops no run; a run that holds no test tells
// its stop by its scan's outcome.
TEST(HistoryQueries, ListsWhyARunStopped) {
    auto db = open_at(testing::scratch_folder(""));
    ASSERT_TRUE(db);
    using json::Json;
    auto test = [](const char* id, const char* code, const char* message, bool own_stop) {
        Json t = Json{{"test", id}, {"title", "t"}, {"group", "G02"}, {"class", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
                      {"class_name", "Gain"}, {"verdict", "not_run"}, {"code", code}, {"message", message},
                      {"reference", false}, {"sheet_ids", Json::array()}, {"measurements", Json::object()}};
        if (own_stop)
            t["stop"] = Json{{"kind", "guard"}, {"code", "test_time"}, {"message", "上限"}, {"phase", "test"},
                             {"call", nullptr}, {"limit", 1}, {"observed", 2}, {"crash", nullptr}};
        return t;
    };
    struct Case {
        const char* what;
        Json tests;
        std::vector<std::string> verdicts;
        Json outcome;
        run_model::RunStopCause cause;
        const char* reason;
        std::int64_t left;
    };
    const Case cases[] = {
        {"the memory guard", Json::array({test("safe.a", "system_memory_low", "実行役が止められた", true),
                                          test("safe.b", "system_memory_low", "空きメモリが足りない", false),
                                          test("safe.c", "system_memory_low", "空きメモリが足りない", false)}),
         {"pass"}, Json{{"kind", "completed"}}, run_model::RunStopCause::memory, "空きメモリが足りない", 2},
        {"the run's time limit", Json::array({test("safe.b", "time_limit", "1 回の実行の時間の上限を超えた", false)}),
         {"pass"}, Json{{"kind", "completed"}}, run_model::RunStopCause::time_limit, "1 回の実行の時間の上限を超えた", 1},
        {"a test's own time limit", Json::array({test("safe.a", "time_limit", "テスト 1 件の上限", true)}), {"pass"},
         Json{{"kind", "completed"}}, run_model::RunStopCause::none, "", 0},
        {"no test, the scan's runner not started", Json::array(), {},
         Json{{"kind", "launch_failed"}, {"code", "system_memory_low"}, {"message", "実行役を起動しなかった"}},
         run_model::RunStopCause::memory, "実行役を起動しなかった", 0},
        {"no test, the scan's copy changed", Json::array(), {},
         Json{{"kind", "launch_failed"}, {"code", "copy_changed"}, {"message", "写しが変わった"}},
         run_model::RunStopCause::copy_changed, "写しが変わった", 0},
        {"no test, a scan that failed otherwise", Json::array(), {},
         Json{{"kind", "launch_failed"}, {"code", "launch_failed"}, {"message", "起動できなかった"}},
         run_model::RunStopCause::none, "", 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        FixtureRun f;
        f.run_id = "20240101-000000-00000" + std::to_string(++n);
        f.hash = std::string(64, static_cast<char>('a' + n));
        f.verdicts = c.verdicts;
        f.extra_tests = c.tests;
        f.outcome = c.outcome;
        ASSERT_TRUE(save(*db, f)) << c.what;
        std::string error;
        const auto rows = db->list_history_runs("", 1, error);
        ASSERT_EQ(rows.size(), 1u) << error;
        EXPECT_EQ(rows[0].id, f.run_id);
        EXPECT_EQ(rows[0].stop.cause, c.cause) << c.what;
        EXPECT_EQ(rows[0].stop.reason, c.reason) << c.what;
        EXPECT_EQ(rows[0].stop.left, c.left) << c.what;
    }
}

TEST(HistoryQueries, ListingOrderFilterAndLimit) {
    auto db = open_at(testing::scratch_folder(""));
    ASSERT_TRUE(db);
    struct Run {
        const char* id;
        const char* started;
        const char* name;
        const char* cid;
    } runs[] = {
        {"20240101-000000-000001", "2024-01-01T00:00:00", "MyComp", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
        {"20240101-000000-000002", "2024-01-01T00:00:00", "COMPRESSOR", "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB"},
        {"20240102-000000-000003", "2024-01-02T00:00:00", "Delay", "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC"},
    };
    int n = 0;
    for (const Run& r : runs) {
        FixtureRun f;
        f.run_id = r.id;
        f.started_at = r.started;
        f.hash = std::string(64, static_cast<char>('a' + n++));
        f.classes = {{r.cid, r.name, ""}};
        f.profile_name = n == 3 ? "mine" : "";
        f.cancelled = n == 3;
        if (n == 3) f.verdicts = {"pass", "fail", "warn"};  // only the newest ran load.t2 (LOAD-02)
        ASSERT_TRUE(save(*db, f));
    }
    std::string error;
    auto all = db->list_history_runs("", 20, error);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].id, "20240102-000000-000003");
    EXPECT_EQ(all[1].id, "20240101-000000-000002");  // same start: saved later first
    EXPECT_EQ(all[0].profile, "mine");
    EXPECT_TRUE(all[0].cancelled);
    EXPECT_FALSE(all[1].cancelled);
    EXPECT_EQ(all[1].profile, "");
    EXPECT_EQ(all[0].isolation, "uncontained");
    EXPECT_EQ(db->list_run_ids(error), (std::vector<std::string>{runs[2].id, runs[1].id, runs[0].id}));
    EXPECT_EQ(db->list_history_runs("comp", 20, error).size(), 2u);
    EXPECT_EQ(db->list_history_runs("cccccccccccccccccccccccccccccccc", 20, error).size(), 1u);
    EXPECT_EQ(db->list_history_runs("CCCC", 20, error).size(), 0u);  // a class id counts only whole
    // A whole test id or sheet id finds the runs that ran it, in either case.
    EXPECT_EQ(db->list_history_runs("load.t0", 20, error).size(), 3u);
    EXPECT_EQ(db->list_history_runs("LOAD-00", 20, error).size(), 3u);
    ASSERT_EQ(db->list_history_runs("load.t2", 20, error).size(), 1u);
    EXPECT_EQ(db->list_history_runs("load.t2", 20, error)[0].id, runs[2].id);
    EXPECT_EQ(db->list_history_runs("load-02", 20, error).size(), 1u);
    EXPECT_EQ(db->list_history_runs("LOAD.T2", 20, error).size(), 1u);
    EXPECT_EQ(db->list_history_runs("LOAD-0", 20, error).size(), 0u);
    EXPECT_EQ(db->list_history_runs("", 0, error).size(), 0u);
    EXPECT_EQ(db->list_history_runs("", 1, error).size(), 1u);
    EXPECT_EQ(db->list_history_runs("", 5000000, error).size(), 3u);
    EXPECT_EQ(db->list_history_runs("", UINT64_MAX, error).size(), 3u);
    EXPECT_EQ(error, "");

    EXPECT_FALSE(db->load_history_run("20240101-000000-00000", error));
    EXPECT_EQ(error, "");
    std::int64_t plugin = -1;
    EXPECT_TRUE(db->runs_of_build_plugin(std::string(64, 'z'), plugin, error).empty());
    EXPECT_EQ(plugin, 0);
    EXPECT_EQ(db->runs_of_build_plugin(std::string(64, 'a'), plugin, error).size(), 1u);
    EXPECT_GT(plugin, 0);
    FixtureRun newer;
    newer.hash = std::string(64, '9');
    newer.classes = {{"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "MyComp", ""}};
    const auto refs = db->runs_of_plugin(record_of(newer), plugin, error);
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0].id, runs[0].id);
    EXPECT_EQ(plugin, db->plugin_of_run(runs[0].id, error));
}

// The listing says what the stops behind a crashed count were: two classes
// crashed and a third hung in one sheet id's test count one crashed sheet id,
// one hang and two crashes, so its word can name both.
TEST(HistoryQueries, ListingCountsTheStopsByWhatTheyWere) {
    auto db = open_at(testing::scratch_folder(""));
    ASSERT_TRUE(db);
    FixtureRun f;
    f.verdicts = {"crashed"};
    const auto stopped = [](const char* cls, const char* code) {
        return json::Json{{"test", "load.t0"}, {"title", "t"}, {"group", "G01"}, {"class", cls},
                          {"class_name", "Gain"}, {"verdict", "crashed"}, {"code", code}, {"message", "m"},
                          {"reference", false}, {"session", 1}, {"sheet_ids", json::Json::array({"LOAD-00"})},
                          {"measurements", json::Json::object()}, {"evidence", json::Json::array()}};
    };
    f.extra_tests.push_back(stopped("B", "crashed"));
    f.extra_tests.push_back(stopped("C", "hung"));
    ASSERT_TRUE(save(*db, f));
    std::string error;
    const auto rows = db->list_history_runs("", 20, error);
    ASSERT_EQ(rows.size(), 1u) << error;
    EXPECT_EQ(rows[0].count_crashed, 1);
    EXPECT_EQ(rows[0].count_hung, 1);
    EXPECT_EQ(rows[0].count_crashes, 2);
    const std::string listing = history_list_json(rows, "", 20);
    EXPECT_NE(listing.find("\"hung\": 1,\n        \"crashes\": 2"), std::string::npos) << listing;
}

TEST(HistoryQueries, AFailingQueryIsAnErrorNotAnEmptyAnswer) {
    auto db = open_at(testing::scratch_folder(""));
    ASSERT_TRUE(db);
    ASSERT_TRUE(save(*db, FixtureRun{}));
    std::string error;
    ASSERT_TRUE(exec_sql(db->connection(), "PRAGMA foreign_keys = OFF; DROP TABLE plugin_class; DROP TABLE plugin;", error));
    std::int64_t plugin = 0;
    FixtureRun other;
    other.run_id = "20240202-000000-000000";
    other.hash = std::string(64, '7');
    struct Probe {
        const char* name;
        std::function<void(std::string&)> call;
    } probes[] = {
        {"list", [&](std::string& e) { EXPECT_TRUE(db->list_history_runs("", 20, e).empty()); }},
        {"runs_of_plugin", [&](std::string& e) { db->runs_of_plugin(record_of(other), plugin, e); }},
    };
    for (const Probe& p : probes) {
        std::string e;
        p.call(e);
        EXPECT_NE(e.find("no such table"), std::string::npos) << p.name << ": " << e;
    }
    // Inside a save a failed look-up fails the save instead of making a plug-in.
    EXPECT_FALSE(save(*db, other, nullptr, 0, &error));
    EXPECT_EQ(error.rfind("プラグインを探せない: ", 0), 0u) << error;
    EXPECT_EQ(count(*db, "SELECT count(*) FROM run"), 1);
    // A stored run is loaded under its own names, without the plug-in's
    // table; a table it needs gone is an error too.
    ASSERT_TRUE(exec_sql(db->connection(), "DROP TABLE build;", error));
    std::string e;
    EXPECT_FALSE(db->load_history_run("20240102-030405-abcdef", e));
    EXPECT_NE(e.find("no such table"), std::string::npos) << "load: " << e;
}

TEST(HistoryDelete, OrphansGoWithTheLastRun) {
    auto db = open_at(testing::scratch_folder(""));
    ASSERT_TRUE(db);
    FixtureRun a;
    FixtureRun b = a;
    b.run_id = "20240102-030406-000001";
    RunRecord ra = record_of(a);
    StateSnapshotSet s;
    s.class_id = a.classes[0].cid;
    s.document = "{}";
    ra.state_snapshots = {s};
    HistorySaveResult r;
    std::string error;
    ASSERT_TRUE(db->save_run_to_history(ra, "{}", "", r, error)) << error;
    ASSERT_TRUE(save(*db, b));
    ASSERT_TRUE(db->delete_history_run(a.run_id, error)) << error;
    EXPECT_EQ(count(*db, "SELECT count(*) FROM build"), 1);
    EXPECT_EQ(count(*db, "SELECT count(*) FROM state_snapshot"), 2);
    EXPECT_EQ(count(*db, "SELECT count(*) FROM test_result"), 2);
    ASSERT_TRUE(db->delete_history_run(b.run_id, error)) << error;
    for (const char* table : {"run", "build", "plugin", "plugin_class", "environment", "state_snapshot", "test_result",
                              "sheet_result", "session", "evidence"})
        EXPECT_EQ(count(*db, std::string("SELECT count(*) FROM ") + table), 0) << table;
    EXPECT_FALSE(db->delete_history_run(b.run_id, error));
    EXPECT_EQ(error, "その実行は、保存されていない");
}

}  // namespace
// A run is listed and loaded under the names it was stored with: a later
// plug-in that shares its class id, tied to the same plug-in, renames the
// plug-in but never the runs stored before it.
TEST(HistoryQueries, ARunKeepsTheNamesItWasStoredWith) {
    const std::string data = testing::scratch_folder("");
    auto db = open_at(data);
    ASSERT_TRUE(db);
    const std::string cid = "0123456789ABCDEF0123456789ABCDEF";
    FixtureRun first;
    first.run_id = "20240101-000000-000001";
    first.started_at = "2024-01-01T00:00:00";
    first.classes = {{cid, "Gain", ""}};
    first.vendor = "Quarnel";
    FixtureRun later = first;
    later.run_id = "20240102-000000-000002";
    later.started_at = "2024-01-02T00:00:00";
    later.hash = std::string(64, 'c');
    later.classes = {{cid, "Other", ""}};
    later.vendor = "Elsewhere";
    HistorySaveResult r;
    ASSERT_TRUE(save(*db, first));
    ASSERT_TRUE(save(*db, later, &r));
    ASSERT_EQ(r.linked_by, "class_id");  // one plug-in, two names
    // A run without classes keeps the plug-in's names of its day.
    FixtureRun classless = first;
    classless.run_id = "20240103-000000-000003";
    classless.started_at = "2024-01-03T00:00:00";
    classless.hash = std::string(64, 'd');
    classless.classes.clear();
    ASSERT_TRUE(save(*db, classless, &r));
    ASSERT_EQ(r.linked_by, "file_name");
    auto names = [&](HistoryDatabase& d) {
        std::string error;
        std::vector<std::string> out;
        for (const HistoryRow& row : d.list_history_runs("", 10, error)) out.push_back(row.name + "/" + row.vendor);
        EXPECT_EQ(error, "");
        return out;
    };
    const std::vector<std::string> stored = {"Other/Elsewhere", "Other/Elsewhere", "Gain/Quarnel"};
    EXPECT_EQ(names(*db), stored);
    std::string error;
    EXPECT_EQ(db->load_history_run(first.run_id, error)->name, "Gain");
    // The name it is listed under finds the run, and so does its plug-in's.
    EXPECT_EQ(db->list_history_runs("gain", 10, error).size(), 1u);
    EXPECT_EQ(db->list_history_runs("other", 10, error).size(), 3u);

    // A history from before the run kept names of its own: the step fills
    // them from each run's document, and a run whose document tells nothing
    // takes the plug-in's names.
    ASSERT_TRUE(exec_sql(db->connection(),
                         "ALTER TABLE run DROP COLUMN plugin_name; ALTER TABLE run DROP COLUMN plugin_vendor; "
                         "ALTER TABLE run DROP COLUMN document_sha256; "
                         "UPDATE plugin SET name = 'Latest', vendor = 'Now'; "
                         "UPDATE run SET document = 'not json' WHERE id = '20240103-000000-000003'; "
                         "PRAGMA user_version = 3;",
                         error))
        << error;
    db.reset();
    auto migrated = open_at(data);
    ASSERT_TRUE(migrated);
    EXPECT_EQ(migrated->schema_version(), 5);
    EXPECT_EQ(names(*migrated), (std::vector<std::string>{"Latest/Now", "Other/Elsewhere", "Gain/Quarnel"}));
    EXPECT_EQ(count(*migrated, "SELECT count(*) FROM sqlite_temp_master"), 0);
}

}  // namespace quarnel::core
