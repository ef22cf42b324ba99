// Fills a data folder with stored runs (about 20 tests each) for the listing
// benchmark, and writes the listing's statement with an empty filter and the
// limit 20 as SQL text for the sqlite3 CLI.
//   bench_store_history <data folder> <runs>
#include <cstdio>
#include <string>

#include "core/json/json.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/store/history_db.h"
#include "core/store/history_sql.h"

using namespace quarnel;
using json::Json;

int wmain(int argc, wchar_t** argv) {
    const auto args = platform::utf8_arguments(argc, argv);
    if (args.size() != 3) return 3;
    const int runs = std::stoi(args[2]);
    core::HistoryError open_error;
    auto db = core::open_default_history_db(args[1], core::HistoryOpenMode::create, open_error);
    if (!db) {
        std::printf("error: %s\n", open_error.message.c_str());
        return 3;
    }
    std::string error;
    // Filling is not what is measured: no waiting for the disk here.
    core::exec_sql(db->connection(), "PRAGMA synchronous = OFF", error);
    for (int n = 0; n < runs; ++n) {
        char id[32], started[32];
        std::snprintf(id, sizeof id, "2024%02d%02d-%02d%02d%02d-%06x", 1 + n / 2000 % 12, 1 + n / 80 % 25, n / 3600 % 24,
                      n / 60 % 60, n % 60, n);
        std::snprintf(started, sizeof started, "2024-%02d-%02dT%02d:%02d:%02d", 1 + n / 2000 % 12, 1 + n / 80 % 25,
                      n / 3600 % 24, n / 60 % 60, n % 60);
        Json tests = Json::array();
        for (int t = 0; t < 20; ++t)
            tests.push_back(Json{{"test", "load.t" + std::to_string(t)}, {"verdict", t % 9 ? "pass" : "fail"},
                                 {"code", "ok"}, {"message", "理由の文"}, {"measurements", Json{{"n", t}}}});
        const std::string plugin = "Plugin" + std::to_string(n % 40);
        Json doc = {{"schema", "quarnel.run/1"},
                    {"plan", {{"planned", true}, {"preset", "standard"}}},
                    {"work_folder", {{"path", "C:\\data\\runs\\" + std::string(id)}}},
                    {"hashes", {{"plugin", std::string(58, 'a') + std::to_string(100000 + n % 200)}}},
                    {"input", {{"name", plugin + ".vst3"}}},
                    {"scan", {{"factory", {{"vendor", "Vendor"}}}}},
                    {"environment", {{"os_name", "Windows"}, {"isolation", {{"level", "contained"}}}}},
                    {"profile", {{"name", "p"}}},
                    {"run", {{"started_at", started}}},
                    {"tests", tests},
                    {"results", Json::array({{{"sheet_id", "LOAD-01"}, {"verdict", "pass"}}})}};
        const std::string text = json::write_compact(doc);
        core::RunRecord record;
        core::HistorySaveResult result;
        if (!core::import_run_result(text, record, error) ||
            !db->save_run_to_history(record, text, "summary", result, error)) {
            std::printf("error: %s\n", error.c_str());
            return 3;
        }
    }
    std::string sql(core::history_listing_sql());
    sql.replace(sql.find("?1"), 2, "''");
    for (std::size_t at; (at = sql.find("?1")) != std::string::npos;) sql.replace(at, 2, "''");
    sql.replace(sql.find("?2"), 2, "20");
    if (!platform::write_file(core::join_path(args[1], "listing.sql"), sql + ";\n", error)) return 3;
    std::printf("stored %d runs\n", runs);
    return 0;
}
