#include "core/store/history_db.h"

#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/store/gathered_writes.h"
#include "core/store/history_sql.h"
#include "core/store/run_folders.h"
#include "core/words/run_folder.h"

namespace quarnel::core {
namespace {

constexpr const char* kNoLocation = "データの場所が決められない（LOCALAPPDATA が分からない）";
constexpr const char* kMissing = "データベースが、まだない: ";
constexpr const char* kFolderFailed = "データの場所を作れない: ";
constexpr const char* kNotFolderOpen = "データのフォルダーを使えない（";
constexpr const char* kNotFolderClose = " はファイルで、フォルダーではない";
constexpr const char* kDeviceFolderOpen = "データのフォルダーを使えない（";
constexpr const char* kDeviceFolderClose = "）: フォルダーではない（デバイス・パイプ）";
constexpr const char* kDatabaseWord = "データベース";
constexpr const char* kDatabaseCannotOpen = "データベースを開けない: ";
constexpr const char* kPieceNotFlushed = "作ったデータベースを、ディスクに書き切れない";
constexpr const char* kNoMemory = "メモリが足りない";
constexpr const char* kCannotConfigure = "データベースの設定ができない: ";
constexpr const char* kCorrupt = "データベースとして読めない（書き換えていない）: ";
constexpr const char* kPlace = "。ファイル: ";
constexpr const char* kFolderInPlaceOpen = "データベースを開けない: データベースのファイルの場所に、フォルダーがある（";
constexpr const char* kFolderInPlaceClose =
    "）。そのフォルダーを別の名前に変えるか移すか、--data-dir で別のデータの場所を指定してください";
constexpr const char* kLocked = "データベースを読めない（書き換えていない）: ";
constexpr const char* kLockedAdvice =
    "。ほかのプログラム（別の Quarnel か、データベースを開く道具）がロックしたまま使っています。そのプログラムを終えてから、"
    "やり直してください";
constexpr const char* kEmptyBesideRunsOpen = "ファイルが空（0 バイト）なのに、runs に保存した実行のフォルダーが ";
constexpr const char* kEmptyBesideRunsClose = " 個ある（前の履歴が消えたのかもしれない）: ";
constexpr const char* kReadOnly = "データベースに書けない（読み取り専用でしか開けない）";
constexpr const char* kCannotWrite = "データベースに書けない: ";
constexpr const char* kFolderUnwritableOpen = "データのフォルダー（";
constexpr const char* kFolderUnwritableMiddle = "）に書けない（";
constexpr const char* kFolderUnwritableClose =
    "。フォルダーに書く権限がないか、変えられないようにしてある。履歴に書くときは、データベースの横にファイルを作る）";
constexpr const char* kTooNewOpen = "新しい版の Quarnel が作ったデータベース（版 ";
constexpr const char* kTooNewMiddle = "。この Quarnel が分かるのは、版 ";
constexpr const char* kTooNewClose = " まで）。書き換えていない";
constexpr const char* kVersionAfter = "移行のあと、データベースの版を読めない: ";
constexpr const char* kBackupFailed = "移行の前の写しを作れない（移行していない）: ";
constexpr const char* kOlderReadOnlyOpen = "古い版（版 ";
constexpr const char* kOlderReadOnlyClose = "）の履歴を、この Quarnel の版に移せない: データベースのファイルが読み取り専用（書き換えていない）";
constexpr const char* kFolderReadOnlyOpen = "。データのフォルダー（";
constexpr const char* kFolderReadOnlyClose = "）が読み取り専用で、ファイルを作れない";
constexpr const char* kOlderUnreadableOpen = "。古い版（版 ";
constexpr const char* kOlderUnreadableClose =
    "）のままでは、この Quarnel は読めない。フォルダーごと書ける場所に写して、--data-dir でその場所を指定してください";
constexpr const char* kCannotBegin = "移行を始められない: ";
constexpr const char* kVersionUnread = "データベースの版を読めない: ";
constexpr const char* kOrderOpen = "移行の順番が合わない（いまの版 ";
constexpr const char* kOrderMiddle = "、次の移行は ";
constexpr const char* kOrderClose = " へ）";
constexpr const char* kStepFailedOpen = "版 ";
constexpr const char* kStepFailedClose = " への移行に失敗した（元のままにしてある）: ";

constexpr int kBusyTimeoutMs = 5000;
// Every connection: the cascades need the foreign keys; a commit is durable
// once it returns, the journal's deletion (the commit itself) made durable
// too, so that a saved run survives a power loss; and a run's transaction
// (tens of megabytes for a large one) is held in memory until its commit: a
// smaller cache writes pages out on the way, each time after one more sync
// of the journal.
constexpr const char* kConnectionSettings =
    "PRAGMA foreign_keys = ON; PRAGMA synchronous = EXTRA; PRAGMA cache_size = -65536";
// The setting of a new history's piece while its schema is written.
constexpr const char* kPieceSettings = "PRAGMA synchronous = OFF";

constexpr const char* kSchemaV1 = R"SQL(
CREATE TABLE plugin (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  vendor TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE TABLE plugin_class (
  plugin_id INTEGER NOT NULL REFERENCES plugin(id) ON DELETE CASCADE,
  cid TEXT NOT NULL,
  name TEXT NOT NULL,
  vendor TEXT NOT NULL,
  category TEXT NOT NULL,
  first_run TEXT NOT NULL,
  last_run TEXT NOT NULL,
  PRIMARY KEY (plugin_id, cid)
);
CREATE INDEX plugin_class_cid ON plugin_class (cid);
CREATE INDEX plugin_class_name ON plugin_class (vendor, name);
CREATE TABLE build (
  id INTEGER PRIMARY KEY,
  plugin_id INTEGER NOT NULL REFERENCES plugin(id),
  hash TEXT NOT NULL UNIQUE,
  version TEXT NOT NULL,
  format TEXT NOT NULL,
  shape TEXT NOT NULL,
  architecture TEXT NOT NULL,
  signature TEXT NOT NULL,
  file_name TEXT NOT NULL,
  file_key TEXT NOT NULL,
  linked_by TEXT NOT NULL,
  link_matches INTEGER NOT NULL,
  first_run TEXT NOT NULL
);
CREATE INDEX build_plugin ON build (plugin_id);
CREATE INDEX build_file_key ON build (file_key);
CREATE TABLE environment (
  id INTEGER PRIMARY KEY,
  hash TEXT NOT NULL UNIQUE,
  os_name TEXT NOT NULL,
  os_version TEXT NOT NULL,
  cpu TEXT NOT NULL,
  total_memory_bytes INTEGER NOT NULL,
  is_admin INTEGER NOT NULL,
  document TEXT NOT NULL
);
CREATE TABLE run (
  id TEXT PRIMARY KEY,
  build_id INTEGER NOT NULL REFERENCES build(id),
  environment_id INTEGER NOT NULL REFERENCES environment(id),
  started_at TEXT NOT NULL,
  duration_ms INTEGER NOT NULL,
  preset TEXT NOT NULL,
  filtered INTEGER NOT NULL,
  seed INTEGER NOT NULL,
  quarnel_version TEXT NOT NULL,
  result_schema TEXT NOT NULL,
  exit_code INTEGER NOT NULL,
  containment TEXT NOT NULL,
  observation TEXT NOT NULL,
  conditions TEXT NOT NULL,
  count_pass INTEGER NOT NULL,
  count_fail INTEGER NOT NULL,
  count_crashed INTEGER NOT NULL,
  count_warn INTEGER NOT NULL,
  count_not_run INTEGER NOT NULL,
  work_folder TEXT NOT NULL,
  summary TEXT NOT NULL,
  document TEXT NOT NULL
);
CREATE INDEX run_build ON run (build_id);
CREATE INDEX run_started ON run (started_at);
CREATE TABLE test_result (
  run_id TEXT NOT NULL REFERENCES run(id) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL,
  test TEXT NOT NULL,
  class TEXT NOT NULL,
  class_name TEXT NOT NULL,
  grp TEXT NOT NULL,
  sheet_ids TEXT NOT NULL,
  verdict TEXT NOT NULL,
  code TEXT NOT NULL,
  message TEXT NOT NULL,
  reference INTEGER NOT NULL,
  session INTEGER,
  measurements TEXT NOT NULL,
  timings TEXT NOT NULL,
  stop TEXT,
  PRIMARY KEY (run_id, ordinal)
);
CREATE INDEX test_result_test ON test_result (test);
CREATE TABLE sheet_result (
  run_id TEXT NOT NULL REFERENCES run(id) ON DELETE CASCADE,
  sheet_id TEXT NOT NULL,
  verdict TEXT NOT NULL,
  code TEXT NOT NULL,
  message TEXT NOT NULL,
  origin TEXT NOT NULL,
  PRIMARY KEY (run_id, sheet_id)
);
CREATE TABLE session (
  run_id TEXT NOT NULL REFERENCES run(id) ON DELETE CASCADE,
  number INTEGER NOT NULL,
  tests TEXT NOT NULL,
  outcome TEXT NOT NULL,
  outcome_code TEXT NOT NULL,
  processes_created INTEGER NOT NULL,
  processes_left INTEGER NOT NULL,
  all_exited INTEGER NOT NULL,
  duration_ms INTEGER NOT NULL,
  PRIMARY KEY (run_id, number)
);
CREATE TABLE evidence (
  run_id TEXT NOT NULL REFERENCES run(id) ON DELETE CASCADE,
  test TEXT NOT NULL,
  class TEXT NOT NULL,
  kind TEXT NOT NULL,
  file TEXT NOT NULL,
  bytes INTEGER,
  sha256 TEXT,
  hazardous INTEGER NOT NULL,
  PRIMARY KEY (run_id, file)
);
)SQL";

constexpr const char* kSchemaV2 = R"SQL(
CREATE TABLE state_snapshot (
  build_id INTEGER NOT NULL REFERENCES build(id) ON DELETE CASCADE,
  cid TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('default', 'values')),
  component BLOB NOT NULL,
  controller BLOB,
  parameters TEXT,
  seed INTEGER NOT NULL,
  quarnel_version TEXT NOT NULL,
  run_id TEXT NOT NULL,
  PRIMARY KEY (build_id, cid, kind)
);
)SQL";

constexpr const char* kSchemaV3 = R"SQL(
CREATE TABLE external_tool_run (
  run_id TEXT NOT NULL REFERENCES run(id) ON DELETE CASCADE,
  number INTEGER NOT NULL,
  test TEXT NOT NULL,
  tool TEXT NOT NULL,
  version TEXT,
  file_name TEXT NOT NULL,
  bytes INTEGER NOT NULL,
  sha256 TEXT,
  arguments TEXT NOT NULL,
  launched INTEGER NOT NULL,
  exit_code INTEGER,
  stop TEXT NOT NULL,
  log_file TEXT,
  log_sha256 TEXT,
  app_container INTEGER NOT NULL,
  PRIMARY KEY (run_id, number)
);
)SQL";

// The names a run was stored with, kept on the run itself: the plug-in's
// names follow its latest run, and a later plug-in that shares a class id
// would rename every run before it. A run stored before this version gets
// the names its own document gave it when it had classes (the names its save
// gave the plug-in then: the module's name, else its only audio class's name;
// the factory's vendor, else its first audio class's vendor), and otherwise
// the plug-in's names of today, the best that is known of it.
constexpr const char* kSchemaV4 = R"SQL(
ALTER TABLE run ADD COLUMN plugin_name TEXT NOT NULL DEFAULT '';
ALTER TABLE run ADD COLUMN plugin_vendor TEXT NOT NULL DEFAULT '';
UPDATE run SET
  plugin_name = COALESCE((SELECT p.name FROM build b JOIN plugin p ON p.id = b.plugin_id WHERE b.id = run.build_id), ''),
  plugin_vendor = COALESCE((SELECT p.vendor FROM build b JOIN plugin p ON p.id = b.plugin_id WHERE b.id = run.build_id), '');
CREATE TEMP TABLE stored_docs AS
  SELECT id, CASE WHEN json_valid(document) THEN document END AS doc FROM run;
CREATE TEMP TABLE stored_classes AS
  SELECT d.id AS id, c.key AS position,
    CASE WHEN json_type(c.value, '$.name') = 'text' THEN json_extract(c.value, '$.name') END AS name,
    CASE WHEN json_type(c.value, '$.vendor') = 'text' THEN json_extract(c.value, '$.vendor') ELSE '' END AS vendor
  FROM stored_docs d, json_each(d.doc, '$.scan.classes') c
  WHERE d.doc IS NOT NULL AND json_type(d.doc, '$.scan.classes') = 'array'
    AND (CASE WHEN c.type = 'object' THEN json_type(c.value, '$.category') = 'text'
              AND json_extract(c.value, '$.category') = 'Audio Module Class'
              AND json_type(c.value, '$.cid') = 'text' AND json_extract(c.value, '$.cid') <> '' ELSE 0 END);
CREATE TEMP TABLE stored_names AS
  SELECT d.id AS id,
    CASE WHEN json_type(d.doc, '$.scan.moduleinfo.parsed') = 'true'
              AND json_type(d.doc, '$.scan.moduleinfo.name') = 'text'
              AND json_extract(d.doc, '$.scan.moduleinfo.name') <> ''
         THEN json_extract(d.doc, '$.scan.moduleinfo.name')
         WHEN (SELECT COUNT(*) FROM stored_classes c WHERE c.id = d.id) = 1
         THEN (SELECT c.name FROM stored_classes c WHERE c.id = d.id)
    END AS name,
    CASE WHEN json_type(d.doc, '$.scan.factory.vendor') = 'text' AND json_extract(d.doc, '$.scan.factory.vendor') <> ''
         THEN json_extract(d.doc, '$.scan.factory.vendor')
         ELSE (SELECT c.vendor FROM stored_classes c WHERE c.id = d.id ORDER BY c.position LIMIT 1)
    END AS vendor
  FROM stored_docs d WHERE EXISTS (SELECT 1 FROM stored_classes c WHERE c.id = d.id);
UPDATE run SET plugin_name = (SELECT s.name FROM stored_names s WHERE s.id = run.id)
  WHERE id IN (SELECT id FROM stored_names WHERE typeof(name) = 'text' AND name <> '');
UPDATE run SET plugin_vendor = (SELECT s.vendor FROM stored_names s WHERE s.id = run.id)
  WHERE id IN (SELECT id FROM stored_names WHERE typeof(vendor) = 'text');
DROP TABLE stored_names;
DROP TABLE stored_classes;
DROP TABLE stored_docs;
)SQL";

// The digest of the document a run was saved with, kept beside it: of two
// copies of a run's document (the history's and its folder's run.json) the
// sound one is the one the save wrote, and a digest tells it byte for byte.
// Runs saved before it was kept have none (empty); their copies are told by
// what else the save recorded of them.
constexpr const char* kSchemaV5 = R"SQL(
ALTER TABLE run ADD COLUMN document_sha256 TEXT NOT NULL DEFAULT '';
)SQL";

HistoryError make_error(std::string code, std::string message) { return HistoryError{std::move(code), std::move(message)}; }

// Closes the connection on every failure path of opening.
struct ConnectionGuard {
    sqlite3* connection = nullptr;
    ~ConnectionGuard() {
        if (connection != nullptr) sqlite3_close(connection);
    }
    sqlite3* release() {
        sqlite3* c = connection;
        connection = nullptr;
        return c;
    }
};

std::string folder_of(std::string_view path) {
    const std::string_view name = file_name_of(path);
    std::string folder(path.substr(0, path.size() - name.size()));
    // file_name_of drops trailing separators; so do we, keeping a drive root.
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    return folder;
}

// An existing file of no bytes reads as a new database to SQLite. Beside run
// folders that hold saved runs' documents it is a history that was lost, not
// one never made: how many such folders there are, or 0 when the file holds
// bytes or cannot be looked at. Folders of runs that were never saved (a
// first save killed before its commit leaves only its run's folder) are no
// sign of an earlier history.
std::size_t saved_run_folders_beside_empty_file(std::string_view path) {
    std::string error;
    auto file = platform::open_read_only_file(path, error);
    if (!file || file->size() != 0) return 0;
    file.reset();
    const std::string data = folder_of(path);
    std::size_t count = 0;
    for (const std::string& id : run_folder_ids(data))
        if (holds_saved_run_document(join_path(join_path(data, "runs"), id))) ++count;
    return count;
}

// The pieces that creations of the history killed before their move left
// beside it, with their journals; a piece that a creation under way holds
// open stays, and so does its journal.
void remove_creation_pieces(std::string_view path) {
    const std::string folder = folder_of(path);
    const std::string_view name = file_name_of(path);
    const auto entries = platform::list_directory(folder);
    if (!entries) return;
    constexpr std::string_view kJournal = "-journal";
    for (const platform::DirectoryEntry& e : *entries) {
        if (e.kind != platform::PathKind::file || e.is_link) continue;
        std::string_view piece = e.name;
        const bool journal = piece.ends_with(kJournal);
        if (journal) piece.remove_suffix(kJournal.size());
        if (!platform::is_temporary_piece_of(piece, name)) continue;
        const std::string piece_path = join_path(folder, piece);
        std::string ignored;
        if (!journal && !platform::delete_file(piece_path, ignored)) continue;
        if (platform::path_kind(piece_path) == platform::PathKind::missing)
            platform::delete_file(piece_path + std::string(kJournal), ignored);
    }
}

HistoryError sqlite_open_error(sqlite3* connection, std::string_view path) {
    return make_error("cannot_open", kDatabaseCannotOpen +
                                         (connection != nullptr ? sqlite_error_text(sqlite3_extended_errcode(connection),
                                                                                    sqlite3_errmsg(connection))
                                                                : std::string(kNoMemory)) +
                                         kPlace + std::string(path));
}

// Whether a new file can be made in the folder; nothing stays of the try.
bool folder_takes_files(std::string_view folder, std::string_view beside, std::string& error) {
    const std::string probe = platform::temporary_path_beside(join_path(folder, file_name_of(beside)));
    if (!platform::write_file(probe, std::string_view(), error)) return false;
    std::string ignored;
    platform::delete_file(probe, ignored);
    return true;
}

bool folder_takes_files(std::string_view folder, std::string_view beside) {
    std::string ignored;
    return folder_takes_files(folder, beside, ignored);
}

// SQLite writes a history through files of its own beside it (its journal,
// the piece of a new one) and says only that it cannot open "the database
// file" when the folder takes none: the folder is named as the cause, with
// what the system said of the try.
std::string folder_refusal(std::string_view path) {
    const std::string folder = folder_of(path);
    std::string error;
    if (folder.empty() || folder_takes_files(folder, path, error)) return {};
    return kFolderUnwritableOpen + folder + kFolderUnwritableMiddle + error + kFolderUnwritableClose;
}

// A new history comes into being whole or not at all: its schema is written
// into a piece beside its place, which is moved there once complete. A
// program killed on the way leaves only the piece (removed by the next
// creation), never a file that reads as an empty history. When another
// program put its history there first, that one stays and is used.
bool create_history_whole(std::string_view path, const std::vector<Migration>& migrations, HistoryError& error) {
    remove_creation_pieces(path);
    const std::string piece = platform::temporary_path_beside(path);
    bool written = false;
    {
        ConnectionGuard guard;
        if (sqlite3_open_v2(piece.c_str(), &guard.connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            gathered_writes_vfs()) != SQLITE_OK) {
            error = sqlite_open_error(guard.connection, path);
            if (const std::string refusal = folder_refusal(path); !refusal.empty())
                error.message = kDatabaseCannotOpen + refusal + kPlace + std::string(path);
        } else {
            sqlite3_busy_timeout(guard.connection, kBusyTimeoutMs);
            std::string sql_error;
            // Nobody sees the piece before it is moved into place whole, and
            // a piece left by a program killed on the way is removed: its
            // steps need no sync of their own (twenty syncs, each of which
            // can wait long on a busy disk). It is made durable once, before
            // the move.
            if (!exec_sql(guard.connection, kConnectionSettings, sql_error) ||
                !exec_sql(guard.connection, kPieceSettings, sql_error))
                error = make_error("cannot_open", kCannotConfigure + sql_error);
            else if (migrate_history_db(guard.connection, piece, false, 0, migrations, error)) {
                // Closed before the move: the piece is complete on disk and
                // nothing of it is held open.
                const int closed = sqlite3_close(guard.connection);
                written = closed == SQLITE_OK;
                if (written) guard.release();
                else error = sqlite_open_error(guard.connection, path);
                if (written && !platform::flush_file(piece)) {
                    written = false;
                    error = make_error("cannot_open", kDatabaseCannotOpen + std::string(kPieceNotFlushed) + kPlace +
                                                          std::string(path));
                }
            }
        }
    }
    std::string ignored;
    if (written) {
        bool existed = false;
        std::string move_error;
        if (platform::move_file_into_place(piece, path, existed, move_error)) return true;
        platform::delete_file(piece, ignored);
        if (existed) return true;
        error = make_error("cannot_open", kDatabaseCannotOpen + move_error + kPlace + std::string(path));
        return false;
    }
    platform::delete_file(piece, ignored);
    platform::delete_file(piece + "-journal", ignored);
    return false;
}

}  // namespace

struct HistoryDatabase::State {
    sqlite3* connection = nullptr;
    std::string path;
    int schema_version = 0;
    ~State() {
        if (connection != nullptr) sqlite3_close(connection);
    }
};

HistoryDatabase::HistoryDatabase(std::unique_ptr<State> state) : state_(std::move(state)) {}
HistoryDatabase::~HistoryDatabase() = default;
sqlite3* HistoryDatabase::connection() const { return state_->connection; }
const std::string& HistoryDatabase::path() const { return state_->path; }
int HistoryDatabase::schema_version() const { return state_->schema_version; }

bool HistoryDatabase::check_writable(std::string& error) {
    sqlite3* c = state_->connection;
    if (sqlite3_db_readonly(c, "main") == 1) {
        error = kReadOnly;
        return false;
    }
    Transaction transaction(c);
    if (!transaction.active()) {
        error = kCannotWrite + transaction.error();
        return false;
    }
    // Setting the version it already has changes the first page, so SQLite
    // makes its journal beside the file as a save does; the guard rolls back.
    std::string sql_error;
    if (!exec_sql(c, "PRAGMA user_version = " + std::to_string(state_->schema_version), sql_error)) {
        const std::string refusal = folder_refusal(state_->path);
        error = kCannotWrite + (refusal.empty() ? sql_error : refusal);
        return false;
    }
    return true;
}

const std::vector<Migration>& history_migrations() {
    static const std::vector<Migration> migrations = {
        {1, kSchemaV1},
        {2, kSchemaV2},
        {3, kSchemaV3},
        {4, kSchemaV4},
        {5, kSchemaV5},
    };
    return migrations;
}

std::string history_db_path(std::string_view data_folder) {
    const std::string folder = data_folder.empty() ? resolve_data_dir() : std::string(data_folder);
    if (folder.empty()) return {};
    return join_path(platform::absolute_path(folder), "quarnel.db");
}

std::unique_ptr<HistoryDatabase> open_default_history_db(std::string_view data_folder, HistoryOpenMode mode,
                                                         HistoryError& error) {
    const std::string path = history_db_path(data_folder);
    if (path.empty()) {
        error = make_error("no_location", kNoLocation);
        return nullptr;
    }
    // A file standing for the data folder holds no history: it is an error,
    // never an empty history.
    const std::string folder = folder_of(path);
    // A device or a pipe standing for the data folder (NUL, AUX) holds no
    // history either.
    if (platform::path_kind(folder) == platform::PathKind::device) {
        error = make_error("not_a_folder", kDeviceFolderOpen + folder + kDeviceFolderClose);
        return nullptr;
    }
    if (const std::string blocker = platform::file_in_the_way(folder); !blocker.empty()) {
        error = make_error("not_a_folder", kNotFolderOpen + folder + "）: " + blocker + kNotFolderClose);
        return nullptr;
    }
    return open_history_db(path, mode, history_migrations(), error);
}

std::unique_ptr<HistoryDatabase> open_history_db(std::string_view path, HistoryOpenMode mode,
                                                 const std::vector<Migration>& migrations, HistoryError& error) {
    error = HistoryError{};
    const platform::PathKind kind = platform::path_kind(path);
    const bool existed = kind != platform::PathKind::missing;
    // SQLite would only say it cannot open "the database file".
    if (kind == platform::PathKind::directory) {
        error = make_error("cannot_open", kFolderInPlaceOpen + std::string(path) + kFolderInPlaceClose);
        return nullptr;
    }
    // A device or a pipe reads as an empty file: a history it would give is
    // none at all, and writing one into it loses it.
    if (kind == platform::PathKind::device) {
        error = make_error("not_a_file", platform::not_a_file_text(kDatabaseWord, path));
        return nullptr;
    }
    if (existed) {
        if (const std::size_t runs = saved_run_folders_beside_empty_file(path); runs > 0) {
            error = make_error("corrupt", kCorrupt + (kEmptyBesideRunsOpen + std::to_string(runs)) +
                                              kEmptyBesideRunsClose + std::string(path));
            return nullptr;
        }
    }
    if (!existed) {
        if (mode == HistoryOpenMode::existing_only) {
            error = make_error("missing", kMissing + std::string(path));
            return nullptr;
        }
        const std::string folder = folder_of(path);
        std::string folder_error;
        if (!folder.empty() && !platform::create_directories(folder, folder_error)) {
            error = make_error("cannot_open", kFolderFailed + folder_error);
            return nullptr;
        }
        if (!create_history_whole(path, migrations, error)) return nullptr;
    }
    auto state = std::make_unique<HistoryDatabase::State>();
    state->path = std::string(path);
    ConnectionGuard guard;
    // A file is there by now (made whole above when it was not): opening
    // never makes one, so no empty file can stand for a history.
    const int opened =
        sqlite3_open_v2(state->path.c_str(), &guard.connection, SQLITE_OPEN_READWRITE, gathered_writes_vfs());
    if (opened != SQLITE_OK) {
        error = sqlite_open_error(guard.connection, path);
        return nullptr;
    }
    sqlite3_busy_timeout(guard.connection, kBusyTimeoutMs);
    std::string sql_error;
    int read_code = 0;
    if (!read_user_version(guard.connection, state->schema_version, sql_error, &read_code)) {
        // A lock held past the busy time-out says nothing of the file's
        // content: the file is someone else's for now, not damaged.
        const int primary = read_code & 0xFF;
        if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
            error = make_error("locked", kLocked + sql_error + kPlace + std::string(path) + kLockedAdvice);
        else
            error = make_error("corrupt", kCorrupt + sql_error + kPlace + std::string(path));
        return nullptr;
    }
    const int newest = migrations.empty() ? 0 : migrations.back().version;
    if (state->schema_version > newest) {
        error = make_error("too_new", kTooNewOpen + std::to_string(state->schema_version) + kTooNewMiddle +
                                          std::to_string(newest) + kTooNewClose);
        return nullptr;
    }
    if (!exec_sql(guard.connection, kConnectionSettings, sql_error)) {
        error = make_error("cannot_open", kCannotConfigure + sql_error);
        return nullptr;
    }
    if (state->schema_version < newest) {
        if (!migrate_history_db(guard.connection, path, existed, state->schema_version, migrations, error))
            return nullptr;
        if (!read_user_version(guard.connection, state->schema_version, sql_error)) {
            error = make_error("migration_failed", kVersionAfter + sql_error);
            return nullptr;
        }
    }
    state->connection = guard.release();
    return std::make_unique<HistoryDatabase>(std::move(state));
}

bool migrate_history_db(sqlite3* connection, std::string_view path, bool backup, int current_version,
                        const std::vector<Migration>& migrations, HistoryError& error) {
    std::string sql_error;
    if (backup && current_version >= 1) {
        // An older history on read-only media cannot be carried forward, and
        // the queries of this version do not read the older form: said as
        // such, before a backup is left beside a file that stays as it was.
        const std::string unreadable =
            kOlderUnreadableOpen + std::to_string(current_version) + kOlderUnreadableClose;
        if (sqlite3_db_readonly(connection, "main") == 1) {
            error = make_error("migration_failed", kOlderReadOnlyOpen + std::to_string(current_version) +
                                                       kOlderReadOnlyClose + unreadable);
            return false;
        }
        if (!backup_history_db(connection, path, current_version, sql_error)) {
            std::string message = kBackupFailed + sql_error;
            if (const std::string folder = folder_of(path); !folder_takes_files(folder, path))
                message += kFolderReadOnlyOpen + folder + kFolderReadOnlyClose + unreadable;
            error = make_error("migration_failed", message);
            return false;
        }
    }
    for (const Migration& m : migrations) {
        if (m.version <= current_version) continue;
        Transaction transaction(connection);
        if (!transaction.active()) {
            error = make_error("migration_failed", kCannotBegin + transaction.error());
            return false;
        }
        int found = 0;
        if (!read_user_version(connection, found, sql_error)) {
            error = make_error("migration_failed", kVersionUnread + sql_error);
            return false;
        }
        if (found >= m.version) {
            // Another program applied this step meanwhile.
            current_version = found;
            continue;
        }
        if (found != m.version - 1) {
            error = make_error("migration_failed", kOrderOpen + std::to_string(found) + kOrderMiddle +
                                                       std::to_string(m.version) + kOrderClose);
            return false;
        }
        if (!exec_sql(connection, m.script, sql_error) ||
            !exec_sql(connection, "PRAGMA user_version = " + std::to_string(m.version), sql_error) ||
            !transaction.commit(sql_error)) {
            error = make_error("migration_failed",
                               kStepFailedOpen + std::to_string(m.version) + kStepFailedClose + sql_error);
            return false;
        }
        current_version = m.version;
    }
    return true;
}

bool backup_history_db(sqlite3* connection, std::string_view path, int version, std::string& error) {
    const std::string backup = std::string(path) + ".bak-v" + std::to_string(version);
    if (platform::path_kind(backup) != platform::PathKind::missing && !platform::delete_file(backup, error))
        return false;
    Statement statement(connection, "VACUUM INTO ?1");
    if (!statement.prepared()) {
        error = sqlite_error_text(statement.code(), sqlite3_errmsg(connection));
        return false;
    }
    statement.bind_text(1, backup);
    if (!statement.run()) {
        error = sqlite_error_text(statement.code(), sqlite3_errmsg(connection));
        return false;
    }
    return true;
}

}  // namespace quarnel::core
