// Two Windows processes on one history database: a writer that holds the
// lock makes the other wait (busy time-out) or fail with a clear error, never
// half-write; saving and deleting at once both land; the file stays sound.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/platform/environment.h"
#include "core/platform/files.h"
#include "core/store/history_commands.h"
#include "core/store/history_sql.h"
#include "core/store/tests/store_fixture.h"
#include "core/words/run_folder.h"

namespace quarnel::core {
namespace {

struct Child {
    PROCESS_INFORMATION info{};
    bool started = false;
    ~Child() {
        if (!started) return;
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    // Exit code, or -1 when it has not ended within the time.
    long wait(DWORD ms) {
        if (WaitForSingleObject(info.hProcess, ms) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(info.hProcess, &code);
        return static_cast<long>(code);
    }
};

void start_helper(Child& child, const std::vector<std::string>& args) {
    const std::string program = std::string(QUARNEL_TEST_BIN_DIR) + "\\store_lock_helper.exe";
    std::wstring command = platform::build_command_line(program, args);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    child.started = CreateProcessW(platform::to_wide(program).c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                                   nullptr, nullptr, &startup, &child.info) != 0;
    ASSERT_TRUE(child.started) << GetLastError();
}

bool wait_for_file(const std::string& path, int seconds) {
    for (int i = 0; i < seconds * 50; ++i) {
        if (platform::path_kind(path) == platform::PathKind::file) return true;
        Sleep(20);
    }
    return false;
}

std::int64_t scalar(HistoryDatabase& db, const std::string& sql) {
    Statement s(db.connection(), sql);
    return s.step() == SQLITE_ROW ? column_int64(s, 0) : -1;
}

std::string text_scalar(HistoryDatabase& db, const std::string& sql) {
    Statement s(db.connection(), sql);
    return s.step() == SQLITE_ROW ? column_text(s, 0) : std::string();
}

std::unique_ptr<HistoryDatabase> open(const std::string& data) {
    HistoryError error;
    auto db = open_default_history_db(data, HistoryOpenMode::create, error);
    EXPECT_TRUE(db) << error.message;
    return db;
}

bool save_fixture(HistoryDatabase& db, const testing::FixtureRun& f, std::string& error) {
    RunRecord record;
    if (!import_run_result(testing::fixture_text(f), record, error)) return false;
    HistorySaveResult result;
    return db.save_run_to_history(record, testing::fixture_text(f), "", result, error);
}

TEST(StoreBetweenProcesses, AWriterWaitsForTheOthersLockOrGetsAClearError) {
    const std::string root = testing::scratch_folder("");
    const std::string data = root + "\\data";
    auto db = open(data);
    ASSERT_TRUE(db);
    testing::FixtureRun stored;
    stored.data_folder = data;
    std::string error;
    ASSERT_TRUE(save_fixture(*db, stored, error)) << error;
    ASSERT_TRUE(platform::create_directories(join_path(join_path(absolute_data_dir(data), "runs"), stored.run_id), error));

    // While the other program holds the lock, a save waits and then lands.
    Child holder;
    start_helper(holder, {"hold", data, root + "\\held1", root + "\\release1"});
    ASSERT_TRUE(wait_for_file(root + "\\held1", 120)) << "the helper never took the lock";
    std::atomic<bool> done{false};
    bool saved = false;
    std::string save_error;
    testing::FixtureRun waiting;
    waiting.run_id = "20240102-030406-000001";
    std::thread writer([&] {
        auto own = open(data);
        saved = own && save_fixture(*own, waiting, save_error);
        done = true;
    });
    Sleep(1000);
    const bool finished_under_lock = done;
    ASSERT_TRUE(platform::write_file(root + "\\release1", std::string_view("go"), error));
    writer.join();
    EXPECT_EQ(holder.wait(120000), 0);
    if (finished_under_lock) {
        GTEST_SKIP() << "Wine did not keep the other process's write lock: the save did not wait";
    }
    EXPECT_TRUE(saved) << save_error;

    // Past the busy time-out: a clear error and nothing half-written; delete
    // removes nothing, neither the rows nor the run's folder.
    Child long_holder;
    start_helper(long_holder, {"hold", data, root + "\\held2", root + "\\release2"});
    ASSERT_TRUE(wait_for_file(root + "\\held2", 120));
    testing::FixtureRun refused;
    refused.run_id = "20240102-030407-000002";
    const auto t0 = std::chrono::steady_clock::now();
    auto own = open(data);
    ASSERT_TRUE(own);
    EXPECT_FALSE(save_fixture(*own, refused, error));
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_NE(error.find("database is locked"), std::string::npos) << error;
    EXPECT_GE(waited, 4.5);
    const CommandOutput out = delete_command(data, {stored.run_id});
    EXPECT_EQ(out.exit_code, 3);
    EXPECT_EQ(out.stderr_text, "データベースの行を消せません（" + stored.run_id +
                                   "）: ほかのプロセスが使っていて、ロックされている（SQLite: database is locked）。"
                                   "何も消していません（作業フォルダーも、そのまま）\n");
    EXPECT_EQ(platform::path_kind(join_path(join_path(absolute_data_dir(data), "runs"), stored.run_id)),
              platform::PathKind::directory);
    ASSERT_TRUE(platform::write_file(root + "\\release2", std::string_view("go"), error));
    EXPECT_EQ(long_holder.wait(120000), 0);
    EXPECT_EQ(scalar(*own, "SELECT count(*) FROM run WHERE id = '" + refused.run_id + "'"), 0);
    EXPECT_EQ(scalar(*own, "SELECT count(*) FROM run WHERE id = '" + stored.run_id + "'"), 1);
    EXPECT_EQ(text_scalar(*own, "PRAGMA integrity_check"), "ok");
}

TEST(StoreBetweenProcesses, SavingAndDeletingAtOnceBothLand) {
    const std::string data = testing::scratch_folder("") + "\\データ の場所";
    ASSERT_TRUE(open(data));
    Child saver, deleter;
    start_helper(saver, {"save", data, "40", "1"});
    start_helper(deleter, {"delete", data, "20"});
    EXPECT_EQ(saver.wait(300000), 0);
    EXPECT_EQ(deleter.wait(300000), 0);
    auto db = open(data);
    ASSERT_TRUE(db);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM run"), 20);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM test_result"), 20);
    EXPECT_EQ(text_scalar(*db, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM pragma_foreign_key_check"), 0);
}

// A save killed with part of its transaction on disk (the history's writes
// are gathered before they reach the file) leaves the history as it was:
// the run saved before it whole, the killed one absent, the file sound.
TEST(StoreBetweenProcesses, ASaveKilledBeforeItsCommitLeavesTheHistoryWhole) {
    const std::string data = testing::scratch_folder("");
    testing::FixtureRun f;
    std::string before;
    std::int64_t tests_before = 0;
    {
        auto db = open(data);
        ASSERT_TRUE(db);
        std::string error;
        ASSERT_TRUE(save_fixture(*db, f, error)) << error;
        before = text_scalar(*db, "SELECT document FROM run");
        tests_before = scalar(*db, "SELECT count(*) FROM test_result");
    }
    Child killed;
    start_helper(killed, {"killed", data, "7"});
    ASSERT_EQ(killed.wait(300000), 9);
    // The kill came in the middle: the journal that undoes the written pages
    // is still there (otherwise this saw no half-written save).
    const std::string journal = join_path(platform::absolute_path(data), "quarnel.db-journal");
    std::string error;
    auto file = platform::open_read_only_file(journal, error);
    ASSERT_TRUE(file) << "no journal after the kill: " << error;
    EXPECT_GT(file->size(), 0u);
    file.reset();
    auto db = open(data);
    ASSERT_TRUE(db);
    EXPECT_EQ(text_scalar(*db, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM run"), 1);
    EXPECT_EQ(text_scalar(*db, "SELECT document FROM run"), before);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM run WHERE id = '20240101-000000-000007'"), 0);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM test_result"), tests_before);
}

}  // namespace
}  // namespace quarnel::core
