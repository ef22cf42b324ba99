// quarnel-cli export end to end: real programs under Wine on stored runs, one
// seeded from a real scan of the hostile-names plug-in and one holding hostile
// texts in every field an export shows. The files are left in
// QUARNEL_TEST_TMP_DIR\export-e2e\out for the outside readers (check_exports.sh).
#include <gtest/gtest.h>

#include "cli/tests/cli_test_support.h"
#include "core/json/json.h"
#include "core/store/history_db.h"
#include "core/store/run_record.h"
#include "core/store/tests/store_fixture.h"

namespace quarnel::cli {
namespace {

using json::Json;

const std::string kRoot = std::string(QUARNEL_TEST_TMP_DIR) + "\\export-e2e";
const std::string kData = kRoot + "\\data";
const std::string kOut = kRoot + "\\out";

struct Format {
    const char* name;
    const char* extension;
};
constexpr Format kFormats[] = {{"json", "json"}, {"junit", "xml"}, {"csv", "csv"}, {"sheet-csv", "sheet.csv"}};

// Every text an export shows, made hostile: markup, quotes, ampersand, CR,
// C1 and bidi controls, broken UTF-8, formula starts.
Json hostile_document(const std::string& run_id) {
    const std::string bad = "<b>\"q\" 'a' & \r\n\xC2\x85\xE2\x80\xAE\xC3\x28\xFF";
    core::testing::FixtureRun f;
    f.run_id = run_id;
    f.data_folder = kData;
    f.verdicts = {"pass", "fail", "warn", "crashed", "not_run", "reference"};
    Json doc = core::testing::fixture_document(f);
    int i = 0;
    for (Json& t : doc["tests"]) {
        t["title"] = "題" + bad;
        t["message"] = (i % 2 == 0 ? "=HYPERLINK(\"x\")" : "-1 ") + bad;
        t["code"] = "c" + bad;
        t["group"] = i < 3 ? "G01" : (i == 3 ? "G02" : "G01");
        t["sources"] = Json::array({Json{{"title", "出典" + bad}, {"url", "https://example.org/?a=1&b=2"}}});
        if (t["verdict"] == "crashed")
            t["stop"] = Json{{"kind", "crash" + bad}, {"phase", "process"},
                             {"crash", Json{{"location", "x+0x1"}, {"module", bad}, {"dump", "dumps/a.dmp"}}}};
        ++i;
    }
    doc["tests"][5]["reference"] = true;
    for (Json& r : doc["results"]) {
        r["message"] = "@" + bad;
        r["from"] = Json::array({Json{{"source", "scan"}, {"verdict", r["verdict"]}},
                                 Json{{"source", "load.t1"}, {"verdict", r["verdict"]}}});
    }
    doc["run"]["tests"] = Json::array({Json{{"duration_ms", 12}}, Json{{"duration_ms", 1500}}});
    return doc;
}

void store_document(const std::string& text) {
    core::HistoryError open_error;
    auto db = core::open_default_history_db(kData, core::HistoryOpenMode::create, open_error);
    ASSERT_TRUE(db) << open_error.message;
    core::RunRecord record;
    std::string error;
    ASSERT_TRUE(core::import_run_result(text, record, error)) << error;
    const std::string folder = kData + "\\runs\\" + record.run_id;
    ASSERT_TRUE(platform::create_directories(folder, error));
    write_text(folder + "\\run.json", text);
    core::HistorySaveResult saved;
    ASSERT_TRUE(db->save_run_to_history(record, text, "要約\n", saved, error)) << error;
}

// Every start has files of its own, so no output of an earlier start is read.
Outcome cli(const std::vector<std::string>& args) {
    static int serial = 0;
    return run_cli(args, "export-" + std::to_string(++serial));
}

// A real scan of the plug-in, turned into a stored run by store_seed_run.
std::string seed_from_scan(const std::string& plugin) {
    const Outcome scan = cli({"scan", std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\" + plugin + ".vst3", "--data-dir",
                  kData, "--json", "--no-container", "--yes"});
    EXPECT_NE(scan.code, 3u) << scan.err;
    const auto doc = json::parse(scan.out);
    if (!doc || !doc->contains("work_folder")) return {};
    const std::string folder = core::strip_long_path_prefix((*doc)["work_folder"]["path"].get<std::string>());
    const Outcome seeded = run_program(std::string(QUARNEL_TEST_BIN_DIR) + "\\store_seed_run.exe",
                                       {folder + "\\scan.json", kData, "pass", "fail", "crashed", "warn", "not_run",
                                        "reference"},
                                       "export-seed");
    EXPECT_EQ(seeded.code, 0u) << seeded.err;
    // "<run id> new"
    return seeded.out.substr(0, seeded.out.find_first_of(" \r\n"));
}

TEST(ExportEndToEnd, EveryTextFormatOnStoredRuns) {
    platform::RemovalCounts counts;
    std::string error;
    platform::remove_directory_tree(kRoot, counts, error);
    ASSERT_TRUE(platform::create_directories(kOut, error));
    const std::string hostile_id = "20240102-030405-a0b1c2";
    store_document(json::write_indented(hostile_document(hostile_id)) + "\n");
    const std::string scanned_id = seed_from_scan("QuarnelHostileNames");
    ASSERT_FALSE(scanned_id.empty());

    for (const auto& [tag, id] : {std::pair<std::string, std::string>{"hostile", hostile_id}, {"scanned", scanned_id}}) {
        const std::string stored = read_all(kData + "\\runs\\" + id + "\\run.json");
        for (const Format& f : kFormats) {
            const std::string file = kOut + "\\" + tag + "." + f.extension;
            const Outcome piped = cli({"export", id, "--format", f.name, "--data-dir", kData});
            EXPECT_EQ(piped.code, 0u) << f.name << piped.err;
            EXPECT_EQ(piped.err, "");
            const Outcome written =
                cli({"export", id.substr(0, 12), "--format", f.name, "--out", file, "--data-dir", kData});
            EXPECT_EQ(written.code, 0u) << written.err;
            EXPECT_EQ(written.out, "書き出しました（" + std::string(f.name) + "、実行 " + id + "）: " + file + "\n");
            EXPECT_EQ(read_all(file), piped.out) << f.name;
            if (std::string(f.name) == "json") {
                EXPECT_EQ(piped.out, stored);
                const Outcome shown = cli({"show", id, "--json", "--data-dir", kData});
                EXPECT_EQ(shown.out, stored);
            }
        }
        write_text(kOut + "\\" + tag + ".run.json", stored);
    }

    // A stored document edited to break a rule: exit 3, nothing on standard
    // output, the --out file neither created nor truncated, json included.
    Json broken = hostile_document("20240103-030405-d0e1f2");
    broken["tests"][0]["verdict"] = "PASS";
    store_document(json::write_compact(broken));
    write_text(kOut + "\\kept.txt", "before");
    for (const char* format : {"json", "junit", "csv", "sheet-csv", "html"}) {
        for (const std::string& out : {std::string(), kOut + "\\broken.out", kOut + "\\kept.txt"}) {
            std::vector<std::string> args = {"export", "20240103-030405-d0e1f2", "--format", format, "--data-dir", kData};
            if (!out.empty()) args.insert(args.end(), {"--out", out});
            const Outcome o = cli(args);
            EXPECT_EQ(o.code, 3u) << format;
            EXPECT_EQ(o.out, "");
            EXPECT_EQ(o.err, "書き出せません（" + std::string(format) +
                                 "）: tests[0] のテストの ID か判定が、決まりに合わない\n");
        }
    }
    EXPECT_EQ(platform::path_kind(kOut + "\\broken.out"), platform::PathKind::missing);
    EXPECT_EQ(read_all(kOut + "\\kept.txt"), "before");
}

}  // namespace
}  // namespace quarnel::cli
