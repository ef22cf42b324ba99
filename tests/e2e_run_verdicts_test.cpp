// End to end through quarnel-cli's run subcommand: verdicts and reports say
// only what happened. A class without audio output passes no test that
// measures the output; a class without audio input is said to have been fed
// nothing; a factory that throws does not pass the load tests; a delay that
// reports its latency is measured after it; a history that cannot be
// opened refuses the run before it starts, one that cannot be written at the
// end ends the run as a tool failure; memos name the class once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/platform/files.h"
#include "core/store/history_db.h"
#include "core/store/history_sql.h"
#include "tests/run_e2e.h"

namespace quarnel {
namespace {

using namespace e2e;

const std::string kPlugins = QUARNEL_TEST_PLUGIN_DIR;

std::string bundle(const std::string& name) { return kPlugins + "\\" + name + ".vst3"; }

// Class ids of the fault family: 51A7F000… with the class number in the last eight digits.
std::string fault_class(unsigned number) {
    char text[33];
    std::snprintf(text, sizeof text, "51A7F0000000000000000000%08X", number);
    return text;
}

std::string text_of(const json::Json& t, const char* key) {
    return t.contains(key) && t[key].is_string() ? t[key].get<std::string>() : std::string();
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// A profile that keeps the long tests short.
std::string short_profile(const std::string& data) {
    const std::string path = data + "\\short.json";
    std::string error;
    platform::write_file(path,
                         R"({"schema": "quarnel.profile/1", "counts": {"perf_long_ms": 4000, "perf_offline_ms": 1000, "perf_realtime_ms": 1000, "garbage_inputs": 6, "state_iterations": 20}})",
                         error);
    return path;
}

struct Expect {
    const char* test;
    const char* verdict;
    const char* code;
    const char* part;  // a piece of the message
};

void expect_tests(const json::Json& doc, const std::vector<Expect>& rows) {
    for (const Expect& e : rows) {
        SCOPED_TRACE(e.test);
        expect_entry(test_entry(doc, e.test), e.verdict, e.code, e.part);
    }
}

const char kNoOutput[] = "音声の出力のバスがないので、確かめていない";

// QuarnelMisbehaves has no bus and no parameter: nothing that measures the
// output passes, nothing that needs the input runs, and no text counts
// parameters that were never there.
TEST(RunVerdictsE2E, ClassWithoutAudioPassesNoAudioTest) {
    const std::string data = fresh_folder("verdicts-no-audio");
    const RunResult r = cli_run(
        data, with_only({bundle("QuarnelMisbehaves"), "--no-compare", "--profile", short_profile(data)},
                   {"safe.nan-inf.signals", "safe.runaway-gain", "safe.returns-to-silence", "safe.first-block",
                    "safe.switching-transients", "safe.recovers-from-bad-input", "safe.dc-offset", "safe.silence-in",
                    "state.garbage", "state.during-processing", "state.programs-presets", "state.snapshot",
                    "vst3.parameter-flags", "perf.denormals", "perf.long-run", "perf.block-timing"}));
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    expect_tests(r.doc, {
                            {"safe.nan-inf.signals", "not_run", "no_output_bus", kNoOutput},
                            {"safe.runaway-gain", "not_run", "no_output_bus", kNoOutput},
                            {"safe.returns-to-silence", "not_run", "no_output_bus", kNoOutput},
                            {"safe.first-block", "not_run", "no_output_bus", kNoOutput},
                            {"safe.switching-transients", "not_run", "no_output_bus", kNoOutput},
                            {"safe.dc-offset", "not_run", "no_output_bus", kNoOutput},
                            {"safe.silence-in", "not_run", "no_output_bus", kNoOutput},
                            {"safe.recovers-from-bad-input", "not_run", "no_audio_input", "音声の入力がない"},
                            {"perf.denormals", "not_run", "no_audio_input", "音声の入力がない"},
                            {"state.garbage", "pass", "ok", "どれも、落ちず、固まらなかった（音声の出力のバスがないので、出力は見ていない。"},
                            {"state.during-processing", "pass", "ok", "落ちず、固まらなかった（音声の出力のバスがないので、出力は見ていない）"},
                            {"state.programs-presets", "pass", "ok", "に保存して読み直せた（比べるパラメーターはない）"},
                            {"state.snapshot", "pass", "ok", "を記録した（パラメーターはないので、値と表示はない）"},
                            {"vst3.parameter-flags", "not_run", "no_parameters", "パラメーターがないので、印もプログラムの切り替えも確かめていない"},
                        });
    // The timing tests measure, and say that nothing went through.
    const json::Json* long_run = test_entry(r.doc, "perf.long-run");
    ASSERT_TRUE(long_run);
    EXPECT_TRUE(contains(text_of(*long_run, "message"),
                         "秒、process を呼び続けた（音声の入力も出力もない。動かせるパラメーターはなく、既定値のまま。"))
        << text_of(*long_run, "message");
    const json::Json* timing = test_entry(r.doc, "perf.block-timing");
    ASSERT_TRUE(timing);
    EXPECT_TRUE(text_of(*timing, "message").starts_with("音声の入力も出力もないので、音声なしで process だけを呼んだ。オフラインで "))
        << text_of(*timing, "message");
    for (const json::Json& t : r.doc["tests"]) {
        const std::string message = text_of(t, "message");
        EXPECT_FALSE(contains(message, "パラメーター 0 個")) << text_of(t, "test") << ": " << message;
        EXPECT_FALSE(contains(message, "正弦波") && text_of(t, "verdict") == "pass") << text_of(t, "test") << ": " << message;
    }
    // No safety row of the sheet is passed on nothing.
    for (const json::Json& res : r.doc["results"]) {
        const std::string sheet = text_of(res, "sheet_id");
        if (sheet.starts_with("SAFE-") || sheet == "STATE-09")
            EXPECT_NE(text_of(res, "verdict"), "pass") << sheet << ": " << text_of(res, "message");
    }
}

// An instrument without audio input that is never sent a note stays
// silent: what is measured on it says that nothing was fed, and no test
// passes it on the processing of sound it never made.
TEST(RunVerdictsE2E, InstrumentWithoutInputIsMeasuredWithNothingFed) {
    const std::string data = fresh_folder("verdicts-instrument");
    const RunResult r =
        cli_run(data, with_only({bundle("InstanceFaults"), "--class", fault_class(111), "--no-compare", "--profile",
                            short_profile(data)},
                           {"safe.nan-inf.signals", "safe.runaway-gain", "safe.returns-to-silence", "safe.first-block",
                            "safe.switching-transients", "safe.recovers-from-bad-input", "safe.dc-offset",
                            "safe.silence-in", "perf.block-timing"}));
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    const char unplayed[] = "ノートもイベントも送っていないうえ、音声の入力もないので、出力は最後まで無音だった";
    expect_tests(r.doc, {
                            {"safe.nan-inf.signals", "not_run", "not_exercised", unplayed},
                            {"safe.runaway-gain", "not_run", "not_exercised", unplayed},
                            {"safe.returns-to-silence", "not_run", "not_exercised", unplayed},
                            {"safe.first-block", "not_run", "not_exercised", unplayed},
                            {"safe.switching-transients", "not_run", "not_exercised", unplayed},
                            {"safe.dc-offset", "not_run", "not_exercised", unplayed},
                            {"safe.silence-in", "not_run", "not_exercised", unplayed},
                            {"safe.recovers-from-bad-input", "not_run", "no_audio_input", "音声の入力がない"},
                        });
    // The timings on nothing are kept beside the reason; a warning the
    // machine's load can give stays a warning.
    const json::Json* timing = test_entry(r.doc, "perf.block-timing");
    ASSERT_TRUE(timing);
    if (text_of(*timing, "verdict") != "warn") {
        EXPECT_EQ(text_of(*timing, "code"), "not_exercised") << text_of(*timing, "message");
        EXPECT_TRUE(text_of(*timing, "message").starts_with(unplayed)) << text_of(*timing, "message");
    }
    EXPECT_TRUE(contains(text_of(*timing, "message"), "音声の入力がないので、何も入れずに処理した。オフラインで "))
        << text_of(*timing, "message");
    for (const json::Json& t : r.doc["tests"]) {
        const std::string message = text_of(t, "message");
        for (const char* fed : {"正弦波", "ピンクノイズ", "無音を 2 秒入れて", "入力 × パラメーター", "パラメーター 0 個"})
            EXPECT_FALSE(contains(message, fed)) << text_of(t, "test") << ": " << message;
    }
}

// A factory whose countClasses throws cannot say what it holds: the scan
// fails LOAD-01 and the load tests do not pass on that basis. A module that
// really has no classes still passes its load.
TEST(RunVerdictsE2E, ThrowingClassCountFailsTheLoad) {
    {
        const std::string data = fresh_folder("verdicts-count-throws");
        const RunResult r = cli_run(data, {bundle("ClassCountThrows"), "--no-compare", "--only", "load.lifecycle.repeat",
                                           "--only", "load.speed"});
        ASSERT_TRUE(r.doc.is_object()) << r.err;
        EXPECT_EQ(r.code, 1) << r.err;
        for (const json::Json& res : r.doc["results"]) {
            const std::string sheet = text_of(res, "sheet_id");
            if (sheet == "LOAD-01" || sheet == "LOAD-09")
                EXPECT_NE(text_of(res, "verdict"), "pass") << sheet << ": " << text_of(res, "message");
            if (sheet == "LOAD-01") {
                EXPECT_EQ(text_of(res, "verdict"), "fail");
                EXPECT_EQ(text_of(res, "code"), "load_failed");
                EXPECT_TRUE(contains(text_of(res, "message"), "クラスの数を取れない（C++ の例外）")) << text_of(res, "message");
            }
        }
        for (const char* id : {"load.lifecycle.repeat", "load.speed"}) {
            const json::Json* t = test_entry(r.doc, id);
            ASSERT_TRUE(t) << id;
            EXPECT_NE(text_of(*t, "verdict"), "pass") << id << ": " << text_of(*t, "message");
        }
    }
    {
        const std::string data = fresh_folder("verdicts-no-classes");
        const RunResult r = cli_run(data, {bundle("NegativeClassCount"), "--no-compare", "--only", "load.lifecycle.repeat"});
        ASSERT_TRUE(r.doc.is_object()) << r.err;
        bool seen = false;
        for (const json::Json& res : r.doc["results"]) {
            if (text_of(res, "sheet_id") != "LOAD-01") continue;
            seen = true;
            EXPECT_EQ(text_of(res, "verdict"), "pass") << text_of(res, "message");
        }
        EXPECT_TRUE(seen);
        const json::Json* t = test_entry(r.doc, "load.lifecycle.repeat");
        ASSERT_TRUE(t);
        EXPECT_EQ(text_of(*t, "verdict"), "pass") << text_of(*t, "message");
        EXPECT_TRUE(contains(text_of(*t, "message"), "（オーディオのクラスはない）")) << text_of(*t, "message");
    }
}

// A one-second delay that reports its latency is measured one second later
// and passes; the class that adds DC still fails.
TEST(RunVerdictsE2E, DcOffsetWaitsOutTheReportedLatency) {
    const std::string data = fresh_folder("verdicts-dc");
    const RunResult delay = cli_run(data, {bundle("QuarnelSafetyFaults"), "--class", fault_class(719), "--only",
                                           "safe.dc-offset", "--no-compare", "--no-save"});
    ASSERT_TRUE(delay.doc.is_object()) << delay.err;
    expect_tests(delay.doc, {{"safe.dc-offset", "pass", "ok", "（報告された遅れ 48000 サンプルのぶん長く通して、遅れて出てきた後半 1 秒を測った）"}});
    const RunResult dc = cli_run(data, {bundle("QuarnelSafetyFaults"), "--class", fault_class(700), "--only",
                                        "safe.dc-offset", "--no-compare", "--no-save"});
    ASSERT_TRUE(dc.doc.is_object()) << dc.err;
    expect_tests(dc.doc, {{"safe.dc-offset", "fail", "dc_offset", "-34.0 dBFS"}});
    EXPECT_FALSE(contains(text_of(*test_entry(dc.doc, "safe.dc-offset"), "message"), "報告された遅れ"));
}

// A history database that cannot be read is found out before anything runs:
// the run is refused (3) and nothing of it is made. One that opens but refuses
// the save at the end (a trigger stands in for whatever fails then): the run
// is done, but it was asked to be kept and is not, so it ends as a tool
// failure (3) where it would have ended 0; a failed test still ends it with
// 1; without saving it ends 0.
TEST(RunVerdictsE2E, FailedHistorySaveIsNoSuccess) {
    const std::string data = fresh_folder("verdicts-save");
    std::string noise(100000, '\0');
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (char& c : noise) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        c = static_cast<char>(x >> 24);
    }
    std::string error;
    ASSERT_TRUE(platform::write_file(data + "\\quarnel.db", noise, error)) << error;
    const RunResult refused = cli_run(data, {bundle("QuarnelGain"), "--only", "load.speed", "--no-compare"});
    EXPECT_EQ(refused.code, 3) << refused.err;
    EXPECT_TRUE(contains(refused.err, "  - 履歴に保存できないので、実行していない（保存しないで実行するなら --no-save）: "
                                      "データベースとして読めない（書き換えていない）: "))
        << refused.err;
    EXPECT_EQ(run_folders(data), 0u) << "refused before the scan";
    EXPECT_EQ(read_file(data + "\\quarnel.db"), noise);

    ASSERT_TRUE(platform::delete_file(data + "\\quarnel.db", error)) << error;
    {
        core::HistoryError open_error;
        auto db = core::open_default_history_db(data, core::HistoryOpenMode::create, open_error);
        ASSERT_TRUE(db) << open_error.message;
        ASSERT_TRUE(core::exec_sql(db->connection(),
                                   "CREATE TRIGGER refuse BEFORE INSERT ON run BEGIN SELECT RAISE(ABORT, 'refused'); END",
                                   error))
            << error;
    }
    const RunResult gain = cli_run(data, {bundle("QuarnelGain"), "--only", "load.speed", "--no-compare"});
    ASSERT_TRUE(gain.doc.is_object()) << gain.err;
    EXPECT_EQ(text_of(*test_entry(gain.doc, "load.speed"), "verdict"), "pass");
    EXPECT_TRUE(contains(gain.err, "結果を履歴に保存できませんでした: ")) << gain.err;
    EXPECT_EQ(gain.code, 3) << gain.err;
    EXPECT_EQ(gain.doc["exit_code"], 3) << "run.json records the code the run ended with";
    EXPECT_EQ(gain.doc["run"]["saved"], false);

    const RunResult failing = cli_run(data, {bundle("QuarnelUnwrittenOutput"), "--only", "load.block-sizes", "--no-compare"});
    ASSERT_TRUE(failing.doc.is_object()) << failing.err;
    EXPECT_TRUE(contains(failing.err, "結果を履歴に保存できませんでした: ")) << failing.err;
    EXPECT_EQ(failing.code, 1) << "the plug-in's failure is not hidden\n" << failing.err;

    const RunResult unsaved = cli_run(data, {bundle("QuarnelGain"), "--only", "load.speed", "--no-compare", "--no-save"});
    EXPECT_FALSE(contains(unsaved.err, "結果を履歴に保存できませんでした")) << unsaved.err;
    EXPECT_EQ(unsaved.code, 0) << unsaved.err;
}

// The editor judges name the class themselves: the sheet memo, the text
// report and the sheet CSV name it once.
TEST(RunVerdictsE2E, EditorMemosNameTheClassOnce) {
    const std::string data = fresh_folder("verdicts-memo");
    const std::string csv = data + "\\sheet.csv";
    const RunResult r = cli_run(data, {bundle("QuarnelGain"), "--only", "ui.resize", "--no-compare", "--sheet-csv", csv});
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    const json::Json* t = test_entry(r.doc, "ui.resize");
    ASSERT_TRUE(t);
    if (text_of(*t, "verdict") == "not_run" && (text_of(*t, "code") == "no_desktop" || text_of(*t, "code") == "no_editor"))
        GTEST_SKIP() << "the editor test did not run here: " << text_of(*t, "message");
    const std::string twice = "「QuarnelGain」: 「QuarnelGain」";
    bool seen = false;
    for (const json::Json& res : r.doc["results"]) {
        if (text_of(res, "sheet_id") != "UI-04") continue;
        seen = true;
        EXPECT_TRUE(text_of(res, "message").starts_with("「QuarnelGain」: ")) << text_of(res, "message");
        EXPECT_FALSE(contains(text_of(res, "message"), twice)) << text_of(res, "message");
    }
    EXPECT_TRUE(seen);
    EXPECT_FALSE(contains(r.out, twice)) << r.out;
    const std::string sheet = read_file(csv);
    EXPECT_TRUE(contains(sheet, "「QuarnelGain」: ")) << sheet.substr(0, 2000);
    EXPECT_FALSE(contains(sheet, twice));
}

// auto.short-names says why it did not compare: hidden parameters are not
// shown, and a single one has nothing to collide with.
TEST(RunVerdictsE2E, ShortNamesSayWhyNothingWasCompared) {
    const std::string data = fresh_folder("verdicts-short-names");
    const RunResult hidden = cli_run(data, {bundle("AutomationFaults"), "--class", fault_class(810), "--only",
                                            "auto.short-names", "--no-compare", "--no-save"});
    ASSERT_TRUE(hidden.doc.is_object()) << hidden.err;
    expect_tests(hidden.doc, {{"auto.short-names", "not_run", "no_parameters",
                               "パラメーター 3 個が、どれも隠してある（hidden: DAW の一覧に出ない）"}});
    const RunResult one = cli_run(data, {bundle("AutomationFaults"), "--class", fault_class(811), "--only",
                                         "auto.short-names", "--no-compare", "--no-save"});
    ASSERT_TRUE(one.doc.is_object()) << one.err;
    expect_tests(one.doc, {{"auto.short-names", "not_run", "no_parameters", "DAW の一覧に出るパラメーターが 1 個だけなので"}});
}

// A state saved right after a change that holds the value before it, and
// catches up later, lags behind its own instance: it is no state shared
// between instances. The one that does share its value stays "shared".
TEST(RunVerdictsE2E, LaggingStateIsNamedAsLaggingNotShared) {
    const std::string data = fresh_folder("verdicts-lagging-state");
    const RunResult lag = cli_run(data, {bundle("InstanceFaults"), "--class", fault_class(112), "--only",
                                         "load.instances.many", "--no-compare"});
    ASSERT_TRUE(lag.doc.is_object()) << lag.err;
    expect_tests(lag.doc, {{"load.instances.many", "fail", "state_lagging", "入れた値に追いついていなかった"}});
    const json::Json* t = test_entry(lag.doc, "load.instances.many");
    ASSERT_TRUE(t);
    EXPECT_EQ(text_of(*t, "message").find("共有している"), std::string::npos) << text_of(*t, "message");
    const RunResult shared = cli_run(data, {bundle("QuarnelSharedParameters"), "--only", "load.instances.many", "--no-compare"});
    ASSERT_TRUE(shared.doc.is_object()) << shared.err;
    expect_tests(shared.doc, {{"load.instances.many", "fail", "instances_mixed", "インスタンスの間で、値を共有している"}});
}

// Outside the AppContainer, a plug-in that empties a file of its own bundle
// while a test of it runs: the copy, looked at as each step is sent, is
// found changed after that test, which gets the finding with what changed
// (the words name the session and the test; they once said it was not the
// plug-in's doing, and later only that it may have been). The copy is made
// again from the original, and the tests after it run: each session of the
// plug-in empties the file again, and is found so again.
TEST(RunVerdictsE2E, APlugInThatWritesItsOwnBundleIsAFindingAndTheRunGoesOn) {
    const std::string data = fresh_folder("verdicts-copy-in-session");
    const RunResult r = cli_run(data, {bundle("QuarnelEmptiesOwnFile"), "--only", "load.block-sizes", "--only",
                                       "safe.runaway-gain", "--no-compare"});
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_TRUE(r.doc["error"].is_null()) << r.doc["error"].dump();
    struct Expected {
        const char* id;
        const char* during;
    };
    for (const Expected& e : {Expected{"load.block-sizes", "（実行役の 1 番めのセッション（load.block-sizes）の、load.block-sizes のあいだ。"},
                              Expected{"safe.runaway-gain", "（実行役の 2 番めのセッション（safe.runaway-gain）の、safe.runaway-gain のあいだ。"}}) {
        SCOPED_TRACE(e.id);
        const json::Json* t = test_entry(r.doc, e.id);
        ASSERT_TRUE(t);
        const std::string message = text_of(*t, "message");
        EXPECT_EQ(text_of(*t, "verdict") + " " + text_of(*t, "code"), "fail own_bundle_written") << message;
        EXPECT_NE(message.find(std::string("プラグインが、自分のバンドルのファイルを書き換えた・消した") + e.during +
                               "AppContainer の外で動かした）: Contents/Resources/data.txt の大きさが、"),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find("元のバンドルから写し直して、続けた"), std::string::npos) << message;
        EXPECT_EQ(message.find("プラグインのせいではない"), std::string::npos) << message;
    }
    // The copy the run leaves is the verified one again.
    const std::string copied = string_member(r.doc["work_folder"], "plugin_path") + "\\Contents\\Resources\\data.txt";
    std::string error;
    const auto stamp = platform::read_file_stamp(copied, error);
    ASSERT_TRUE(stamp) << copied << ": " << error;
    EXPECT_GT(stamp->size, 0u) << copied;
}

// A stopped run says its stop in its document's error and at the end of its
// report's last summary line (the run's, or the scan's where it stopped
// there), which ends with the exit code and what it means.
void expect_stop_said(const RunResult& r, const std::string& stop, const std::string& exit_text) {
    EXPECT_TRUE(string_member(r.doc, "error").starts_with(stop)) << r.doc["error"].dump();
    const std::size_t summary = r.out.rfind("\nまとめ: ");
    ASSERT_NE(summary, std::string::npos) << r.out;
    const std::string line = r.out.substr(summary + 1, r.out.find('\n', summary + 1) - summary - 1);
    EXPECT_TRUE(contains(line, "。" + stop)) << line;
    EXPECT_TRUE(line.ends_with(exit_text)) << line;
}

// Another build's module (an x86 one) copied over our copy as the runner is
// to load it, before the plug-in ran (a test switch of the runner's, in the
// scan's session): the system refuses the load (193), none of the plug-in's
// code ran, so the change is ours, said as such, and neither the load's
// failure nor a rewrite of its own bundle is put on the plug-in (the words
// said it may have rewritten it). The run says its stop in its summary line,
// its document's error and its exit code.
TEST(RunVerdictsE2E, OurCopyReplacedBeforeThePlugInWasLoadedIsOurs) {
    const std::string data = fresh_folder("verdicts-copy-before-load");
    const std::string module = bundle("QuarnelGain") + "\\Contents\\x86_64-win\\QuarnelGain.vst3";
    std::string bytes = read_file(module);
    ASSERT_GT(bytes.size(), 0x200u) << module;
    const std::uint32_t pe = static_cast<unsigned char>(bytes[0x3C]) | static_cast<unsigned char>(bytes[0x3D]) << 8;
    ASSERT_EQ(bytes.substr(pe, 4), std::string("PE\0\0", 4));
    bytes[pe + 4] = '\x4C';  // IMAGE_FILE_MACHINE_I386
    bytes[pe + 5] = '\x01';
    const std::string other_build = data + "\\other-build.vst3";
    std::string error;
    ASSERT_TRUE(platform::write_file(other_build, bytes, error)) << error;
    EnvironmentVariable replaces("QUARNEL_TEST_RUNNER_REPLACES_MODULE", other_build);
    const RunResult r = cli_run(data, {bundle("QuarnelGain"), "--only", "load.lifecycle.repeat", "--no-compare"});
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    EXPECT_EQ(r.code, 3) << r.err;
    for (const json::Json& res : r.doc["results"]) EXPECT_NE(text_of(res, "verdict"), "fail") << res.dump();
    const json::Json* t = test_entry(r.doc, "load.lifecycle.repeat");
    ASSERT_TRUE(t);
    const std::string message = text_of(*t, "message");
    EXPECT_EQ(text_of(*t, "verdict") + " " + text_of(*t, "code"), "not_run copy_changed") << message;
    EXPECT_NE(message.find("プラグインのせいではない"), std::string::npos) << message;
    EXPECT_EQ(message.find("書き換えた・消したのかもしれない"), std::string::npos) << message;
    EXPECT_NE(message.find("Contents/x86_64-win/QuarnelGain.vst3"), std::string::npos) << message;
    expect_stop_said(r, "プラグインの写しが変わったので、途中で止めた実行です。", "終了コード 3（入力やツールの誤り）");
}

// The memory guard keeps every runner from starting (its reserve set beyond
// this PC's memory with the tests' switch): the run stops at its scan and
// ends exit 2 with nothing failed, and its summary line and its document's
// error say why (they said nothing: "不合格 0" and no line about it).
TEST(RunVerdictsE2E, ARunTheMemoryGuardKeptFromItsTestsSaysWhy) {
    const std::string data = fresh_folder("verdicts-memory-kept");
    EnvironmentVariable reserve("QUARNEL_TEST_MEMORY_RESERVE_MB", "999999");
    const RunResult r = cli_run(data, {bundle("QuarnelGain"), "--only", "load.speed", "--no-compare"});
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(string_member(r.doc["scan"]["outcome"], "code"), "system_memory_low") << r.doc["scan"].dump();
    expect_stop_said(r, "PC の空きメモリが歯止めを切ったので、途中で止まった実行です。", "終了コード 2（途中で止まった）");
}

// A plug-in that empties its own moduleinfo.json once it is loaded, before
// the scan reads that file: the copy is found changed as the scan's session
// ends, and LOAD-12, which read the emptied file, is not run with those
// words, never the plug-in's failure to ship a readable file.
TEST(RunVerdictsE2E, ModuleInformationReadWhileOurCopyChangedIsNotJudged) {
    const std::string data = fresh_folder("verdicts-copy-moduleinfo");
    const RunResult r = cli_run(data, {bundle("QuarnelEmptiesOwnModuleinfo"), "--only", "load.speed", "--no-compare"});
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    EXPECT_EQ(r.code, 3) << r.err;
    const json::Json* load12 = nullptr;
    for (const json::Json& res : r.doc["results"]) {
        EXPECT_NE(text_of(res, "verdict"), "fail") << res.dump();
        if (res["sheet_id"] == "LOAD-12") load12 = &res;
    }
    ASSERT_TRUE(load12) << r.doc["results"].dump();
    const std::string message = text_of(*load12, "message");
    EXPECT_EQ(text_of(*load12, "verdict") + " " + text_of(*load12, "code"), "not_run copy_changed") << message;
    EXPECT_NE(message.find("が、プラグインを読み込んでいたスキャンのセッションのあいだに、変わった・なくなった"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("Contents/Resources/moduleinfo.json の大きさが、"), std::string::npos) << message;
}

// The runner reads through a null pointer in its own code as the second
// block returns from the plug-in (a test switch of the runner's): the crash
// record names the runner's module, so the stop is ours, said as such, and
// neither the plug-in's crash nor its reference record (the oversized-block
// test booked it "reference", the block-size test "crashed").
TEST(RunVerdictsE2E, ACrashInTheRunnersOwnCodeIsNotThePlugIns) {
    EnvironmentVariable crash("QUARNEL_TEST_RUNNER_CRASHES_AFTER_BLOCK", "2");
    const std::string data = fresh_folder("verdicts-runner-crash");
    const RunResult r = cli_run(data, {bundle("QuarnelGain"), "--only", "ref.oversized-block", "--only",
                                       "load.block-sizes", "--no-compare"});
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    for (const char* id : {"ref.oversized-block", "load.block-sizes"}) {
        SCOPED_TRACE(id);
        const json::Json* t = test_entry(r.doc, id);
        ASSERT_TRUE(t);
        const std::string message = text_of(*t, "message");
        EXPECT_EQ(text_of(*t, "verdict") + " " + text_of(*t, "code"), "not_run runner_crashed") << message;
        EXPECT_NE(message.find("実行役（Quarnel 自身のコード）の中で落ちた"), std::string::npos) << message;
        EXPECT_NE(message.find("。場所: 実行役（quarnel-runner-x64.exe）"), std::string::npos) << message;
        EXPECT_NE(message.find("プラグインのせいとは決めず、判定していない"), std::string::npos) << message;
        ASSERT_TRUE(t->contains("stop") && (*t)["stop"].contains("crash")) << t->dump();
        EXPECT_EQ((*t)["stop"]["crash"]["location"], "runner");
    }
    EXPECT_NE(r.code, 1) << "nothing of the plug-in failed";
}

// The plug-in's getState hands the host's stream the address 0x10 to answer
// into: the fault comes inside our stream, but while the plug-in's call is in
// progress on that thread, so it is the plug-in's crash, and the record names
// that call, not one sampled earlier.
TEST(RunVerdictsE2E, OurStreamFaultingOnThePlugInsBadPointerIsThePlugInsCrash) {
    const std::string data = fresh_folder("verdicts-bad-stream-pointer");
    const RunResult r = cli_run(data, {bundle("QuarnelBadStreamPointer"), "--only", "state.roundtrip-params", "--no-compare"});
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    const json::Json* t = test_entry(r.doc, "state.roundtrip-params");
    ASSERT_TRUE(t);
    const std::string message = text_of(*t, "message");
    EXPECT_EQ(text_of(*t, "verdict") + " " + text_of(*t, "code"), "crashed crashed") << message;
    EXPECT_NE(message.find("。場所: 実行役（quarnel-runner-x64.exe）"), std::string::npos) << message;
    EXPECT_NE(message.find("落ちたのは実行役（Quarnel）のコードの中だが、そのスレッドはプラグインの IComponent::getState"),
              std::string::npos)
        << message;
    EXPECT_EQ(message.find("Quarnel の側なので"), std::string::npos) << message;
    ASSERT_TRUE(t->contains("stop") && (*t)["stop"].contains("crash")) << t->dump();
    EXPECT_EQ((*t)["stop"]["crash"]["location"], "runner");
    EXPECT_EQ(text_of((*t)["stop"], "call").rfind("IComponent::getState", 0), 0u) << t->dump();
    EXPECT_EQ(r.code, 2) << "a crash of the plug-in's: " << r.err;
}

// The plug-in writes past a heap buffer of its own on a block longer than
// prepared, without faulting; the runner then crashes in its own code (the
// test switch of the crash of ours) with no plug-in call in progress. The
// heaps were found damaged, after that block (the switch fires after the
// block that follows it) or at the crash (it fires as that block's call has
// ended, before the check after it), so the crash is the plug-in's: on the
// reference test a reference record, as a crash of the plug-in's is.
TEST(RunVerdictsE2E, OurCrashOnAHeapThePlugInDamagedIsThePlugIns) {
    struct Case {
        const char* after_block;
        const char* found;
    };
    const Case cases[] = {
        {"3", "その前に、プラグインの IAudioProcessor::process（ブロック 2、1024 サンプル）"},
        {"2", "落ちたときに確かめると、プロセスのヒープが壊れていた"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after_block);
        EnvironmentVariable crash("QUARNEL_TEST_RUNNER_CRASHES_AFTER_BLOCK", c.after_block);
        const std::string data = fresh_folder(std::string("verdicts-heap-damaged-") + c.after_block);
        const RunResult r = cli_run(
            data, {bundle("QuarnelOverrunsHeapOnOversizedBlock"), "--only", "ref.oversized-block", "--no-compare"});
        ASSERT_TRUE(r.doc.is_object()) << r.err;
        const json::Json* t = test_entry(r.doc, "ref.oversized-block");
        ASSERT_TRUE(t);
        const std::string message = text_of(*t, "message");
        EXPECT_EQ(text_of(*t, "verdict") + " " + text_of(*t, "code"), "reference crashed") << message;
        EXPECT_NE(message.find("。場所: 実行役（quarnel-runner-x64.exe）"), std::string::npos) << message;
        EXPECT_NE(message.find(c.found), std::string::npos) << message;
        EXPECT_NE(message.find("（プラグインがバッファーの外に書いた）ので、プラグインが落としたものとする"), std::string::npos)
            << message;
        EXPECT_EQ(message.find("Quarnel の側なので"), std::string::npos) << message;
        ASSERT_TRUE(t->contains("stop") && (*t)["stop"].contains("crash")) << t->dump();
        EXPECT_EQ((*t)["stop"]["crash"]["location"], "runner");
        EXPECT_EQ(text_of((*t)["stop"], "call"), "") << "no plug-in call was in progress";
    }
}

// The runner's own start brings up a process in its Job before any plug-in
// is loaded (a test switch of the runner's, as Wine's desktop program does,
// left running): it is no child of the plug-in's (it was "child_processes_left"
// for a plug-in that starts nothing). A child the plug-in's editor starts
// after the load, and leaves, is still its own, beside it.
TEST(RunVerdictsE2E, AProcessTheRunnersStartBringsUpIsNotThePlugInsChild) {
    EnvironmentVariable child("QUARNEL_TEST_RUNNER_STARTS_CHILD", "1");
    const std::string kBeforeLoad = "）は、実行役の起動で始まったもので、プラグインのせいではないので数えていない）";
    {
        const RunResult r = cli_run(fresh_folder("verdicts-start-child-gain"),
                                    {bundle("QuarnelGain"), "--only", "load.speed", "--only", "sys.child-processes",
                                     "--no-compare"});
        ASSERT_TRUE(r.doc.is_object()) << r.err;
        const json::Json* t = test_entry(r.doc, "sys.child-processes");
        ASSERT_TRUE(t);
        const std::string message = text_of(*t, "message");
        EXPECT_EQ(text_of(*t, "verdict") + " " + text_of(*t, "code"), "pass ok") << message;
        // A process still starting may not tell its name yet.
        EXPECT_TRUE(contains(message, "プラグインのモジュールを読み込む前に起動したもの（")) << message;
        EXPECT_TRUE(contains(message, kBeforeLoad)) << message;
        // Seen, and kept in the run's observation all the same.
        EXPECT_GE(r.doc["run"]["observation"]["processes"].size(), 1u) << r.doc["run"]["observation"].dump();
        EXPECT_EQ(r.code, 0) << r.err;
    }
    {
        const RunResult r = cli_run(fresh_folder("verdicts-start-child-leaves"),
                                    {bundle("EditorFaults"), "--class", fault_class(834), "--only", "ui.open-once",
                                     "--only", "sys.child-processes", "--no-compare"});
        ASSERT_TRUE(r.doc.is_object()) << r.err;
        const json::Json* t = test_entry(r.doc, "sys.child-processes");
        ASSERT_TRUE(t);
        const std::string message = text_of(*t, "message");
        EXPECT_EQ(text_of(*t, "verdict") + " " + text_of(*t, "code"), "fail child_processes_left") << message;
        EXPECT_TRUE(contains(message, "子プロセスを 1 個起動し、実行役を片づけるときに 1 個が残っていた")) << message;
        EXPECT_TRUE(contains(message, " 1 個（ui.open-onceで起動。残っていた）")) << message;
        EXPECT_TRUE(contains(message, kBeforeLoad)) << message;
    }
}

}  // namespace
}  // namespace quarnel
