// The pluginval verdict, the text routines that clean the tool's output, the
// log cut and the evidence record, without starting anything.
#include "core/suite_driver/external_tool.h"

#include <gtest/gtest.h>

#include "core/json/json.h"

namespace quarnel::core {
namespace {

const std::string kNote =
    "（pluginval（Tracktion。GPL-3.0）は Quarnel に同梱していない。自分でダウンロードしたものを、閉じ込めの中で呼んだ結果）";

ContainedToolRun exited_with(std::uint32_t code) {
    ContainedToolRun r;
    r.launched = true;
    r.exited = true;
    r.exit_code = code;
    r.limit_ms = 1800000;
    r.silence_ms = 120000;
    return r;
}

ContainedToolRun stopped(ToolStop stop) {
    ContainedToolRun r = exited_with(0);
    r.exited = false;
    r.stop = stop;
    return r;
}

TEST(PluginvalJudge, EveryRowOfTheVerdict) {
    ContainedToolRun unlaunched;
    unlaunched.launch_error = "AppContainer を使えない";
    ContainedToolRun unknown_exit = exited_with(0);
    unknown_exit.exited = false;
    ContainedToolRun unread = stopped(ToolStop::none);
    unread.output_error = "開けない";
    const std::string label = "pluginval（版 1.0.4）";
    struct Case {
        ContainedToolRun run;
        std::string output;
        Verdict verdict;
        std::string code;
        std::string message;
    } cases[] = {
        {unlaunched, "", Verdict::not_run, "tool_launch_failed",
         "pluginval を閉じ込めの中で起動できなかった: AppContainer を使えない"},
        {unread, "", Verdict::not_run, "tool_output_unreadable",
         "pluginval の出力を受けるファイルを、Quarnel が読めなかったので、止めた: 開けない"},
        {stopped(ToolStop::silent), "", Verdict::crashed, "hung",
         label + "が 120 秒、何も出力しなかったので、固まったとみなして止めた" + kNote},
        {stopped(ToolStop::time_limit), "", Verdict::crashed, "hung",
         label + "が、時間の上限（1800 秒）までに終わらなかったので、止めた" + kNote},
        {stopped(ToolStop::job_memory), "", Verdict::crashed, "job_memory_limit",
         label + "とプラグインのメモリが、歯止め（Job のメモリの上限）に達したので、止めた" + kNote},
        {stopped(ToolStop::processes), "", Verdict::crashed, "process_limit",
         label + "の中のプロセスの数が、歯止め（Job の中のプロセスの数）に達したので、止めた" + kNote},
        {stopped(ToolStop::system_memory), "", Verdict::not_run, "system_memory_low",
         "PC の空きメモリが歯止めを切ったので、" + label + "を止めた" + kNote},
        {stopped(ToolStop::output_limit), "", Verdict::crashed, "output_limit",
         label + "の出力が多すぎる（64 MiB を超えた）ので、止めた" + kNote},
        {stopped(ToolStop::cancelled), "", Verdict::not_run, "cancelled",
         "使う人が止めたので、pluginval を途中で止めた"},
        {stopped(static_cast<ToolStop>(99)), "", Verdict::not_run, "cancelled",
         "使う人が止めたので、pluginval を途中で止めた"},
        {unknown_exit, "", Verdict::crashed, "exit_unknown", label + "の終わりのコードを、OS から聞けなかった" + kNote},
        {exited_with(0), "", Verdict::pass, "ok", label + "のレベル 10 に合格した（終わりのコード 0）" + kNote},
        {exited_with(1), "a\n  FAIL: state  \r\n\n", Verdict::fail, "pluginval_failed",
         label + "のレベル 10 で、失敗したテストがある（終わりのコード 1）。出力の最後の失敗の行: 「FAIL: state」" + kNote},
        {exited_with(1), "all quiet\n", Verdict::fail, "pluginval_failed",
         label + "のレベル 10 で、失敗したテストがある（終わりのコード 1）" + kNote},
        {exited_with(0xC0000005u), "", Verdict::crashed, "crashed",
         label + "が、ふつうでない終わり方をした（終わりのコード 0xC0000005）。プラグインが pluginval の中で落ちた・固まったかもしれない" + kNote},
    };
    for (const Case& c : cases) {
        const ToolJudgement j = judge_external_pluginval(c.run, c.output, "1.0.4");
        EXPECT_EQ(j.verdict, c.verdict) << c.code;
        EXPECT_EQ(j.code, c.code);
        EXPECT_EQ(j.message, c.message);
    }
    EXPECT_EQ(judge_external_pluginval(exited_with(0), "", "").message,
              "pluginval（版は不明）のレベル 10 に合格した（終わりのコード 0）" + kNote);
}

TEST(PluginvalText, LinesAreCleanedAndCut) {
    EXPECT_EQ(first_output_line("\r\n  \t\npluginval - 1.0.4  \r\nnext"), "pluginval - 1.0.4");
    EXPECT_EQ(first_output_line(" \n\r\n"), "");
    EXPECT_EQ(first_output_line(std::string(100, 'v')), std::string(64, 'v'));
    // Control characters become blanks, invalid bytes "?", and a cut never
    // splits a character.
    EXPECT_EQ(clean_tool_text(std::string("a\x01" "b\tc\x7f") + std::string(1, '\0') + "\xFF", 100), "a b\tc  ?");
    EXPECT_EQ(clean_tool_text("ab\xE3\x81\x82", 4), "ab");
    EXPECT_EQ(last_failure_line("Error: one\nFAILED two  \nok\n\n"), "FAILED two");
    EXPECT_EQ(last_failure_line("x error y\r\nfine\n"), "x error y");
    EXPECT_EQ(last_failure_line("nothing wrong\n"), "");
    EXPECT_EQ(last_failure_line("fail " + std::string(300, 'x')).size(), 200u);
    EXPECT_EQ(tool_seconds_text(119999), "119 秒");
    EXPECT_EQ(tool_seconds_text(0), "0 秒");
}

TEST(PluginvalText, PluginPathShownInsideTheRunFolder) {
    struct Case {
        std::string path, base, expected;
    } cases[] = {
        {"C:\\Data\\runs\\R1\\plugin\\Gain.vst3", "c:/data/RUNS/r1", "plugin/Gain.vst3"},
        {"C:\\Users\\名前\\Gain.vst3", "C:\\Data\\runs\\R1", "Gain.vst3"},
        {"C:\\Data\\runs\\R10\\plugin\\Gain.vst3", "C:\\Data\\runs\\R1", "Gain.vst3"},
        {"C:\\Data\\Gain.vst3", "", "Gain.vst3"},
    };
    for (const Case& c : cases) EXPECT_EQ(evidence_relative_name(c.path, c.base), c.expected) << c.path;
}

TEST(PluginvalArguments, FixedOrder) {
    EXPECT_EQ(pluginval_arguments("P", 42, 60000, false),
              (std::vector<std::string>{"--strictness-level", "10", "--random-seed", "42", "--timeout-ms", "60000",
                                        "--validate", "P"}));
    EXPECT_EQ(pluginval_arguments("P", 9007199254740993ull, 60000, true),
              (std::vector<std::string>{"--strictness-level", "10", "--random-seed", "9007199254740993",
                                        "--timeout-ms", "60000", "--skip-gui-tests", "--validate", "P"}));
}

TEST(ToolLog, CutKeepsWholeCharactersAndNotesTheSize) {
    bool cut = true;
    EXPECT_EQ(truncate_tool_log("abc", 3, cut), "abc");
    EXPECT_FALSE(cut);
    // S 0 takes the text's length.
    EXPECT_EQ(truncate_tool_log("abcd", 3, cut), "abc\n[Quarnel: ログが大きいので、ここで切った。元は 4 バイト]\n");
    EXPECT_TRUE(cut);
    // The last byte before the limit starts a 3-byte character: cut before it.
    EXPECT_EQ(truncate_tool_log("ab\xE3\x81\x82z", 3, cut), "ab\n[Quarnel: ログが大きいので、ここで切った。元は 6 バイト]\n");
    // A text that was read only in part: the full size decides.
    EXPECT_EQ(truncate_tool_log("abc", 3, cut, 5000), "abc\n[Quarnel: ログが大きいので、ここで切った。元は 5000 バイト]\n");
    EXPECT_TRUE(cut);
}

TEST(ToolEvidence, KeysInOrderAndNulls) {
    ExternalToolRun r;
    r.file_name = "pluginval.exe";
    r.bytes = 10;
    r.arguments = {"--validate", "plugin/Gain.vst3"};
    r.exit_code = 0xC0000005u;
    auto doc = json::parse(write_tool_evidence(r));
    ASSERT_TRUE(doc);
    std::vector<std::string> keys;
    for (auto it = doc->begin(); it != doc->end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"test", "tool", "license", "bundled", "version", "file_name", "bytes",
                                              "sha256", "signature", "signer", "arguments", "launched", "exit_code",
                                              "stop", "limit_ms", "silence_ms", "log", "isolation"}));
    EXPECT_EQ((*doc)["exit_code"], 3221225477u);
    EXPECT_TRUE((*doc)["version"].is_null() && (*doc)["sha256"].is_null() && (*doc)["log"].is_null());
    EXPECT_TRUE((*doc)["isolation"]["integrity"].is_null());
    r.exit_code.reset();
    r.log_file = "evidence/external.pluginval.log";
    doc = json::parse(write_tool_evidence(r));
    EXPECT_TRUE((*doc)["exit_code"].is_null());
    keys.clear();
    for (auto it = (*doc)["log"].begin(); it != (*doc)["log"].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"file", "bytes", "sha256", "truncated"}));
}

}  // namespace
}  // namespace quarnel::core
