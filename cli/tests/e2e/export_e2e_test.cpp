// quarnel-cli export end to end: real programs under Wine on runs stored by
// real `quarnel-cli run`s and on one holding hostile texts in every field an
// export shows. The files are left in
// QUARNEL_TEST_TMP_DIR\export-e2e\out for the outside readers (check_exports.sh).
#include <gtest/gtest.h>

#include <set>

#include "cli/tests/cli_test_support.h"
#include "core/json/json.h"
#include "core/platform/environment.h"
#include "core/platform/png.h"
#include "core/platform/sha256.h"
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
constexpr Format kFormats[] = {{"json", "json"},           {"junit", "xml"}, {"csv", "csv"},
                               {"sheet-csv", "sheet.csv"}, {"html", "html"}};

// Every text an export shows, made hostile: markup, quotes, ampersand, CR,
// C1 and bidi controls, broken UTF-8, formula starts.
std::string home_folder() { return platform::get_environment_variable("USERPROFILE").value_or(""); }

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
    // Paths the HTML report must hide behind its placeholders.
    doc["tests"][1]["message"] = "保存先 " + kData + "\\runs\\" + run_id + "\\evidence\\t.wav、入れたもの C:\\in\\Gain.vst3、" +
                                 "利用者 " + home_folder() + "\\Music、データ " + kData + "\\quarnel.db";
    return doc;
}

// A screenshot as an editor test would leave it: a PNG of the project's own
// writer in the run's evidence folder, its entry in the document.
Json screenshot_entry(const std::string& run_id, const std::string& name) {
    const std::string folder = kData + "\\runs\\" + run_id + "\\evidence";
    std::string error;
    EXPECT_TRUE(platform::create_directories(folder, error)) << error;
    std::vector<std::uint8_t> pixels(32 * 24 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
    EXPECT_TRUE(platform::write_png(folder + "\\" + name, 32, 24, pixels, error)) << error;
    const std::string bytes = read_all(folder + "\\" + name);
    return Json{{"kind", "image"}, {"file", "evidence/" + name}, {"sha256", *platform::sha256_hex(bytes)},
                {"bytes", static_cast<std::int64_t>(bytes.size())}};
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

// A real `quarnel-cli run` of a bundle, stored in the history as every run
// is; gives its run id (empty when it stored none).
std::string stored_run(const std::string& bundle, std::vector<std::string> options) {
    std::vector<std::string> args = {"run", std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\" + bundle + ".vst3",
                                     "--data-dir", kData, "--json", "--no-container", "--yes", "--no-compare"};
    args.insert(args.end(), options.begin(), options.end());
    const Outcome run = cli(args);
    EXPECT_NE(run.code, 3u) << bundle << run.err;
    const auto doc = json::parse(run.out);
    if (!doc || !doc->contains("run")) {
        ADD_FAILURE() << bundle << ": no run document\n" << run.err;
        return {};
    }
    return (*doc)["run"]["id"].get<std::string>();
}

TEST(ExportEndToEnd, EveryTextFormatOnStoredRuns) {
    platform::RemovalCounts counts;
    std::string error;
    platform::remove_directory_tree(kRoot, counts, error);
    ASSERT_TRUE(platform::create_directories(kOut, error));
    const std::string hostile_id = "20240102-030405-a0b1c2";
    Json hostile = hostile_document(hostile_id);
    hostile["tests"][1]["evidence"].push_back(screenshot_entry(hostile_id, "editor.png"));
    store_document(json::write_indented(hostile) + "\n");
    write_text(kOut + "\\hostile.editor.png", read_all(kData + "\\runs\\" + hostile_id + "\\evidence\\editor.png"));
    // The same screenshot changed by one byte after it was recorded.
    const std::string tampered_id = "20240102-030405-b0b1c2";
    Json tampered = hostile_document(tampered_id);
    tampered["tests"][1]["evidence"].push_back(screenshot_entry(tampered_id, "editor.png"));
    store_document(json::write_indented(tampered) + "\n");
    {
        const std::string shot = kData + "\\runs\\" + tampered_id + "\\evidence\\editor.png";
        std::string bytes = read_all(shot);
        bytes[bytes.size() / 2] ^= 0x01;
        write_text(shot, bytes);
    }
    // Real runs: passes, a reference test and a test with nothing to check
    // yet (compat.old-state without an earlier build: not_run); a failing
    // load test; a crash in process (stop record,
    // dump); names made hostile by the plug-in itself.
    const std::vector<std::pair<std::string, std::string>> runs = {
        {"hostile", hostile_id},
        {"tampered", tampered_id},
        {"gain", stored_run("QuarnelGain", {"--only", "load.speed", "--only", "ref.locale", "--only", "compat.old-state"})},
        {"unwritten", stored_run("QuarnelUnwrittenOutput", {"--only", "load.block-sizes"})},
        {"crash", stored_run("ProcessFaults", {"--class", "51A7F0000000000000000000000000CF", "--only",
                                               "load.block-sizes"})},
        {"names", stored_run("QuarnelHostileNames", {"--only", "load.speed"})},
    };
    std::set<std::string> verdicts;
    for (const auto& [tag, id] : runs) {
        ASSERT_FALSE(id.empty()) << tag;
        const auto doc = json::parse(read_all(kData + "\\runs\\" + id + "\\run.json"));
        ASSERT_TRUE(doc) << tag;
        if (tag == "hostile" || tag == "tampered") continue;
        for (const Json& t : (*doc)["tests"]) verdicts.insert(t["verdict"].get<std::string>());
        if (tag == "crash") {
            const Json* crashed = nullptr;
            for (const Json& t : (*doc)["tests"])
                if (t["verdict"] == "crashed") crashed = &t;
            ASSERT_TRUE(crashed) << json::write_compact(*doc);
            EXPECT_TRUE((*crashed)["stop"].is_object()) << json::write_compact(*crashed);
        }
    }
    EXPECT_EQ(verdicts, (std::set<std::string>{"pass", "fail", "crashed", "not_run", "reference"}));

    for (const auto& [tag, id] : runs) {
        const std::string stored = read_all(kData + "\\runs\\" + id + "\\run.json");
        for (const Format& f : kFormats) {
            const std::string file = kOut + "\\" + tag + "." + f.extension;
            const Outcome piped = cli({"export", id, "--format", f.name, "--data-dir", kData});
            EXPECT_EQ(piped.code, 0u) << f.name << piped.err;
            EXPECT_EQ(piped.err, "");
            const Outcome written =
                cli({"export", id.substr(0, id.size() - 2), "--format", f.name, "--out", file, "--data-dir", kData});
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
        // What the HTML report must never show, and (for the fixtures that
        // name them) the placeholders that stand in their place.
        const auto doc = json::parse(stored);
        Json paths = Json{{"hidden", Json::array({kData, home_folder()})}, {"placeholders", Json::array()}};
        if (doc && (*doc)["input"].contains("path")) paths["hidden"].push_back((*doc)["input"]["path"]);
        if (tag == "hostile" || tag == "tampered")
            paths["placeholders"] = Json::array({"<作業フォルダー>", "<データの場所>", "<入れた場所>", "<利用者>"});
        write_text(kOut + "\\" + tag + ".paths.json", json::write_compact(paths));
    }
    // The screenshot goes into the page as it is; changed by one byte, it is
    // refused with the reader's reason and no picture.
    const std::string hostile_html = read_all(kOut + "\\hostile.html");
    EXPECT_NE(hostile_html.find("<figure class=\"shot\" id=\"img-1\"><img src=\"data:image/png;base64,"), std::string::npos);
    const std::string tampered_html = read_all(kOut + "\\tampered.html");
    EXPECT_EQ(tampered_html.find("data:image"), std::string::npos);
    EXPECT_NE(tampered_html.find("画像 evidence/editor.png: 入れられなかった: "), std::string::npos);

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
    // `show --json` reads the document through the same checks and refuses it
    // with the same reason; `compare` refuses it as well.
    const Outcome shown = cli({"show", "20240103-030405-d0e1f2", "--json", "--data-dir", kData});
    EXPECT_EQ(shown.code, 3u);
    EXPECT_EQ(shown.out, "");
    EXPECT_EQ(shown.err, "保存した実行の記録を使えません（実行 20240103-030405-d0e1f2）: tests[0] のテストの ID か判定が、"
                         "決まりに合わない\n");
    const Outcome compared = cli({"compare", hostile_id, "20240103-030405-d0e1f2", "--data-dir", kData});
    EXPECT_EQ(compared.code, 3u) << compared.out;
    EXPECT_NE(compared.err.find("tests[0] のテストの ID か判定が、決まりに合わない"), std::string::npos) << compared.err;
}

// A data folder moved or copied elsewhere (a restored profile, a drive of
// another letter): the run recorded its folder at the old place, and its
// screenshot is embedded from the run's folder in the data folder given.
TEST(ExportEndToEnd, AMovedDataFolderStillEmbedsItsScreenshots) {
    const std::string id = "20240104-030405-c0b1c2";
    Json moved = hostile_document(id);
    moved["work_folder"]["path"] = "\\\\?\\C:\\old place\\runs\\" + id;
    moved["tests"][1]["evidence"].push_back(screenshot_entry(id, "editor.png"));
    store_document(json::write_indented(moved) + "\n");
    const Outcome html = cli({"export", id, "--format", "html", "--data-dir", kData});
    EXPECT_EQ(html.code, 0u) << html.err;
    EXPECT_NE(html.out.find("<figure class=\"shot\" id=\"img-1\"><img src=\"data:image/png;base64,"), std::string::npos);
    EXPECT_EQ(html.out.find("入れられなかった"), std::string::npos);
}

}  // namespace
}  // namespace quarnel::cli
