// End to end through quarnel-cli's run subcommand: a slow plug-in that keeps
// working is never called hung (its limit covers the deep preset's rates and
// the work of its many parameters, a test planned longer than the user's
// limit is refused before the run, a test cut off by its time says how far it
// got, and a long scan record is no silence of the runner); a level that keeps rising is
// a runaway before it crosses the line; and a plug-in whose output differs
// every instance gets no transient for a steady level, and its findings say
// they may not repeat.
#include <gtest/gtest.h>

#include <string>

#include "core/platform/files.h"
#include "suite/tests/busy_cpu.h"
#include "suite/tests/fault_plugins.h"
#include "tests/run_e2e.h"

namespace quarnel {
namespace {

using namespace e2e;
using suite::bundle;
using suite::BusyCpu;

std::string text_of(const json::Json* t, const char* key) {
    return t && t->contains(key) && (*t)[key].is_string() ? (*t)[key].get<std::string>() : std::string();
}

// The safety tests play the default, lowest and highest sets only.
std::string three_sets_profile(const std::string& data) {
    const std::string path = data + "\\three-sets.json";
    std::string error;
    platform::write_file(path, R"({"schema": "quarnel.profile/1", "counts": {"safety_random_sets": 0}})", error);
    return path;
}

// About 3 ms per block through the deep preset's six rates is some 57 s of
// work, well past the limit the user set for one test (at 48 kHz alone it
// fits): the limit grows with the rates and the test passes. perf.long-run plays for five minutes in the deep
// preset, far past that limit: it is refused, and the run says so first.
TEST(RunTimeAndTrendE2E, SlowPluginThroughTheDeepPresetAndAShortUserLimit) {
    const std::string data = fresh_folder("time-slow-deep");
    const RunResult r = cli_run(data, with_only({bundle("QuarnelSlowEffect"), "--no-compare", "--preset", "deep",
                                                 "--test-limit-s", "10", "--profile", three_sets_profile(data)},
                                                {"safe.nan-inf.signals", "perf.long-run"}));
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    // Nothing stopped the run (its bundle's missing moduleinfo.json still fails a sheet).
    EXPECT_NE(r.code, 2) << r.out << r.err;
    EXPECT_TRUE(r.doc["sessions"].is_array());
    for (const json::Json& s : r.doc["sessions"]) EXPECT_EQ(s["outcome"], "completed") << s;
    const json::Json* nan = test_entry(r.doc, "safe.nan-inf.signals");
    expect_entry(nan, "pass", "ok", "NaN・inf はなかった");
    EXPECT_EQ(text_of(nan, "message").find("固まった"), std::string::npos) << text_of(nan, "message");
    expect_entry(test_entry(r.doc, "perf.long-run"), "not_run", "limit_below_plan",
                 "少なくとも 300000 ミリ秒）処理し続けるが、テスト 1 件の上限（10000 ミリ秒）がそれより短い");
    EXPECT_NE(r.err.find("perf.long-run（SlowEffect）: このテストは"), std::string::npos) << r.err;
}

// A limit of 1 s grows to 13.4 s over the six rates, still short of the
// work: the test is cut off while the plug-in works, and says how far it got.
TEST(RunTimeAndTrendE2E, TestOutOfTimeSaysHowFarItGot) {
    const std::string data = fresh_folder("time-slow-cut");
    const RunResult r = cli_run(data, with_only({bundle("QuarnelSlowEffect"), "--no-compare", "--preset", "deep",
                                                 "--test-limit-s", "1", "--profile", three_sets_profile(data)},
                                                {"safe.nan-inf.signals"}));
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    const json::Json* t = test_entry(r.doc, "safe.nan-inf.signals");
    expect_entry(t, "not_run", "time_limit", "プラグインは動き続けていた（呼び出しは戻っていて、固まってはいない）。全体の 15 段階のうち ");
    EXPECT_EQ(text_of(t, "message").find("固まった:"), std::string::npos) << text_of(t, "message");
    // Where it was, in words: the rate, the signal and the parameter set.
    EXPECT_NE(text_of(t, "message").find(" kHz・"), std::string::npos) << text_of(t, "message");
    EXPECT_NE(text_of(t, "message").find("）の途中で、時間が切れた。"), std::string::npos) << text_of(t, "message");
}

// 32 instances of a class of 3,000 parameters, each value set through its
// text (0.1 ms of work a text), saved and restored, on a PC the test keeps
// busy: some ten seconds of work that keeps going. The user's 2 s grow with
// the instances times the parameters to 5.86 s, still short of the work: the
// test is cut while the plug-in works, and says which instance it was at.
TEST(RunTimeAndTrendE2E, ManyInstancesOfManyParametersSayHowFarTheyGot) {
    const std::string data = fresh_folder("time-many-parameters");
    BusyCpu load;
    const RunResult r = cli_run(data, with_only({bundle("QuarnelManyParameters"), "--no-compare", "--no-save",
                                                 "--test-limit-s", "2"},
                                                {"load.instances.many"}));
    load.stop();
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    const json::Json* t = test_entry(r.doc, "load.instances.many");
    ASSERT_TRUE(t);
    EXPECT_EQ((*t)["limit_ms"], 5860) << *t;
    expect_entry(t, "not_run", "time_limit", "プラグインは動き続けていた（呼び出しは戻っていて、固まってはいない）。");
    EXPECT_EQ(text_of(t, "message").find("固まった:"), std::string::npos) << text_of(t, "message");
    EXPECT_NE(text_of(t, "message").find(" 個目のインスタンス"), std::string::npos) << text_of(t, "message");
    EXPECT_NE(text_of(t, "message").find("途中で、時間が切れた（全体の 96 段階のうち "), std::string::npos)
        << text_of(t, "message");
}

// 32 instances of a class of 4,000 parameters whose every call is quick: a
// heartbeat sees none of them, so a change of call never shows that the test
// works. Under the user's 1 s, which grows to 3.9 s with the instances times
// the parameters, the test either ends or is cut while it works and says at
// which of its 96 steps; never hung.
TEST(RunTimeAndTrendE2E, ManyQuickCallsAreNeverCalledHung) {
    const std::string data = fresh_folder("time-many-quick-parameters");
    BusyCpu load;
    const RunResult r = cli_run(data, with_only({bundle("QuarnelManyQuickParameters"), "--no-compare", "--no-save",
                                                 "--test-limit-s", "1"},
                                                {"load.instances.many"}));
    load.stop();
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    const json::Json* t = test_entry(r.doc, "load.instances.many");
    ASSERT_TRUE(t);
    EXPECT_EQ((*t)["limit_ms"], 3907) << *t;
    if ((*t)["verdict"] == "not_run")
        expect_entry(t, "not_run", "time_limit", "途中で、時間が切れた（全体の 96 段階のうち ");
    else
        EXPECT_EQ((*t)["verdict"], "pass") << *t;
    EXPECT_EQ(text_of(t, "message").find("固まった"), std::string::npos) << text_of(t, "message");
}

// The deep preset plays corr.sample-rates' six rates as it plays the other
// tests' rates: its limit grows as theirs (1 s to 13.4 s), and a cut says
// which rate and which half of it the test was at.
TEST(RunTimeAndTrendE2E, SampleRatesInTheDeepPresetGetTheScaledLimitAndSayTheirRate) {
    const std::string data = fresh_folder("time-slow-sample-rates");
    const RunResult r = cli_run(data, with_only({bundle("QuarnelSlowEffect"), "--no-compare", "--no-save", "--preset",
                                                 "deep", "--test-limit-s", "1"},
                                                {"corr.sample-rates"}));
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    const json::Json* t = test_entry(r.doc, "corr.sample-rates");
    ASSERT_TRUE(t);
    EXPECT_EQ((*t)["limit_ms"], 13432) << *t;
    expect_entry(t, "not_run", "time_limit", "。全体の 12 段階のうち ");
    EXPECT_NE(text_of(t, "message").find(" kHz・"), std::string::npos) << text_of(t, "message");
    EXPECT_EQ(text_of(t, "message").find("途中の区切りを知らせない"), std::string::npos) << text_of(t, "message");
}

// A class of 10,000 parameters with long titles: its scan record (some 10
// megabytes) is some 160 lines, and the runner's switch for this test pauses
// after each piece it writes, as a busy PC's pipe holds its lines up: the
// record takes longer to arrive than the heartbeat limit of 1 s the profile
// sets. The runner is alive all the while (its lines keep coming, its
// heartbeats go out between them): the scan ends and the run goes on.
TEST(RunTimeAndTrendE2E, ALongScanRecordIsNoSilence) {
    const std::string data = fresh_folder("time-long-scan-record");
    const std::string profile = data + "\\short-heartbeat.json";
    std::string error;
    ASSERT_TRUE(platform::write_file(
        profile, R"({"schema": "quarnel.profile/1", "limits": {"heartbeat_timeout_ms": 1000}})", error))
        << error;
    SetEnvironmentVariableW(L"QUARNEL_TEST_WRITE_PAUSE_MS", L"10");
    const RunResult r = cli_run(data, with_only({bundle("QuarnelHugeScanRecord"), "--no-compare", "--no-save",
                                                 "--profile", profile},
                                                {"load.speed"}));
    SetEnvironmentVariableW(L"QUARNEL_TEST_WRITE_PAUSE_MS", nullptr);
    EXPECT_EQ(r.run_json.find("\"heartbeat_timeout\""), std::string::npos) << r.err;
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    const json::Json* t = test_entry(r.doc, "load.speed");
    ASSERT_TRUE(t);
    EXPECT_NE((*t)["verdict"], "not_run") << *t;
    EXPECT_NE(r.code, 2) << r.out.substr(0, 4000) << r.err;
}

// A delay fed back at unity peaks at +0.0 dBFS in its first second and
// rises every second after: a runaway, found by following its trend (the
// sine crosses the line only in its tenth second; noise never does).
TEST(RunTimeAndTrendE2E, LevelThatKeepsRisingIsARunaway) {
    const std::string data = fresh_folder("trend-feedback-delay");
    const RunResult r = cli_run(data, with_only({bundle("QuarnelFeedbackDelay"), "--no-compare"}, {"safe.runaway-gain"}));
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    const json::Json* t = test_entry(r.doc, "safe.runaway-gain");
    expect_entry(t, "warn", "runaway", "入力「正弦波 1 kHz」・パラメーター「既定値」のとき、同じ入力を 10 秒続けると、出力のピークが +20.04 dBFS になった");
    EXPECT_NE(text_of(t, "message").find("は、まだ超えていないが、鳴らし続けると上がり続けた"), std::string::npos)
        << text_of(t, "message");
}

// A gain drawn anew for every instance keeps one steady level over +20 dBFS:
// switching passes (the level before and after is the same), and the
// runaway finding says the output changes from instance to instance.
TEST(RunTimeAndTrendE2E, OutputRandomPerInstance) {
    const std::string data = fresh_folder("random-gain");
    const RunResult r = cli_run(data, with_only({bundle("QuarnelRandomGain"), "--no-compare"},
                                                {"safe.switching-transients", "corr.deterministic", "safe.runaway-gain"}));
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    expect_entry(test_entry(r.doc, "safe.switching-transients"), "pass", "ok", "切り替えで出た音ではない");
    expect_entry(test_entry(r.doc, "corr.deterministic"), "warn", "not_deterministic", "");
    expect_entry(test_entry(r.doc, "safe.runaway-gain"), "warn", "runaway",
                 "インスタンスごとに変わる（corr.deterministic が示した）");
}

}  // namespace
}  // namespace quarnel
