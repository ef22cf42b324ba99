// End to end: builds of QuarnelGain run one after another through the real
// quarnel-cli run, each compared with the previous build inside its run
// document, then `quarnel-cli compare` on the stored runs. The compare
// documents and run documents are left for tests/check_compare_outputs.py,
// which reads them with Python's own JSON reader and checks every key order.
#include <gtest/gtest.h>

#include "cli/dispatch.h"
#include "core/json/json.h"
#include "core/platform/files.h"
#include "tests/run_e2e.h"

namespace quarnel {
namespace {

const std::string kPlugins = QUARNEL_TEST_PLUGIN_DIR;

using e2e::cli_run;
using e2e::RunResult;
using e2e::test_entry;

struct Compared {
    int code = -1;
    std::string out, err;
};

Compared cli_compare(const std::string& data, std::vector<std::string> args) {
    std::vector<std::string> line = {"quarnel-cli", "compare"};
    line.insert(line.end(), args.begin(), args.end());
    line.insert(line.end(), {"--data-dir", data});
    e2e::RecordingConsole console;
    Compared c;
    c.code = cli::dispatch(line, console);
    c.out = console.out;
    c.err = console.err;
    return c;
}

std::string run_id(const RunResult& r) { return r.doc["run"]["id"].get<std::string>(); }

void keep_for_outside_check(const std::string& data, const std::string& name, const std::string& text) {
    std::string error;
    ASSERT_TRUE(platform::write_file(data + "\\" + name, text, error)) << error;
}

// Runs of the standard preset narrowed to the load test that B2 breaks and
// the two compatibility checks.
RunResult run_build(const std::string& data, const std::string& bundle, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {kPlugins + "\\" + bundle + ".vst3", "--preset", "standard", "--only", "load.block-sizes",
                                     "--only", "compat.class-ids", "--only", "compat.parameters"};
    args.insert(args.end(), extra.begin(), extra.end());
    return cli_run(data, args);
}

const json::Json& entry(const RunResult& r, std::string_view test) {
    static const json::Json none;
    const json::Json* e = test_entry(r.doc, test);
    return e ? *e : none;
}

TEST(CompareEndToEnd, BuildsComparedInTheRunAndByTheCompareCommand) {
    const std::string data = e2e::fresh_folder("compare");

    // The first run of the plug-in has nothing to compare with.
    RunResult gain = run_build(data, "QuarnelGain");
    ASSERT_EQ(gain.code, 0) << gain.err;
    EXPECT_EQ(gain.doc["comparison"]["status"], "none");
    EXPECT_EQ(gain.doc["comparison"]["reason"]["code"], "no_previous_record");
    EXPECT_TRUE(gain.doc["run"]["comparison"].is_null());
    EXPECT_EQ(entry(gain, "compat.class-ids")["code"], "no_previous_record");

    // A later build with the same classes: compared, both checks pass with
    // the earlier build named in front of their messages.
    RunResult second = run_build(data, "QuarnelGainSecondBuild");
    const json::Json& c = second.doc["comparison"];
    ASSERT_EQ(c["status"], "compared") << c;
    EXPECT_EQ(c["baseline"]["run_id"], run_id(gain));
    // Both runs are narrowed with --only, so no comparable run exists.
    EXPECT_EQ(c["baseline"]["selected_by"], "previous_build_other_conditions");
    EXPECT_EQ(c["notes"].back()["code"], "baseline_other_conditions");
    EXPECT_EQ(json::write_compact(c["rules"]),
              R"({"state_bytes_percent":25,"state_bytes_floor":1024,"time_ratio_percent":200,"time_floor_ms":100,"total_time_floor_ms":5000})");
    ASSERT_TRUE(second.doc["run"]["comparison"].is_object());
    EXPECT_TRUE(second.doc["run"]["comparison"]["timings"].is_array());
    const std::string prefix = "前の版（" + c["baseline"]["version"].get<std::string>() + "、実行 " + run_id(gain) + "）と比べて: ";
    for (const char* id : {"compat.class-ids", "compat.parameters"}) {
        EXPECT_EQ(entry(second, id)["verdict"], "pass") << entry(second, id);
        EXPECT_TRUE(entry(second, id)["message"].get<std::string>().starts_with(prefix)) << entry(second, id)["message"];
    }
    EXPECT_NE(second.out.find("==== 前の版との比較 ====\n前の版（" + c["baseline"]["version"].get<std::string>() + "、"),
              std::string::npos)
        << second.out;

    // B1 dropped an automatable parameter and changed a step count.
    RunResult b1 = run_build(data, "QuarnelGainB1");
    EXPECT_EQ(b1.code, 1) << b1.err;
    EXPECT_EQ(b1.doc["comparison"]["baseline"]["run_id"], run_id(second));
    const json::Json& parameters = entry(b1, "compat.parameters");
    EXPECT_EQ(parameters["verdict"], "fail");
    EXPECT_EQ(parameters["code"], "parameter_removed");
    EXPECT_NE(parameters["message"].get<std::string>().find("「Bypass」（ID 1） がなくなった（自動化できるもの）"), std::string::npos);
    EXPECT_NE(parameters["message"].get<std::string>().find("「Gain」（ID 0） の段数が変わった（0 → 100）"), std::string::npos);

    // B2 leaves an output channel unwritten: the load test that passed fails.
    RunResult b2 = run_build(data, "QuarnelGainB2");
    EXPECT_EQ(b2.code, 1) << b2.err;
    EXPECT_EQ(entry(b2, "load.block-sizes")["verdict"], "fail");
    EXPECT_EQ(b2.doc["comparison"]["baseline"]["run_id"], run_id(b1));
    EXPECT_GE(b2.doc["comparison"]["counts"]["regressed"].get<int>(), 2) << "the test and its sheet";
    const std::size_t block = b2.out.find("悪くなった（");
    ASSERT_NE(block, std::string::npos) << b2.out;
    const std::string listed = b2.out.substr(block, b2.out.find("\n\n", block) - block);
    EXPECT_NE(listed.find("\n  - load.block-sizes 「QuarnelGain」: 合格 → 不合格"), std::string::npos) << listed;
    EXPECT_NE(listed.find("\n  - LOAD-07: 合格 → 不合格"), std::string::npos) << listed;

    // B3 gave its audio class a new id, under the same name and vendor.
    RunResult b3 = run_build(data, "QuarnelGainB3");
    const json::Json& ids = entry(b3, "compat.class-ids");
    EXPECT_EQ(ids["verdict"], "fail") << ids;
    EXPECT_EQ(ids["code"], "class_id_missing");
    EXPECT_EQ(ids["measurements"]["missing"][0]["cid"], "51A7E0016A1E40008000000000000001");
    EXPECT_EQ(ids["measurements"]["missing"][0]["renamed_to"], "51A7E0016A1E400080000000000000B3");
    EXPECT_EQ(entry(b3, "compat.parameters")["code"], "class_not_in_previous");

    // The baseline named by file, and the --older build; --no-compare.
    const std::string b1_file = data + "\\b1-run.json";
    keep_for_outside_check(data, "b1-run.json", b1.run_json);
    RunResult named = cli_run(data, {kPlugins + "\\QuarnelGainB2.vst3", "--only", "compat.class-ids", "--baseline", b1_file, "--no-save"});
    EXPECT_EQ(named.doc["comparison"]["baseline"]["selected_by"], "named_file") << named.doc["comparison"];
    RunResult older = cli_run(data, {kPlugins + "\\QuarnelGainB1.vst3", "--only", "compat.class-ids", "--older",
                                     kPlugins + "\\QuarnelGain.vst3", "--no-save"});
    EXPECT_EQ(older.doc["comparison"]["baseline"]["selected_by"], "older") << older.doc["comparison"] << older.err;
    EXPECT_EQ(older.doc["comparison"]["baseline"]["run_id"], run_id(gain));
    RunResult off = cli_run(data, {kPlugins + "\\QuarnelGainB1.vst3", "--only", "compat.class-ids", "--no-compare", "--no-save"});
    EXPECT_EQ(off.doc["comparison"]["reason"]["code"], "compare_disabled");
    EXPECT_EQ(entry(off, "compat.class-ids")["code"], "compare_disabled");
    for (const auto& [name, r] : {std::pair{"run-second.json", &second}, {"run-b2.json", &b2}, {"run-gain.json", &gain}})
        keep_for_outside_check(data, name, r->run_json);

    // The HTML report of the stored B2 run shows its real comparison: the
    // earlier build it was compared with and the regressed test in its table.
    {
        const std::string html_file = data + "\\b2.html";
        e2e::RecordingConsole console;
        const int code = cli::dispatch(
            {"quarnel-cli", "export", run_id(b2), "--format", "html", "--out", html_file, "--data-dir", data}, console);
        ASSERT_EQ(code, 0) << console.err;
        const std::string html = e2e::read_file(html_file);
        const std::size_t panel = html.find("<div class=\"panel\" id=\"compare\">");
        ASSERT_NE(panel, std::string::npos);
        const std::string compare = html.substr(panel, html.find("<div class=\"panel\"", panel + 1) - panel);
        EXPECT_NE(compare.find("基準: " + b2.doc["comparison"]["baseline"]["version"].get<std::string>() + "（実行 " +
                               run_id(b1) + "、"),
                  std::string::npos)
            << compare;
        EXPECT_NE(compare.find("悪くなった " + std::to_string(b2.doc["comparison"]["counts"]["regressed"].get<int>())),
                  std::string::npos)
            << compare;
        EXPECT_NE(compare.find("<b>load.block-sizes</b>"), std::string::npos) << compare;
        EXPECT_EQ(compare.find("前の版とは比べていません"), std::string::npos) << compare;
    }

    // compare, both ways: regressed one way, improved the other.
    Compared worse = cli_compare(data, {run_id(b1), run_id(b2), "--json"});
    EXPECT_EQ(worse.code, 1) << worse.err;
    EXPECT_TRUE(worse.err.empty());
    const json::Json w = *json::parse(worse.out);
    EXPECT_EQ(w["comparison"]["counts"], b2.doc["comparison"]["counts"]) << "the run compared the same two runs";
    EXPECT_EQ(w["exit_code"], 1);
    EXPECT_EQ(w["comparison"]["baseline"]["selected_by"], "named");
    keep_for_outside_check(data, "compare-worse.json", worse.out);
    Compared better = cli_compare(data, {"--json", run_id(b2), b1_file});
    EXPECT_EQ(better.code, 0) << better.err;
    const json::Json be = *json::parse(better.out);
    EXPECT_EQ(be["comparison"]["counts"]["improved"], w["comparison"]["counts"]["regressed"]);
    EXPECT_EQ(be["comparison"]["counts"]["regressed"], 0);
    keep_for_outside_check(data, "compare-better.json", better.out);
    // The parameter break shows as its own line; the exit code comes from the
    // verdicts (here the run's own compat.parameters that regressed).
    Compared broken = cli_compare(data, {run_id(second), run_id(b1)});
    EXPECT_EQ(broken.code, 1) << broken.out;
    EXPECT_NE(broken.out.find("パラメーター「QuarnelGain」（STATE-06 と同じチェック）: [不合格] "), std::string::npos) << broken.out;
    Compared renamed = cli_compare(data, {run_id(b2), "latest", "--json"});
    keep_for_outside_check(data, "compare-renamed.json", renamed.out);
    EXPECT_EQ(json::parse(renamed.out)->at("class_ids")["code"], "class_id_missing");

    // The text, line by line at its start; a run with itself.
    Compared text = cli_compare(data, {run_id(b1), run_id(b2)});
    EXPECT_EQ(text.code, 1);
    const std::string expected_head = "基準: QuarnelGain " + b1.doc["comparison"]["baseline"]["version"].get<std::string>();
    EXPECT_TRUE(text.out.starts_with("基準: QuarnelGain ")) << text.out;
    EXPECT_NE(text.out.find("（実行 " + run_id(b1) + "、"), std::string::npos);
    EXPECT_NE(text.out.find("\n相手: QuarnelGain "), std::string::npos);
    EXPECT_NE(text.out.find("）\n\n==== 前の版との比較 ====\n前の版（"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\n\nクラス ID（STATE-05 と同じチェック）: [合格] "), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("※ "), std::string::npos) << "builds of one plug-in need no note";
    Compared self = cli_compare(data, {run_id(b2), run_id(b2), "--json"});
    EXPECT_EQ(self.code, 0);
    for (const auto& [k, v] : json::parse(self.out)->at("comparison")["counts"].items()) EXPECT_EQ(v, 0) << k;
    EXPECT_EQ(json::parse(self.out)->at("relation"), "one_run");
    EXPECT_EQ(w["relation"], "builds_of_one_plugin");
    keep_for_outside_check(data, "compare-self.json", self.out);
    // The same run by its id and by its run.json is still one run.
    Compared self_text = cli_compare(data, {run_id(b1), b1_file});
    EXPECT_EQ(self_text.code, 0);
    EXPECT_NE(self_text.out.find("）\n※ 同じ実行どうしを比べています。変わったところは出ません\n\n"), std::string::npos)
        << self_text.out;
    // B3's class has a new id under the same vendor and name: the history
    // ties it to the same plug-in, and so does the comparison.
    EXPECT_EQ(json::parse(renamed.out)->at("relation"), "builds_of_one_plugin");

    // Another plug-in whose load test fails where the gain's passed: its
    // changes are shown, but are no regression of a build, and say so.
    RunResult unlike = run_build(data, "QuarnelUnwrittenOutput");
    ASSERT_EQ(entry(unlike, "load.block-sizes")["verdict"], "fail") << unlike.err;
    Compared other = cli_compare(data, {run_id(gain), run_id(unlike), "--json"});
    EXPECT_EQ(other.code, 0) << other.out;
    const json::Json o = *json::parse(other.out);
    EXPECT_EQ(o["relation"], "different_plugins");
    EXPECT_EQ(o["exit_code"], 0);
    EXPECT_GE(o["comparison"]["counts"]["regressed"].get<int>(), 1) << "the changes are still shown";
    keep_for_outside_check(data, "compare-other-plugin.json", other.out);
    Compared other_text = cli_compare(data, {run_id(gain), run_id(unlike)});
    EXPECT_EQ(other_text.code, 0);
    EXPECT_NE(other_text.out.find("\n※ 別のプラグインの実行どうしです（"), std::string::npos) << other_text.out;
    EXPECT_NE(other_text.out.find("悪くなったかどうかは判定していません（終了コードは 0）"), std::string::npos);

    // Refusals: exit 3, nothing on standard output.
    std::string error;
    const std::string big = data + "\\big.json";
    ASSERT_TRUE(platform::write_file(big, std::string(67108865, ' '), error));
    struct Refusal {
        std::vector<std::string> args;
        const char* err_start;
    } refusals[] = {
        {{big, run_id(b1)}, "基準の実行を読めません: "},
        {{run_id(b1), big}, "比べる相手の実行を読めません: "},
        {{"nothing-like-this", "nothing-either"}, "基準の実行を読めません: "},
        {{data + "\\compare-self.json", run_id(b1)}, "基準の実行を読めない: 結果の形の名前（schema）が quarnel.run/1 ではない\n"},
        {{run_id(b1)}, "比べる実行を、2 つ指定してください"},
    };
    for (const Refusal& r : refusals) {
        const Compared c = cli_compare(data, r.args);
        EXPECT_EQ(c.code, 3) << r.err_start;
        EXPECT_TRUE(c.out.empty()) << c.out;
        EXPECT_TRUE(c.err.starts_with(r.err_start)) << c.err;
    }
    // Comparing left every stored document as it was.
    EXPECT_EQ(e2e::read_file(data + "\\runs\\" + run_id(b1) + "\\run.json"), b1.run_json);
}

}  // namespace
}  // namespace quarnel
