// End to end: the run subcommand of quarnel-cli, in process, starting the
// real quarnel-runner-x64 on the project's own test plug-ins under Wine.
// Wine has no AppContainer, so every run but one goes outside it with
// consent given by flag.
#include <windows.h>

#include <gtest/gtest.h>

#include <iostream>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>

#include "core/export_command/export_command.h"
#include "core/json/json.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/session/sandbox.h"
#include "tests/run_e2e.h"

namespace quarnel {
namespace {

const std::string kTmp = QUARNEL_TEST_TMP_DIR;
const std::string kPlugins = QUARNEL_TEST_PLUGIN_DIR;

using e2e::cli_run;
using e2e::EnvironmentVariable;
using e2e::unix_path;
using e2e::fresh_folder;
using e2e::read_file;
using e2e::run_folders;
using e2e::RunResult;
using e2e::test_entry;

std::string fault_cid(unsigned number) {
    char text[40];
    std::snprintf(text, sizeof text, "51A7F000000000000000000000000000");
    std::snprintf(text + 24, sizeof text - 24, "%08X", number);
    return text;
}


// Lines for the outside checks (sha256sum, sox, sqlite3) of
// tests/check_run_outputs.sh, which runs after this program.
void note_outside_check(const std::string& line) {
    std::string error;
    const std::string file = kTmp + "\\e2e-run\\outside-checks.txt";
    std::string text = read_file(file) + line + "\n";
    platform::write_file(file, text, error);
}


class RunE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        platform::create_directories(kTmp + "\\e2e-run", error);
        platform::delete_file(kTmp + "\\e2e-run\\outside-checks.txt", error);
    }
};

TEST_F(RunE2E, GainStandardRun) {
    const std::string data = fresh_folder("gain");
    const std::string out = data + "\\out.json";
    RunResult r = cli_run(data, {kPlugins + "\\QuarnelGain.vst3", "--out", out});
    EXPECT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    const json::Json& doc = r.doc;
    EXPECT_EQ(doc.size(), 25u);
    EXPECT_EQ(doc["schema"], "quarnel.run/1");
    EXPECT_EQ(doc["exit_code"], 0);
    EXPECT_EQ(doc["scan"]["outcome"]["kind"], "completed");
    EXPECT_EQ(read_file(out), r.run_json) << "--out writes the same document as run.json";
    const std::string folder = doc["work_folder"]["path"];
    EXPECT_EQ(doc["run"]["id"], std::string(core::file_name_of(folder)));
    // One session per batch: every test that a session ran names it, and the
    // session lists it.
    const json::Json& sessions = doc["sessions"];
    ASSERT_GE(sessions.size(), 5u);
    for (const json::Json& s : sessions) EXPECT_EQ(s["outcome"], "completed") << s.dump();
    for (const json::Json& t : doc["tests"]) {
        if (t["session"].is_null()) continue;
        const auto& listed = sessions[t["session"].get<std::size_t>() - 1]["tests"];
        EXPECT_NE(std::find(listed.begin(), listed.end(), t["test"]), listed.end()) << t["test"];
    }
    for (const char* id : {"load.lifecycle.repeat", "load.instances.many", "load.block-sizes", "load.bus-arrangements",
                           "load.speed", "sys.child-processes"}) {
        const json::Json* t = test_entry(doc, id);
        ASSERT_TRUE(t) << id;
        EXPECT_EQ((*t)["verdict"], "pass") << id << " " << (*t)["message"];
    }
    // What has no runner code, judge or tool yet is not run with its reason,
    // never a pass.
    const json::Json* sys_network = test_entry(doc, "sys.network");
    ASSERT_TRUE(sys_network);
    EXPECT_EQ((*sys_network)["verdict"], "not_run") << "sockets carry no owner under Wine";
    EXPECT_EQ((*sys_network)["code"], "owner_unknown");
    EXPECT_EQ((*test_entry(doc, "sys.write-locations"))["code"], "no_vm");
    for (const json::Json& t : doc["tests"]) {
        if (t["verdict"] == "pass") {
            EXPECT_EQ(t["code"], "ok") << t["test"];
            continue;
        }
        EXPECT_FALSE(t["code"].get<std::string>().empty()) << t["test"];
        EXPECT_FALSE(t["message"].get<std::string>().empty()) << t["test"];
    }
    EXPECT_EQ(doc["comparison"]["reason"]["code"], "no_previous_record");
    EXPECT_EQ(doc["plan"]["planned"], true);
    // The text report: the scan's report, the test lines, the runner line.
    EXPECT_TRUE(r.out.starts_with("Plugin Quarnel 1.0.0 — スキャン")) << r.out.substr(0, 200);
    EXPECT_NE(r.out.find("\n==== テスト（段階: standard、厳しさ: ふつう、乱数の種 1）====\n"), std::string::npos);
    EXPECT_NE(r.out.find("  [合格] load.speed（LOAD-09）\n"), std::string::npos);
    EXPECT_NE(r.out.find("実行役: テストのために " + std::to_string(sessions.size()) + " 回起動した\n"), std::string::npos);
    EXPECT_NE(r.out.find("実行の ID: " + doc["run"]["id"].get<std::string>()), std::string::npos);
    EXPECT_NE(r.err.find("エディターのテストでは、プラグインのウィンドウが画面に出ます。"), std::string::npos);
}

TEST_F(RunE2E, DocumentOutputsAndRefusals) {
    const std::string gain = kPlugins + "\\QuarnelGain.vst3";
    {
        const std::string data = fresh_folder("json");
        RunResult r = cli_run(data, {gain, "--json", "--only", "load.speed", "--no-compare"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, r.run_json) << "--json prints only the document, byte for byte";
        EXPECT_EQ(r.doc["comparison"]["reason"]["code"], "compare_disabled");
        EXPECT_EQ(r.doc["tests"].size(), 1u);
        EXPECT_EQ(r.doc["plan"]["only"], json::Json::array({"load.speed"}));
        // A named result document is read as the baseline.
        const std::string earlier = data + "\\earlier.json";
        std::string error;
        ASSERT_TRUE(platform::write_file(earlier, r.run_json, error));
        RunResult b = cli_run(data, {gain, "--only", "load.speed", "--baseline", earlier});
        EXPECT_EQ(b.code, 0) << b.err;
        EXPECT_EQ(b.doc["plan"]["baseline"], earlier);
        EXPECT_EQ(b.doc["comparison"]["baseline"]["selected_by"], "named_file") << b.doc["comparison"];
        // An unusable baseline ends the run before the scan.
        const std::size_t before = run_folders(data);
        RunResult bad = cli_run(data, {gain, "--baseline", data + "\\none.json"});
        EXPECT_EQ(bad.code, 3);
        EXPECT_NE(bad.err.find("  - 基準にする実行（--baseline）を使えない: "), std::string::npos) << bad.err;
        EXPECT_EQ(run_folders(data), before);
    }
    {
        const std::string data = fresh_folder("refusals");
        RunResult only = cli_run(data, {gain, "--only", "no.such.test"});
        EXPECT_EQ(only.code, 3);
        EXPECT_TRUE(only.out.empty());
        EXPECT_NE(only.err.find("指定に誤りがあるので、実行していません。\n  - 知らないテストの ID・シートの ID: no.such.test"),
                  std::string::npos)
            << only.err;
        EXPECT_EQ(run_folders(data), 0u) << "refused before the scan";
        // A sheet id every report shows, judged by the static inspection:
        // named as such, never as unknown.
        RunResult statics = cli_run(data, {gain, "--only", "LOAD-12"});
        EXPECT_EQ(statics.code, 3);
        EXPECT_NE(statics.err.find("  - LOAD-12 は、静的な検査（スキャン）が毎回判定するシートの ID で、テストではないので "
                                   "--only では選べない"),
                  std::string::npos)
            << statics.err;
        EXPECT_EQ(statics.err.find("知らない"), std::string::npos) << statics.err;
        EXPECT_EQ(run_folders(data), 0u);
        // Options that name something that is not there are refused before
        // the scan; a class the plug-in does not have only the scan can
        // find, and is refused right after it. None leaves anything behind.
        struct Refusal {
            std::vector<std::string> options;
            std::string text;
            bool after_scan;
        };
        const std::string no_tool = data + "\\none\\pluginval.exe";
        const std::string no_older = data + "\\none\\Old.vst3";
        const Refusal refusals[] = {
            {{"--pluginval", no_tool},
             "pluginval を使えないので、実行していません（--pluginval " + no_tool + "）: pluginval の実行ファイルが見つからない: ",
             false},
            {{"--older", no_older},
             "  - 古い版（--older）を使えない: 受け付けられない形（見つからない（パスを確かめる））: " + no_older, false},
            {{"--class", "00000000000000000000000000000000"},
             "  - そのクラス ID のオーディオのクラスが、プラグインにない: 00000000000000000000000000000000", true},
        };
        for (const Refusal& c : refusals) {
            std::vector<std::string> line = {gain, "--only", "load.speed"};
            line.insert(line.end(), c.options.begin(), c.options.end());
            RunResult refused = cli_run(data, line);
            EXPECT_EQ(refused.code, 3) << c.options[0] << ": " << refused.err;
            EXPECT_TRUE(refused.out.empty()) << c.options[0];
            EXPECT_NE(refused.err.find(c.text), std::string::npos) << refused.err;
            EXPECT_EQ(refused.err.find("Plugin Quarnel 1.0.0 — スキャン") != std::string::npos, c.after_scan)
                << c.options[0] << ": " << refused.err;
            EXPECT_EQ(run_folders(data), 0u) << c.options[0];
        }
        // The contained run: Wine has no AppContainer, so it ends with its
        // error, never outside it.
        RunResult contained = cli_run(data, {gain, "--only", "load.speed"}, true);
        EXPECT_EQ(contained.code, 3);
        EXPECT_NE(contained.err.find("実行役を閉じ込める場所（AppContainer）を用意できない: "), std::string::npos)
            << contained.err;
        EXPECT_EQ(run_folders(data), 0u);
        // Output files that cannot be written are found out before anything
        // runs: a folder in the place of the result file, an export into a
        // folder that is not there.
        for (const std::vector<std::string>& outputs :
             {std::vector<std::string>{"--out", data}, {"--html", data + "\\none\\r.html"}}) {
            RunResult out = cli_run(data, {gain, "--only", "load.speed", outputs[0], outputs[1], "--csv", data + "\\c.csv"});
            EXPECT_EQ(out.code, 3);
            EXPECT_TRUE(out.out.empty());
            EXPECT_NE(out.err.find("書く先のファイルを使えないので、実行していません（" + outputs[0] + " " + outputs[1] + "）: "),
                      std::string::npos)
                << out.err;
            EXPECT_EQ(run_folders(data), 0u) << outputs[0];
            EXPECT_EQ(platform::path_kind(data + "\\c.csv"), platform::PathKind::missing);
        }
        // One whose folder goes while the run runs (a sandbox an interrupted
        // run left in the work root, which this run's start clears away):
        // the report and the run id come first, the other files are written,
        // and the run ends with 3.
        const std::string left = data + "\\w\\0a1b2c3d";
        std::string error;
        ASSERT_TRUE(platform::create_directories(left + "\\vm", error)) << error;
        ASSERT_TRUE(platform::write_file(left + ".lock", std::string_view(), error)) << error;
        RunResult late = cli_run(data, {gain, "--only", "load.speed", "--out", left + "\\r.json", "--html",
                                        data + "\\late.html"});
        EXPECT_EQ(late.code, 3) << late.err;
        EXPECT_EQ(platform::path_kind(left), platform::PathKind::missing) << "the stale sandbox is removed";
        EXPECT_EQ(platform::path_kind(left + ".lock"), platform::PathKind::missing);
        ASSERT_TRUE(late.doc.is_object()) << late.err;
        EXPECT_EQ(late.doc["run"]["saved"], true);
        EXPECT_NE(late.out.find("[合格] load.speed"), std::string::npos) << late.out;
        EXPECT_NE(late.out.find("実行の ID: " + late.doc["run"]["id"].get<std::string>()), std::string::npos);
        EXPECT_NE(late.out.find("書き出しました（html）: " + data + "\\late.html\n"), std::string::npos);
        EXPECT_NE(late.err.find("結果のファイルを書けません（" + left + "\\r.json）: "), std::string::npos) << late.err;
        EXPECT_EQ(platform::path_kind(data + "\\late.html"), platform::PathKind::file);
        // Exports written after the run are the bytes `export` gives for the
        // stored run.
        RunResult exported = cli_run(data, {gain, "--only", "load.speed", "--junit", data + "\\j.xml", "--csv",
                                            data + "\\r.csv"});
        EXPECT_EQ(exported.code, 0) << exported.err;
        EXPECT_NE(exported.out.find("[合格] load.speed"), std::string::npos);
        EXPECT_NE(exported.out.find("書き出しました（junit）: " + data + "\\j.xml\n"), std::string::npos);
        const std::string run_id = exported.doc["run"]["id"].get<std::string>();
        const core::CommandOutput stored_junit = core::export_command(data, run_id, core::ExportFormat::junit, "");
        const core::CommandOutput stored_csv = core::export_command(data, run_id, core::ExportFormat::csv, "");
        EXPECT_EQ(stored_junit.exit_code, 0) << stored_junit.stderr_text;
        EXPECT_EQ(read_file(data + "\\j.xml"), stored_junit.stdout_text);
        EXPECT_NE(stored_junit.stdout_text.find("<testcase classname=\"quarnel.G01\" name=\"load.speed"),
                  std::string::npos);
        EXPECT_EQ(read_file(data + "\\r.csv"), stored_csv.stdout_text);
        RunResult html = cli_run(data, {gain, "--only", "load.speed", "--html", data + "\\r.html"});
        EXPECT_EQ(html.code, 0) << html.err;
        const core::CommandOutput stored_html = core::export_command(
            data, html.doc["run"]["id"].get<std::string>(), core::ExportFormat::html, "");
        EXPECT_EQ(stored_html.exit_code, 0) << stored_html.stderr_text;
        EXPECT_EQ(read_file(data + "\\r.html"), stored_html.stdout_text);
        EXPECT_TRUE(stored_html.stdout_text.starts_with("<!DOCTYPE html>\n"));
        // An older build that is the same file is refused after the scan,
        // which keeps its report in front of the refusal.
        RunResult older = cli_run(data, {gain, "--only", "load.speed", "--older", gain});
        EXPECT_EQ(older.code, 3);
        EXPECT_TRUE(older.out.empty());
        const std::size_t scan_text = older.err.find("Plugin Quarnel 1.0.0 — スキャン");
        const std::size_t refusal = older.err.find("  - 古い版（--older）を使えない: 調べる版と同じファイル（ハッシュが同じ）: ");
        EXPECT_NE(scan_text, std::string::npos);
        EXPECT_NE(refusal, std::string::npos) << older.err;
        EXPECT_LT(scan_text, refusal);
        EXPECT_FALSE(older.doc.is_object()) << "a refused run leaves no run folder";
    }
}

TEST_F(RunE2E, ProfileTimeLimitAndPlainFolder) {
    const std::string data = fresh_folder("limits");
    const std::string profile = data + "\\short.json";
    std::string error;
    // The shortest run limit a profile may give, against work that outlasts
    // it on any PC: QuarnelSlowInit takes 300 ms in every initialize, which
    // the scan and each of the first three one-test batches call at least
    // once (one lifecycle repeat keeps each batch short), so at least 1.2 s
    // have passed before the last batch, however fast the PC is.
    ASSERT_TRUE(platform::write_file(
        profile,
        R"({"schema": "quarnel.profile/1", "limits": {"run_limit_ms": 1000}, "counts": {"lifecycle_repeats": 1}})",
        error));
    RunResult r = cli_run(data, {kPlugins + "\\QuarnelSlowInit.vst3", "--profile", profile, "--only", "LOAD-01",
                                 "--only", "LOAD-07", "--only", "LOAD-09", "--only", "LOAD-15"});
    EXPECT_EQ(r.code, 2) << r.err;
    const json::Json* last = test_entry(r.doc, "load.unicode-profile");
    ASSERT_TRUE(last) << r.err;
    EXPECT_EQ((*last)["verdict"], "not_run");
    // On a busy machine the scan alone can outlast the second: the limit then
    // cuts the scan, and no test knows its class.
    if ((*last)["code"] == "scan_incomplete") {
        EXPECT_EQ((*last)["message"], "スキャンが終わらなかったので、相手のクラスが分からない");
    } else {
        EXPECT_EQ((*last)["code"], "time_limit");
        EXPECT_EQ((*last)["message"], "1 回の実行の時間の上限（1 秒）を超えたので、実行していない");
    }
    EXPECT_EQ(r.doc["exit_code"], 2);
    // A plain folder tests nothing: exit 3, the candidates still listed.
    RunResult folder = cli_run(data, {kPlugins});
    EXPECT_EQ(folder.code, 3);
    EXPECT_NE(folder.out.find("QuarnelGain.vst3"), std::string::npos) << folder.out.substr(0, 400);
    // The way on is this run with one of them, its own options kept.
    EXPECT_NE(folder.out.find("\n1 つを選んで、quarnel-cli run <そのパス> --data-dir " + data +
                              " --no-container --yes に渡してください。\n"),
              std::string::npos)
        << folder.out;
    EXPECT_EQ(folder.out.find("--static-only"), std::string::npos);
}

// Folder problems outside the container say what could not be done, with
// which folder and why, and name no AppContainer: a file where the data
// folder should be, a data folder too deep for Windows to start a program in.
// (A folder without write permission cannot be made here, where the tests run
// as root: its words are those of the platform's error texts.)
TEST_F(RunE2E, FolderProblemsSayWhatWhereAndWhy) {
    const std::string gain = kPlugins + "\\QuarnelGain.vst3";
    const std::string root = fresh_folder("folder-problems");
    // The consent warning before the run speaks of the AppContainer left out;
    // nothing after it may.
    auto no_container_word = [](const RunResult& r) {
        std::string text = r.out + r.err;
        const std::string warning = core::no_container_warning();
        if (const std::size_t at = text.find(warning); at != std::string::npos) text.erase(at, warning.size());
        EXPECT_EQ(text.find("AppContainer"), std::string::npos) << r.out << r.err;
        EXPECT_EQ(r.err.find("指定に誤りがある"), std::string::npos) << r.err;
    };
    {
        const std::string file = root + "\\data-is-a-file";
        std::string error;
        ASSERT_TRUE(platform::write_file(file, std::string_view("x"), error)) << error;
        // The history is opened first: it is what cannot be used.
        const RunResult saved = cli_run(file, {gain, "--only", "load.speed"});
        EXPECT_EQ(saved.code, 3);
        EXPECT_TRUE(saved.out.empty()) << saved.out;
        EXPECT_NE(saved.err.find("実行の用意ができないので、実行していません。\n  - 履歴に保存できないので、実行していない（保存しないで実行するなら "
                                 "--no-save）: データのフォルダーを使えない（" +
                                 file + "）: " + file + " はファイルで、フォルダーではない"),
                  std::string::npos)
            << saved.err;
        no_container_word(saved);
        // Without the history, the runner's work folder is.
        const RunResult r = cli_run(file, {gain, "--only", "load.speed", "--no-save"});
        EXPECT_EQ(r.code, 3);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find("実行の用意ができないので、実行していません。\n  - 実行役の作業フォルダー（砂場）を用意できない: "),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("フォルダーを作れない（" + file + "\\w）: " + file + " はファイルで、フォルダーではない"),
                  std::string::npos)
            << r.err;
        no_container_word(r);
    }
    {
        std::string deep = root;
        while (deep.size() < 270) deep += "\\a-folder-deep-enough-for-the-start-of-a-program";
        std::string error;
        ASSERT_TRUE(platform::create_directories(deep, error)) << error;
        const RunResult r = cli_run(deep, {gain, "--only", "load.speed"});
        EXPECT_EQ(r.code, 3);
        EXPECT_NE((r.out + r.err).find("作業フォルダーのパスが長すぎる（" + deep + "\\w\\"), std::string::npos)
            << r.out << r.err;
        EXPECT_NE((r.out + r.err).find("短い作業フォルダーを --work-dir で指定する"), std::string::npos);
        no_container_word(r);
    }
}

TEST_F(RunE2E, CrashAndHangInProcess) {
    const std::string faults = kPlugins + "\\ProcessFaults.vst3";
    {
        const std::string data = fresh_folder("null-write");
        RunResult r = cli_run(data, {faults, "--class", fault_cid(207), "--only", "load.block-sizes", "--only",
                               "load.bus-arrangements", "--only", "sys.child-processes"});
        EXPECT_EQ(r.code, 2) << r.err;
        const json::Json* crashed = test_entry(r.doc, "load.block-sizes");
        ASSERT_TRUE(crashed);
        EXPECT_EQ((*crashed)["verdict"], "crashed");
        EXPECT_EQ((*crashed)["stop"]["phase"], "test");
        EXPECT_EQ((*crashed)["stop"]["crash"]["exception_code"], "0xC0000005");
        const std::string dump = (*crashed)["stop"]["crash"]["dump"].is_string()
                                     ? (*crashed)["stop"]["crash"]["dump"].get<std::string>()
                                     : std::string();
        if (dump.empty()) {
            // Some Wine set-ups refuse MiniDumpWriteDump of the crashed runner
            // with "access denied" every time (the platform test still writes
            // a dump of its own crashed child). The run must then say why it
            // has no dump, never leave it out silently.
            const json::Json& why = (*crashed)["stop"]["crash"]["dump_error"];
            ASSERT_TRUE(why.is_string()) << (*crashed)["stop"];
            EXPECT_TRUE(why.get<std::string>().starts_with("ダンプを書けない: ")) << why;
            std::cout << "[   NOTE   ] no dump of the crashed runner here: " << why.get<std::string>() << "\n";
        } else {
            EXPECT_EQ(read_file(dump).substr(0, 4), "MDMP");
            EXPECT_NE(r.out.find("      ダンプ: " + dump), std::string::npos);
        }
        // The later batch still ran in a session of its own.
        const json::Json* later = test_entry(r.doc, "load.bus-arrangements");
        ASSERT_TRUE(later);
        EXPECT_EQ((*later)["session"], 2);
        EXPECT_EQ(r.doc["sessions"].size(), 2u);
        EXPECT_NE(r.out.find("実行役: テストのために 2 回起動した（うち 2 回は、途中で止まった: 落ちた 落ちた）"),
                  std::string::npos);
    }
    {
        const std::string data = fresh_folder("hang");
        // Three stops in a row in one group give up the rest of the group.
        RunResult r = cli_run(data, {faults, "--class", fault_cid(206), "--test-limit-s", "5", "--only",
                                     "corr.latency-reported", "--only", "corr.sample-rates", "--only",
                                     "corr.block-size-independent", "--only", "corr.deterministic"});
        EXPECT_EQ(r.code, 2) << r.err;
        const json::Json* hung = test_entry(r.doc, "corr.latency-reported");
        ASSERT_TRUE(hung);
        EXPECT_EQ((*hung)["stop"]["kind"], "hung");
        EXPECT_EQ((*hung)["code"], "hung");
        EXPECT_EQ(r.doc["sessions"].size(), 3u);
        const json::Json* given_up = test_entry(r.doc, "corr.deterministic");
        ASSERT_TRUE(given_up);
        EXPECT_EQ((*given_up)["code"], "runner_kept_stopping") << (*given_up)["message"];
        EXPECT_TRUE((*given_up)["session"].is_null());
    }
}

TEST_F(RunE2E, PluginsThatDoNotLoad) {
    {
        const std::string data = fresh_folder("initdll");
        RunResult r = cli_run(data, {kPlugins + "\\InitDllFalse.vst3"});
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_EQ(r.doc["sessions"], json::Json::array());
        for (const json::Json& res : r.doc["results"])
            if (res["sheet_id"] == "LOAD-01") EXPECT_EQ(res["verdict"], "fail");
        for (const json::Json& t : r.doc["tests"]) {
            EXPECT_EQ(t["verdict"], "not_run") << t["test"];
            if (t["group"] == "G01") EXPECT_EQ(t["code"], "load_failed") << t["test"];
        }
    }
    {
        const std::string data = fresh_folder("factory-crash");
        EnvironmentVariable mode("QUARNEL_MISBEHAVE", "access_violation");
        RunResult r = cli_run(data, {kPlugins + "\\QuarnelMisbehaves.vst3"});
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_EQ(r.doc["scan"]["outcome"]["kind"], "crashed");
        ASSERT_GE(r.doc["sessions"].size(), 1u);
        for (const json::Json& t : r.doc["tests"])
            if (!t["stop"].is_null()) EXPECT_EQ(t["stop"]["phase"], "load") << t["test"];
        bool given_up = false;
        for (const json::Json& t : r.doc["tests"])
            given_up |= t["code"] == "runner_kept_stopping" || t["code"] == "load_group_stopped";
        EXPECT_TRUE(given_up);
    }
    {
        const std::string data = fresh_folder("load-once");
        EnvironmentVariable mode("QUARNEL_MISBEHAVE", "load_once");
        EnvironmentVariable count("QUARNEL_MISBEHAVE_COUNT", data + "\\loads.bin");
        RunResult r = cli_run(data, {kPlugins + "\\QuarnelMisbehaves.vst3", "--only", "load.speed", "--only", "load.block-sizes"});
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_EQ(r.doc["scan"]["outcome"]["kind"], "completed");
        for (const char* id : {"load.block-sizes", "load.speed"}) {
            const json::Json* t = test_entry(r.doc, id);
            ASSERT_TRUE(t);
            EXPECT_EQ((*t)["verdict"], "fail") << id;
            EXPECT_EQ((*t)["code"], "load_failed");
            EXPECT_TRUE((*t)["message"].get<std::string>().starts_with("テストの前の読み込みに失敗した（スキャンのときは読み込めた）: "));
        }
    }
}

TEST_F(RunE2E, FailingTestKeepsItsEvidence) {
    const std::string data = fresh_folder("unwritten");
    RunResult r = cli_run(data, {kPlugins + "\\QuarnelUnwrittenOutput.vst3", "--preset", "quick"});
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    bool failing_with_wav = false;
    for (const json::Json& t : r.doc["tests"]) {
        for (const json::Json& e : t["evidence"]) {
            const std::string file = e["file"];
            if (t["verdict"] == "pass") EXPECT_TRUE(file.ends_with(".png")) << t["test"] << " " << file;
            if (!file.ends_with(".wav")) continue;
            failing_with_wav = true;
            const std::string path = r.doc["work_folder"]["path"].get<std::string>() + "\\" + file;
            note_outside_check("wav " + unix_path(path) + " " + e["sha256"].get<std::string>());
        }
    }
    EXPECT_TRUE(failing_with_wav) << "no test judged the unwritten channel as failing with audio evidence";
}

// Copies a folder tree (files and folders only).
void copy_tree(const std::string& from, const std::string& to) {
    std::string error;
    ASSERT_TRUE(platform::create_directories(to, error)) << error;
    const auto entries = platform::list_directory(from);
    ASSERT_TRUE(entries) << from;
    for (const platform::DirectoryEntry& e : *entries) {
        if (e.kind == platform::PathKind::directory) {
            copy_tree(from + "\\" + e.name, to + "\\" + e.name);
        } else {
            ASSERT_TRUE(platform::copy_file(from + "\\" + e.name, to + "\\" + e.name, error)) << error;
        }
    }
}

// Counts the openings for reading of each file of this process (the run is
// in process), by path without case.
class ReadCounts final : public platform::FileReadWatch {
public:
    ReadCounts() { platform::set_file_read_watch(this); }
    ~ReadCounts() override { platform::set_file_read_watch(nullptr); }
    void opened_for_reading(std::string_view path) override {
        std::lock_guard<std::mutex> hold(mutex_);
        ++counts_[core::to_lower_ascii(core::strip_long_path_prefix(path))];
    }
    // Every file below `folder` that was opened, with its count.
    std::map<std::string, int> below(const std::string& folder) {
        std::lock_guard<std::mutex> hold(mutex_);
        const std::string prefix = core::to_lower_ascii(folder) + "\\";
        std::map<std::string, int> found;
        for (const auto& [path, count] : counts_)
            if (path.starts_with(prefix)) found[path.substr(prefix.size())] = count;
        return found;
    }

private:
    std::mutex mutex_;
    std::map<std::string, int> counts_;
};

// A plug-in whose bundle holds 4,000 presets: the run reads each file of it
// once (the hashes, the clues and the copy share that read), nothing reads
// the copy's presets again before or during the sessions, and the test runs
// as it does for the bundle without them. Of the copy only the module is
// read: for its PE facts, and by the check before each session that loads
// it (its digest, cheap for a module of this size).
TEST_F(RunE2E, BundleOfManyFilesIsReadOnce) {
    const std::string folder = fresh_folder("many-files");
    const std::string bundle = folder + "\\in\\QuarnelGain.vst3";
    copy_tree(kPlugins + "\\QuarnelGain.vst3", bundle);
    std::string error;
    std::vector<std::string> presets;
    for (int bank = 1; bank <= 40; ++bank) {
        const std::string bank_folder = "Contents\\Resources\\Presets\\Bank " + std::to_string(bank);
        ASSERT_TRUE(platform::create_directories(bundle + "\\" + bank_folder, error)) << error;
        for (int n = 1; n <= 100; ++n) {
            presets.push_back(bank_folder + "\\Preset " + std::to_string(n) + ".fxp");
            const std::string text(static_cast<std::size_t>(n * 37 + bank), static_cast<char>('a' + n % 26));
            ASSERT_TRUE(platform::write_file(bundle + "\\" + presets.back(), text, error)) << error;
        }
    }
    const std::string data = folder + "\\data";
    ReadCounts reads;
    RunResult r = cli_run(data, {bundle, "--only", "load.speed"});
    ASSERT_EQ(r.code, 0) << r.err;
    const json::Json* t = test_entry(r.doc, "load.speed");
    ASSERT_TRUE(t);
    EXPECT_EQ((*t)["verdict"], "pass") << (*t)["message"];
    // Each file of the bundle is read once; only the module is opened again,
    // for its PE facts before the copy (the copy's are read from the copy).
    const std::string module = "contents\\x86_64-win\\quarnelgain.vst3";
    std::map<std::string, int> expected;
    for (const json::Json& f : r.doc["hashes"]["files"]) {
        std::string path = core::to_lower_ascii(f["path"].get<std::string>());
        for (char& c : path)
            if (c == '/') c = '\\';
        expected[path] = path == module ? 2 : 1;
    }
    EXPECT_EQ(expected.size(), presets.size() + 5) << "the module, moduleinfo.json and three presets beside them";
    EXPECT_EQ(reads.below(bundle), expected);
    const std::string copy = r.doc["work_folder"]["plugin_path"];
    const int sessions = 1 + static_cast<int>(r.doc["sessions"].size());  // the scan's and the tests'
    EXPECT_EQ(sessions, 2);
    EXPECT_EQ(reads.below(copy), (std::map<std::string, int>{{module, 1 + sessions}})) << "the copy was read back";
}

TEST_F(RunE2E, EarlierBuildsAndHistory) {
    const std::string data = fresh_folder("history");
    const std::string gain = kPlugins + "\\QuarnelGain.vst3";
    const std::string rebuilt = kPlugins + "\\QuarnelGainSecondBuild.vst3";
    RunResult first = cli_run(data, {gain, "--only", "load.speed"});
    EXPECT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.doc["comparison"]["reason"]["code"], "no_previous_record");
    // The rebuilt bundle (another hash, same plug-in) picks the first run as
    // its previous build and is compared with it.
    // (The rebuilt bundle has no moduleinfo.json: LOAD-12 fails, exit 1.)
    RunResult second = cli_run(data, {rebuilt, "--only", "load.speed"});
    EXPECT_EQ(second.code, 1) << second.err;
    const json::Json& comparison = second.doc["comparison"];
    EXPECT_EQ(comparison["status"], "compared") << comparison;
    EXPECT_EQ(comparison["baseline"]["run_id"], first.doc["run"]["id"]);
    EXPECT_EQ(comparison["baseline"]["selected_by"], "previous_build_other_conditions") << "both runs are narrowed";
    EXPECT_NE(second.out.find("==== 前の版との比較 ====\n前の版（"), std::string::npos);
    // --older: the first build is on record, so the run takes it as its
    // baseline instead of looking for a previous build.
    RunResult older = cli_run(data, {rebuilt, "--only", "load.speed", "--older", gain});
    EXPECT_EQ(older.code, 1) << older.err;
    EXPECT_EQ(older.doc["comparison"]["baseline"]["selected_by"], "older") << older.doc["comparison"];
    // --no-save keeps the history as it was: three runs (sqlite3 counts them
    // in check_run_outputs.sh), and the run says it was not saved.
    RunResult unsaved = cli_run(data, {rebuilt, "--only", "load.speed", "--no-save"});
    EXPECT_EQ(unsaved.code, 1) << unsaved.err;
    EXPECT_EQ(unsaved.doc["run"]["saved"], false);
    EXPECT_EQ(second.doc["run"]["saved"], true) << second.doc["run"]["save_error"];
    note_outside_check("runs " + unix_path(data + "\\quarnel.db") + " 3");
}

}  // namespace
}  // namespace quarnel
