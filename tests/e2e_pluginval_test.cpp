// End to end: `quarnel-cli run <bundle> --only external.pluginval` with the
// project's pluginval stand-in (tests/tools), in process, under Wine. Runs go
// outside the AppContainer with consent by flag (Wine has none). What the
// runs kept is checked afterwards with sha256sum and sqlite3
// (check_pluginval_outputs.sh).
#include <windows.h>

#include <gtest/gtest.h>

#include "core/json/json.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "tests/run_e2e.h"

namespace quarnel {
namespace {

const std::string kTmp = QUARNEL_TEST_TMP_DIR;
const std::string kGain = std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\QuarnelGain.vst3";
const std::string kStandIn = std::string(QUARNEL_TEST_BIN_DIR) + "\\pluginval-standin.exe";
const std::string kChecks = kTmp + "\\e2e-run\\pluginval-checks.txt";

using e2e::cli_run;
using e2e::unix_path;
using Variable = e2e::EnvironmentVariable;
using e2e::fresh_folder;
using e2e::RunResult;
using e2e::test_entry;


void note(const std::string& line) {
    std::string error;
    platform::write_file(kChecks, e2e::read_file(kChecks) + line + "\n", error);
}

std::vector<std::string> keys_of(const json::Json& o) {
    std::vector<std::string> keys;
    for (auto it = o.begin(); it != o.end(); ++it) keys.push_back(it.key());
    return keys;
}

class PluginvalE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        platform::create_directories(kTmp + "\\e2e-run", error);
        platform::delete_file(kChecks, error);
    }
};

TEST_F(PluginvalE2E, PassingToolGivesRecordLogAndHistoryRow) {
    Variable mode("QUARNEL_STANDIN_MODE", "pass");
    const std::string data = fresh_folder("pluginval-pass");
    RunResult r = cli_run(data, {kGain, "--only", "external.pluginval", "--pluginval", kStandIn, "--seed", "42"});
    EXPECT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    const json::Json* t = test_entry(r.doc, "external.pluginval");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ((*t)["verdict"], "pass") << (*t)["message"];
    EXPECT_EQ((*t)["code"], "ok");
    EXPECT_TRUE((*t)["message"].get<std::string>().starts_with("pluginval（版 pluginval - 1.0.4 (Quarnel stand-in)）のレベル 10 に合格した"));

    ASSERT_TRUE(r.doc["external_tools"].is_array());
    ASSERT_EQ(r.doc["external_tools"].size(), 1u);
    const json::Json& e = r.doc["external_tools"][0];
    EXPECT_EQ(keys_of(e), (std::vector<std::string>{"test", "tool", "license", "bundled", "version", "file_name", "bytes",
                                                    "sha256", "signature", "signer", "arguments", "launched",
                                                    "exit_code", "stop", "limit_ms", "silence_ms", "log", "isolation"}));
    EXPECT_EQ(e["file_name"], "pluginval-standin.exe");
    EXPECT_EQ(e["signature"], "not_signed");
    EXPECT_TRUE(e["signer"].is_null());
    EXPECT_EQ(e["exit_code"], 0);
    EXPECT_EQ(e["stop"], "none");
    EXPECT_EQ(e["isolation"]["app_container"], false);
    // Outside an AppContainer there is no pseudo user to give the tool.
    EXPECT_EQ(e["isolation"]["pseudo_vm"], false);
    const json::Json& args = e["arguments"];
    ASSERT_EQ(args.size(), 8u);
    EXPECT_EQ(args[3], "42");
    // The plug-in as it lies in the run folder, never the user's path.
    EXPECT_EQ(args[7], "plugin/QuarnelGain.vst3");

    const std::string folder = r.doc["work_folder"]["path"];
    const std::string log = folder + "\\evidence\\external.pluginval.log";
    ASSERT_EQ(e["log"]["file"], "evidence/external.pluginval.log");
    EXPECT_EQ(e["log"]["truncated"], false);
    const std::string text = e2e::read_file(log);
    EXPECT_EQ(e["log"]["bytes"], text.size());
    EXPECT_NE(text.find("argument: --validate\r\nargument: " + folder + "\\plugin\\QuarnelGain.vst3\r\n"),
              std::string::npos)
        << text;
    bool listed = false;
    for (const json::Json& f : (*t)["evidence"])
        if (f["file"] == "evidence/external.pluginval.log") listed = f["sha256"] == e["log"]["sha256"];
    EXPECT_TRUE(listed);
    EXPECT_EQ((*t)["measurements"]["strictness_level"], 10);
    EXPECT_EQ((*t)["measurements"]["version"], "pluginval - 1.0.4 (Quarnel stand-in)");

    note("log " + unix_path(log) + " " + e["log"]["sha256"].get<std::string>());
    note("row " + unix_path(data + "\\quarnel.db") + " " + r.doc["run"]["id"].get<std::string>() + " 0 none " +
         e["log"]["sha256"].get<std::string>() + " " + e["sha256"].get<std::string>());

    // The estimate's block in the text report, and its object in run.json.
    const json::Json& c = r.doc["pluginval_criteria"];
    EXPECT_EQ(keys_of(c), (std::vector<std::string>{"basis", "max_level", "level", "blocked_by", "not_observable", "timing_only",
                                                    "note", "excluded", "aspects"}));
    ASSERT_EQ(c["aspects"].size(), 24u);
    EXPECT_EQ(keys_of(c["aspects"][0]), (std::vector<std::string>{"number", "level", "title", "pluginval_names",
                                                                  "out_of_spec", "status", "refs"}));
    EXPECT_EQ(keys_of(c["aspects"][0]["refs"][0]),
              (std::vector<std::string>{"ref", "status", "verdict", "code", "count", "message"}));
    // Only the scan and pluginval itself ran: the scan's sheet verdicts give
    // aspect 2, and aspect 1 still lacks its many-instances test.
    EXPECT_EQ(c["level"], 0);
    EXPECT_EQ(c["blocked_by"], json::Json::array({1}));
    const std::size_t block = r.out.find("pluginval 基準（参考）: レベル 1 相当の観点に、問題か、確かめていないものがある");
    ASSERT_NE(block, std::string::npos) << r.out;
    const std::size_t real = r.out.find("  本物の pluginval（G12・LOAD-02。上の参考とは別の判定）: [", block);
    EXPECT_NE(real, std::string::npos);
    EXPECT_NE(r.out.find("  仕様の外の呼び方への振る舞い（記録だけ。問題とはしない）:\n", block), std::string::npos);
}

TEST_F(PluginvalE2E, VerdictsThroughTheCommandLine) {
    const std::string text_file = kTmp + "\\e2e-run\\not-a-tool.txt";
    std::string error;
    platform::write_file(text_file, std::string_view("just text\n"), error);
    struct Case {
        const char* mode;
        std::vector<std::string> extra;
        bool by_environment;
        std::string tool;
        int exit;
        const char* verdict;
        const char* code;
        const char* stop;
        json::Json exit_code;
    } cases[] = {
        {"fail", {}, true, kStandIn, 1, "fail", "pluginval_failed", "none", 1},
        {"crash", {}, false, kStandIn, 1, "crashed", "crashed", "none", 3221225477u},
        // A file that is not a tool, named in the environment, fails its
        // check inside the run (named by --pluginval it is refused before
        // the run, below).
        {"pass", {}, true, text_file, 0, "not_run", "tool_not_pe", "", nullptr},
    };
    for (const Case& c : cases) {
        Variable mode("QUARNEL_STANDIN_MODE", c.mode);
        const std::string data = fresh_folder(std::string("pluginval-") + c.mode + (c.tool == kStandIn ? "" : "-check"));
        std::vector<std::string> args = {kGain, "--only", "external.pluginval"};
        std::optional<Variable> by_env;
        if (c.by_environment)
            by_env.emplace("QUARNEL_PLUGINVAL", c.tool);
        else
            args.insert(args.end(), {"--pluginval", c.tool});
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        RunResult r = cli_run(data, args);
        EXPECT_EQ(r.code, c.exit) << c.mode << r.err;
        const json::Json* t = test_entry(r.doc, "external.pluginval");
        ASSERT_NE(t, nullptr) << c.mode << r.err;
        EXPECT_EQ((*t)["verdict"], c.verdict) << c.mode << " " << (*t)["message"];
        EXPECT_EQ((*t)["code"], c.code) << c.mode;
        if (std::string(c.stop).empty()) {
            // A failed check keeps no record of a run.
            EXPECT_EQ(r.doc["external_tools"], json::Json::array()) << c.mode;
            continue;
        }
        ASSERT_EQ(r.doc["external_tools"].size(), 1u) << c.mode;
        const json::Json& e = r.doc["external_tools"][0];
        EXPECT_EQ(e["stop"], c.stop) << c.mode;
        EXPECT_EQ(e["exit_code"], c.exit_code) << c.mode;
        if (c.exit_code.is_null()) continue;
        note("row " + unix_path(data + "\\quarnel.db") + " " + r.doc["run"]["id"].get<std::string>() + " " +
             c.exit_code.dump() + " " + c.stop + " " + e["log"]["sha256"].get<std::string>() + " " +
             e["sha256"].get<std::string>());
    }
    // Named on the command line, the same file is the command line's fault:
    // refused before the scan, with nothing made.
    const std::string data = fresh_folder("pluginval-refused");
    RunResult refused = cli_run(data, {kGain, "--only", "external.pluginval", "--pluginval", text_file});
    EXPECT_EQ(refused.code, 3) << refused.err;
    EXPECT_TRUE(refused.err.starts_with("pluginval を使えないので、実行していません（--pluginval " + text_file +
                                        "）: pluginval として使えない: "))
        << refused.err;
    EXPECT_EQ(e2e::run_folders(data), 0u);
}

// A run whose own document cannot be written at its end (a folder stands
// where run.json goes) ends the command with 3 and says which file, although
// every test was judged.
TEST_F(PluginvalE2E, RunJsonThatCannotBeWrittenEndsWithThree) {
    Variable mode("QUARNEL_STANDIN_MODE", "block_run_json");
    const std::string data = fresh_folder("pluginval-run-json");
    RunResult r = cli_run(data, {kGain, "--only", "external.pluginval", "--pluginval", kStandIn});
    EXPECT_EQ(r.code, 3) << r.err;
    std::vector<std::string> runs;
    for (const std::string& name : e2e::run_folder_names(data))
        if (!name.ends_with(".lock")) runs.push_back(name);
    ASSERT_EQ(runs.size(), 1u);
    const std::string run_json = platform::absolute_path(data) + "\\runs\\" + runs[0] + "\\run.json";
    EXPECT_EQ(platform::path_kind(run_json), platform::PathKind::directory);
    const std::string said = "run.json を書けない（" + run_json + "）: ";
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    // The report itself still came, with the tool's pass in it.
    EXPECT_NE(r.out.find("external.pluginval"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace quarnel
