// Test-only program for the store's tests between processes:
//   store_lock_helper hold <data> <marker> <release>  holds the write lock
//       until the release file exists (at most two minutes)
//   store_lock_helper save <data> <count> <first>     saves runs one by one
//   store_lock_helper delete <data> <count>           deletes the oldest runs
//   store_lock_helper killed <data> <run number>       saves a run of some 40 MB
//       and ends itself (exit code 9) just before the commit, with the
//       transaction's pages partly on disk
// Exit 0 when everything asked was done, 1 with the error on standard error.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/store/history_db.h"
#include "core/store/history_sql.h"

using namespace quarnel;

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

std::string run_id(int n) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "20240101-000000-%06x", n);
    return buffer;
}

std::string document(const std::string& id, int n, std::size_t padding = 0) {
    json::Json doc = {{"schema", "quarnel.run/1"},
                      {"plan", {{"planned", true}, {"preset", "quick"}}},
                      {"work_folder", {{"path", "C:\\data\\runs\\" + id}}},
                      {"hashes", {{"plugin", std::string(60, 'a') + std::to_string(1000 + n % 3)}}},
                      {"input", {{"name", "Gain.vst3"}}},
                      {"run", {{"started_at", "2024-01-01T00:00:" + std::to_string(10 + n % 50)}}},
                      {"tests", json::Json::array({{{"test", "t"}, {"verdict", "pass"},
                                                    {"measurements", {{"note", std::string(padding, 'm')}}}}})},
                      {"results", json::Json::array({{{"sheet_id", "S"}, {"verdict", "pass"}}})}};
    return json::write_compact(doc);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::vector<std::string> args = platform::utf8_arguments(argc, argv);
    if (args.size() < 3) return fail("usage");
    const std::string mode = args[1];
    core::HistoryError open_error;
    auto db = core::open_default_history_db(args[2], core::HistoryOpenMode::create, open_error);
    if (!db) return fail(open_error.message);
    std::string error;
    if (mode == "hold" && args.size() == 5) {
        core::Transaction transaction(db->connection());
        if (!transaction.active()) return fail(transaction.error());
        if (!core::exec_sql(db->connection(), "INSERT INTO plugin (name, vendor, created_at) VALUES ('held', '', '')", error))
            return fail(error);
        if (!platform::write_file(args[3], std::string_view("held"), error)) return fail(error);
        for (int i = 0; i < 6000 && platform::path_kind(args[4]) == platform::PathKind::missing; ++i) Sleep(20);
        return transaction.commit(error) ? 0 : fail(error);
    }
    if (mode == "exclusive" && args.size() == 5) {
        // As another program may hold it: no reader gets in until it ends.
        if (!core::exec_sql(db->connection(), "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; "
                                              "INSERT INTO plugin (name, vendor, created_at) VALUES ('held', '', '')",
                            error))
            return fail(error);
        if (!platform::write_file(args[3], std::string_view("held"), error)) return fail(error);
        for (int i = 0; i < 6000 && platform::path_kind(args[4]) == platform::PathKind::missing; ++i) Sleep(20);
        return core::exec_sql(db->connection(), "ROLLBACK", error) ? 0 : fail(error);
    }
    if (mode == "save" && args.size() == 5) {
        const int count = std::stoi(args[3]);
        const int first = std::stoi(args[4]);
        for (int n = first; n < first + count; ++n) {
            core::RunRecord record;
            const std::string id = run_id(n);
            const std::string text = document(id, n);
            if (!core::import_run_result(text, record, error)) return fail(error);
            core::HistorySaveResult result;
            if (!db->save_run_to_history(record, text, "", result, error)) return fail(id + ": " + error);
        }
        return 0;
    }
    if (mode == "killed" && args.size() == 4) {
        const int n = std::stoi(args[3]);
        const std::string id = run_id(n);
        // Far beyond SQLite's page cache: pages go to the file before the
        // commit, with the journal that undoes them.
        const std::string text = document(id, n, 20u << 20);
        core::RunRecord record;
        if (!core::import_run_result(text, record, error)) return fail(error);
        sqlite3_commit_hook(
            db->connection(),
            [](void*) -> int {
                TerminateProcess(GetCurrentProcess(), 9);
                return 1;
            },
            nullptr);
        core::HistorySaveResult result;
        db->save_run_to_history(record, text, "", result, error);
        return fail("the save went past its commit: " + error);
    }
    if (mode == "delete" && args.size() == 4) {
        const int count = std::stoi(args[3]);
        int deleted = 0;
        for (int attempt = 0; attempt < 6000 && deleted < count; ++attempt) {
            std::vector<std::string> ids = db->list_run_ids(error);
            if (!error.empty()) return fail(error);
            if (ids.empty()) {
                Sleep(10);
                continue;
            }
            if (!db->delete_history_run(ids.back(), error)) return fail(ids.back() + ": " + error);
            ++deleted;
        }
        return deleted == count ? 0 : fail("deleted " + std::to_string(deleted));
    }
    return fail("usage");
}
