// Test-only program: turns the scan.json of a real scan into a planned run
// document ("quarnel.run/1") in the same run folder, writes it as run.json
// and saves it in the history, as a run would. Used by the end-to-end checks
// of the store until they can run whole checks.
//   store_seed_run <scan.json> <data folder> [verdict ...]
// Prints the run id.
#include <cstdio>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "core/platform/environment.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/store/history_db.h"
#include "core/store/run_record.h"

using namespace quarnel;
using json::Json;

int wmain(int argc, wchar_t** argv) {
    const std::vector<std::string> args = platform::utf8_arguments(argc, argv);
    if (args.size() < 3) {
        std::fputs("usage: store_seed_run <scan.json> <data folder> [verdict ...]\n", stderr);
        return 3;
    }
    std::vector<std::string> verdicts(args.begin() + 3, args.end());
    if (verdicts.empty()) verdicts = {"pass", "fail"};
    std::string error;
    auto file = platform::open_read_only_file(args[1], error);
    if (!file) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 3;
    }
    std::string text(static_cast<std::size_t>(file->size()), '\0');
    file->read_at(0, {reinterpret_cast<std::uint8_t*>(text.data()), text.size()});
    auto scan = json::parse(text);
    if (!scan || !scan->is_object()) {
        std::fputs("scan.json unreadable\n", stderr);
        return 3;
    }
    Json doc = *scan;
    doc["schema"] = "quarnel.run/1";
    const std::string work = (*scan)["work_folder"]["path"].get<std::string>();
    const std::string run_id(core::file_name_of(core::strip_long_path_prefix(work)));
    doc["plan"] = Json{{"planned", true}, {"preset", "standard"}, {"strictness", "normal"}, {"plugin_kind", "auto"},
                       {"seed", 1}, {"only", Json::array()}, {"kinds", Json::array()}};
    Json run_tests = Json::array();
    Json tests = Json::array();
    Json results = (*scan).contains("results") ? (*scan)["results"] : Json::array();
    std::string cid, class_name;
    for (const Json& c : (*scan)["scan"]["classes"]) {
        if (c.value("category", "") == "Audio Module Class") {
            cid = c.value("cid", "");
            class_name = c.value("name", "");
            break;
        }
    }
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
        const std::string sheet = "SEED-" + std::to_string(i + 1);
        tests.push_back(Json{{"test", "seed.t" + std::to_string(i + 1)}, {"title", "種"}, {"group", "G01"},
                             {"class", cid}, {"class_name", class_name}, {"verdict", verdicts[i]}, {"code", "seeded"},
                             {"message", "種の結果"}, {"reference", false}, {"session", 1},
                             {"sheet_ids", Json::array({sheet})}, {"measurements", Json{{"i", i}}},
                             {"evidence", Json::array()}, {"sources", Json::array()}});
        run_tests.push_back(Json{{"duration_ms", 1}, {"timings", Json{{"total_ms", 1}}}});
        results.push_back(Json{{"sheet_id", sheet}, {"verdict", verdicts[i]}, {"code", "seeded"}, {"message", "種"},
                               {"from", Json::array({Json{{"source", "seed.t" + std::to_string(i + 1)},
                                                          {"verdict", verdicts[i]}}})},
                               {"sources", Json::array()}});
    }
    doc["run"] = Json{{"id", run_id}, {"started_at", platform::local_time_iso_text()}, {"duration_ms", 10},
                      {"saved", true}, {"tests", run_tests}, {"session_duration_ms", Json::array({5})}};
    doc["tests"] = tests;
    doc["results"] = results;
    doc["sessions"] = Json::array({Json{{"number", 1}, {"tests", Json::array()}, {"outcome", "completed"},
                                        {"outcome_code", "completed"}, {"processes_created", 1},
                                        {"processes_left", 0}, {"all_exited", true}}});
    const std::string document = json::write_indented(doc, 2) + "\n";

    core::RunRecord record;
    if (!core::import_run_result(document, record, error)) {
        std::fprintf(stderr, "import: %s\n", error.c_str());
        return 3;
    }
    core::HistoryError open_error;
    auto db = core::open_default_history_db(args[2], core::HistoryOpenMode::create, open_error);
    if (!db) {
        std::fprintf(stderr, "open: %s\n", open_error.message.c_str());
        return 3;
    }
    core::HistorySaveResult saved;
    if (!db->save_run_to_history(record, document, "種の実行 " + run_id + "\n", saved, error)) {
        std::fprintf(stderr, "save: %s\n", error.c_str());
        return 3;
    }
    if (!platform::write_file(core::join_path(work, "run.json"), document, error)) {
        std::fprintf(stderr, "write: %s\n", error.c_str());
        return 3;
    }
    std::printf("%s %s\n", run_id.c_str(), saved.linked_by.c_str());
    return 0;
}
