// The run document and the run text report from hand-made reports.
#include <gtest/gtest.h>

#include "core/run/run_document.h"
#include "core/run/run_profile.h"

namespace quarnel::core {
namespace {

const TestDefinition& def(std::string_view id) { return *find_test_definition(id); }

std::vector<std::string> keys(const json::Json& object) {
    std::vector<std::string> out;
    for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
    return out;
}

TEST(RunDocument, MembersOrderAndNullRules) {
    PluginRunReport r;
    r.errors = {"知らないテストの ID・シートの ID: x"};
    const std::string text = run_report_json(r);
    EXPECT_TRUE(text.ends_with("}\n"));
    EXPECT_EQ(text, run_report_json(r));
    auto doc = json::parse(text);
    ASSERT_TRUE(doc);
    const std::vector<std::string> expected = {
        "schema",  "quarnel",   "mode",        "input",    "folder",           "hashes",     "work_folder",
        "static",  "results",   "error",       "exit_code", "environment",     "scan",       "plan",
        "thresholds", "threshold_sources", "tests", "sessions", "comparison", "older", "profile", "snapshot",
        "external_tools", "pluginval_criteria", "run"};
    EXPECT_EQ(keys(*doc), expected);
    EXPECT_EQ((*doc)["schema"], "quarnel.run/1");
    EXPECT_EQ((*doc)["mode"], "run");
    EXPECT_EQ((*doc)["exit_code"], 3);
    EXPECT_TRUE((*doc)["snapshot"].is_null());
    EXPECT_TRUE((*doc)["external_tools"].is_null());
    EXPECT_TRUE((*doc)["pluginval_criteria"].is_null());
    EXPECT_TRUE((*doc)["older"].is_null());
    EXPECT_TRUE((*doc)["comparison"].is_null());
    EXPECT_EQ((*doc)["threshold_sources"], json::Json::object());
    EXPECT_EQ(keys((*doc)["plan"]), (std::vector<std::string>{"preset", "strictness", "only", "class", "seed", "errors",
                                                               "planned", "compare", "baseline", "plugin_kind", "kinds"}));
    EXPECT_EQ(keys((*doc)["run"]), (std::vector<std::string>{"started_at", "duration_ms", "session_duration_ms", "tests",
                                                              "comparison", "id", "saved", "save_error", "observation",
                                                              "vm"}));
    EXPECT_TRUE((*doc)["run"]["vm"].is_null());
    EXPECT_EQ((*doc)["run"]["observation"]["depth"], "standard");
    // Only the refusal lines, not even the scan report.
    EXPECT_EQ(run_text_report(r), "指定に誤りがあるので、実行していません。\n  - 知らないテストの ID・シートの ID: x\n");
}

TEST(RunDocument, TestsSessionsAndResults) {
    PluginRunReport r;
    r.planned = true;
    r.scan.session_attempted = true;
    r.threshold_sources = {"silence_cdb"};
    TestResult t;
    t.definition = &def("load.block-sizes");
    t.class_id = "0123456789ABCDEF0123456789ABCDEF";
    t.verdict = Verdict::crashed;
    t.code = "crashed";
    t.measurements.set_text("[1]");  // not an object
    t.timings.set_text("");
    t.checkpoints = "not json";
    t.session = 1;
    t.evidence = {EvidenceFile{"evidence/load.block-sizes.x.bin", 3, ""}};
    t.has_stop = true;
    t.stop.kind = SessionOutcome::crashed;
    t.stop.exception_code = 0xC0000005u;
    t.stop.access = 4;
    t.stop.access_address = 0x10;
    t.stop.phase = "test";
    r.tests.push_back(t);
    TestResult plain;
    plain.definition = &def("load.speed");
    plain.sheet_verdicts = {SheetVerdict{"LOAD-09", Verdict::pass, "ok", "m"}};
    r.tests.push_back(plain);
    TestResult orphan;  // no catalogue entry: never written
    r.tests.push_back(orphan);
    r.sessions.resize(2);
    r.sessions[1].outcome = SessionOutcome::hung;
    r.sessions[1].code = "call_limit";
    r.session_tests = {{0, 2, 99}};
    r.session_plugins = {"older"};
    r.vm_listed = true;
    auto doc = *json::parse(run_report_json(r));
    ASSERT_EQ(doc["tests"].size(), 2u);
    const auto& e = doc["tests"][0];
    EXPECT_EQ(e["measurements"], json::Json::object());
    EXPECT_EQ(e["session"], 1);
    EXPECT_EQ(e["evidence"][0]["kind"], "state");
    EXPECT_EQ(e["evidence"][0]["hazardous"], true);
    EXPECT_EQ(e["evidence"][0]["sha256"], "");
    EXPECT_FALSE(e.contains("sheet_verdicts"));
    EXPECT_EQ(e["stop"]["crash"]["exception_code"], "0xC0000005");
    EXPECT_TRUE(e["stop"]["crash"]["exception_address"].is_null());
    EXPECT_TRUE(e["stop"]["crash"]["access"].is_null());
    EXPECT_EQ(e["stop"]["crash"]["access_address"], "0x0000000000000010");
    EXPECT_TRUE(e["stop"]["call"].is_null());
    EXPECT_TRUE(doc["tests"][1]["session"].is_null());
    EXPECT_TRUE(doc["tests"][1]["stop"].is_null());
    EXPECT_EQ(doc["tests"][1]["sheet_verdicts"][0]["sheet_id"], "LOAD-09");
    EXPECT_EQ(doc["run"]["tests"][0]["checkpoints"], json::Json::array());
    EXPECT_FALSE(doc["run"]["tests"][1].contains("checkpoints"));
    EXPECT_EQ(doc["sessions"][0]["tests"], json::Json::array({"load.block-sizes"}));
    EXPECT_EQ(doc["sessions"][0]["plugin"], "older");
    EXPECT_EQ(doc["sessions"][0]["outcome_code"], "");
    EXPECT_EQ(doc["sessions"][1]["plugin"], "current");
    EXPECT_EQ(doc["sessions"][1]["outcome_code"], "call_limit");
    EXPECT_EQ(doc["threshold_sources"], json::Json::object({{"silence_cdb", "profile"}}));
    EXPECT_EQ(doc["run"]["vm"]["files"], json::Json::array());
    EXPECT_EQ(doc["pluginval_criteria"]["max_level"], 7);
    EXPECT_EQ(doc["exit_code"], 2);  // a stop in a normal test
    TestStop hung;
    hung.kind = SessionOutcome::hung;
    hung.exception_code = 5;
    EXPECT_FALSE(stop_record(hung).crash.has_value());
}

TEST(RunText, TestLinesAndRunnerLine) {
    PluginRunReport r;
    r.planned = true;
    WorkFolder work;
    work.path = "C:\\data\\runs\\20261201-120000-abcdef";
    r.scan.inspection.work_folder = work;
    auto add = [&](std::string_view id, std::string cls) {
        TestResult t;
        t.definition = &def(id);
        t.class_name = cls;
        t.message = "説明";
        r.tests.push_back(t);
        return &r.tests.back();
    };
    add("load.lifecycle.repeat", "");
    add("load.block-sizes", "Gain")->evidence = {EvidenceFile{"evidence/a/b.wav", 1, "x"}};
    add("safe.dc-offset", "Gain");
    add("load.speed", "");  // the first group again: a new group line
    add("dev.gain-render", "");
    r.sessions.resize(3);
    r.sessions[1].outcome = SessionOutcome::crashed;
    r.sessions[2].outcome = SessionOutcome::hung;
    r.run_id = "20261201-120000-abcdef";
    r.run_json_path = "C:\\data\\runs\\20261201-120000-abcdef\\run.json";
    const std::string text = run_text_report(r);
    EXPECT_NE(text.find("G01 読み込み\n  [未実施] load.lifecycle.repeat（LOAD-01）\n      説明\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  [未実施] load.block-sizes（LOAD-07） 「Gain」\n      説明\n      証跡: "
                        "C:\\data\\runs\\20261201-120000-abcdef\\evidence\\a\\b.wav\n"),
              std::string::npos);
    const std::size_t first = text.find("G01 読み込み");
    EXPECT_NE(text.find("G01 読み込み", first + 1), std::string::npos);
    EXPECT_NE(text.find("（チェック用）"), std::string::npos);
    EXPECT_NE(text.find("実行役: テストのために 3 回起動した（うち 2 回は、途中で止まった: 落ちた 固まった）\n"),
              std::string::npos);
    EXPECT_NE(text.find("実行の ID: 20261201-120000-abcdef（保存していない）\n"), std::string::npos);
    r.run_id.clear();
    r.run_json_path.clear();
    EXPECT_EQ(run_text_report(r).find("実行の ID"), std::string::npos);
}

}  // namespace
}  // namespace quarnel::core
