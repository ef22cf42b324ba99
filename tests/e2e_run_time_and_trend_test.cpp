// End to end through quarnel-cli's run subcommand: a slow plug-in that keeps
// working is never called hung (its limit covers the deep preset's rates, a
// test planned longer than the user's limit is refused before the run, and a
// test cut off by its time says how far it got); a level that keeps rising is
// a runaway before it crosses the line; and a plug-in whose output differs
// every instance gets no transient for a steady level, and its findings say
// they may not repeat.
#include <gtest/gtest.h>

#include <string>

#include "suite/tests/fault_plugins.h"
#include "tests/run_e2e.h"

namespace quarnel {
namespace {

using namespace e2e;
using suite::bundle;

std::string text_of(const json::Json* t, const char* key) {
    return t && t->contains(key) && (*t)[key].is_string() ? (*t)[key].get<std::string>() : std::string();
}

// About 3 ms per block through the deep preset's six rates is some 20 s of
// work, twice the limit the user set for one test: the limit grows with the
// rates and the test passes. perf.long-run plays for five minutes in the deep
// preset, far past that limit: it is refused, and the run says so first.
TEST(RunTimeAndTrendE2E, SlowPluginThroughTheDeepPresetAndAShortUserLimit) {
    const std::string data = fresh_folder("time-slow-deep");
    const RunResult r = cli_run(data, with_only({bundle("QuarnelSlowEffect"), "--no-compare", "--preset", "deep",
                                                 "--test-limit-s", "10"},
                                                {"safe.nan-inf.signals", "perf.long-run"}));
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    const json::Json* nan = test_entry(r.doc, "safe.nan-inf.signals");
    expect_entry(nan, "pass", "ok", "NaN・inf はなかった");
    EXPECT_EQ(text_of(nan, "message").find("固まった"), std::string::npos) << text_of(nan, "message");
    expect_entry(test_entry(r.doc, "perf.long-run"), "not_run", "limit_below_plan",
                 "少なくとも 300000 ミリ秒）処理し続けるが、テスト 1 件の上限（10000 ミリ秒）がそれより短い");
    EXPECT_NE(r.out.find("perf.long-run（SlowEffect）: このテストは"), std::string::npos) << r.out;
}

// A limit of 1 s grows to 13.4 s over the six rates, still short of the
// work: the test is cut off while the plug-in works, and says how far it got.
TEST(RunTimeAndTrendE2E, TestOutOfTimeSaysHowFarItGot) {
    const std::string data = fresh_folder("time-slow-cut");
    const RunResult r = cli_run(data, with_only({bundle("QuarnelSlowEffect"), "--no-compare", "--preset", "deep",
                                                 "--test-limit-s", "1"},
                                                {"safe.nan-inf.signals"}));
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    const json::Json* t = test_entry(r.doc, "safe.nan-inf.signals");
    expect_entry(t, "not_run", "time_limit", "プラグインは動き続けていた（呼び出しは戻っていて、固まってはいない）。進んだところ: 5 区切りのうち ");
    EXPECT_EQ(text_of(t, "message").find("固まった:"), std::string::npos) << text_of(t, "message");
}

// A delay fed back at unity peaks at +0.0 dBFS in its first second and
// rises every second after: a runaway, found by its trend.
TEST(RunTimeAndTrendE2E, LevelThatKeepsRisingIsARunaway) {
    const std::string data = fresh_folder("trend-feedback-delay");
    const RunResult r = cli_run(data, with_only({bundle("QuarnelFeedbackDelay"), "--no-compare"}, {"safe.runaway-gain"}));
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    expect_entry(test_entry(r.doc, "safe.runaway-gain"), "warn", "runaway",
                 "のとき、同じ入力を続けると、出力のピークが 1 秒ごとに上がり続けた（1 秒目 +0.0 dBFS → 10 秒目 ");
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
