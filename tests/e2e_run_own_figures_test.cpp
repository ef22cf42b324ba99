// End to end through quarnel-cli's run subcommand: figures that are the
// plug-in's own. A CPU figure counts only as far as the step of the clock
// that gives it, and late blocks it cannot decide are weighed against a
// stand-in of the same paced run; a NaN note counts only the tests that fed
// finite values; a share is given only on a base that can carry one. What
// the plug-in does is its own: a wait through ntdll, processes it starts,
// its threads taking what a full PC left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/platform/files.h"
#include "suite/tests/busy_cpu.h"
#include "tests/run_e2e.h"

namespace quarnel {
namespace {

using namespace e2e;

const std::string kPlugins = QUARNEL_TEST_PLUGIN_DIR;
const std::string kHeldUpOnce = fault_class_id(520);
const std::string kHeldUpTwiceWhenPaced = fault_class_id(521);
const std::string kHeavyHeldUpEvery6thWhenPaced = fault_class_id(522);
const std::string kFillsProcessorsWhileActive = fault_class_id(523);
const std::string kWorks4msPerBlock = fault_class_id(524);
const std::string kWaitsInNtdll = fault_class_id(525);
const std::string kStartsSpinningChildren = fault_class_id(526);
const std::string kSpins15msPerBlock = fault_class_id(501);

// The words that put late blocks or a stretch down to the PC's load.
const char* const kPcExcuses[] = {"この PC の負荷なので、プラグインのせいとはしない", "この PC の負荷で説明がつく",
                                  "で、動いている時間が延びた）。その分を除くと"};

std::string text_of(const json::Json& t, const char* key) { return string_member(t, key); }

json::Json parsed_member(const json::Json& t, const char* key) {
    if (t.contains(key) && t[key].is_object()) return t[key];
    if (t.contains(key) && t[key].is_string())
        if (auto m = json::parse(t[key].get<std::string>())) return *m;
    return json::Json::object();
}

// The timings of a test: kept beside the tests, in the run's record.
json::Json timings_of(const json::Json& doc, std::string_view id) {
    if (!doc.contains("tests") || !doc.contains("run") || !doc["run"].contains("tests")) return json::Json::object();
    for (std::size_t i = 0; i < doc["tests"].size() && i < doc["run"]["tests"].size(); ++i)
        if (doc["tests"][i]["test"] == id) return parsed_member(doc["run"]["tests"][i], "timings");
    return json::Json::object();
}

std::string short_profile(const std::string& data) {
    const std::string path = data + "\\short.json";
    std::string error;
    EXPECT_TRUE(platform::write_file(
        path, R"({"schema": "quarnel.profile/1", "counts": {"perf_offline_ms": 2000, "perf_realtime_ms": 1000, "perf_cost_ms": 2000}})", error))
        << error;
    return path;
}

// A fast plug-in whose one call is held up about 12 ms while it runs about a
// millisecond, across a step of the thread's CPU clock: that call reads a
// whole step of the thread's own time. Where the step is as coarse as here,
// the reading cannot tell the call's own time from the machine's, and one
// call is no repetition: no spike warning. The runner learnt the step and
// credited no call with more CPU than its own time.
TEST(RunOwnFiguresE2E, ACoarseClockDecidesNothingWithinItsStep) {
    const std::string data = fresh_folder("own-figures-held-up");
    const RunResult r = cli_run(data, {kPlugins + "\\PerfFaults.vst3", "--class", kHeldUpOnce, "--only",
                                       "perf.block-timing", "--profile", short_profile(data), "--no-compare"});
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    const json::Json* t = test_entry(r.doc, "perf.block-timing");
    ASSERT_TRUE(t);
    const std::string message = text_of(*t, "message");
    const json::Json timings = timings_of(r.doc, "perf.block-timing");
    ASSERT_TRUE(timings.contains("offline")) << json::write_compact(timings);
    const json::Json& offline = timings["offline"];
    ASSERT_TRUE(offline.contains("cpu_step_us")) << json::write_compact(offline);
    const std::uint64_t step = offline["cpu_step_us"].get<std::uint64_t>();
    std::printf("thread CPU step learnt by the runner: %llu us\n", static_cast<unsigned long long>(step));
    RecordProperty("cpu_step_us", static_cast<int>(step));
    ASSERT_GT(step, 0u) << "the thread's CPU time did not move on this PC";
    EXPECT_EQ(timings["realtime"]["cpu_step_us"], step);
    // The held call was made and timed as a long call. A busy PC can hold
    // up another call beyond the spike line too: then the calls repeat and
    // a warning is the rule's answer, so only the single call is asked for.
    // A busy PC stretches every call, and with them the spike line (twenty
    // times the mean call), and may keep the thread from running through
    // the held call: the call then reads less than a step of CPU and is the
    // machine's for that reason instead. Either way one call is no warning.
    const std::uint64_t limit = std::max<std::uint64_t>(offline["mean_us"].get<std::uint64_t>() * 20, 10667 * 50 / 100);
    std::uint64_t over = 0, over_cpu_us = 0;
    for (std::size_t i = 0; i < offline["long_calls"].size(); ++i) {
        const json::Json& b = offline["long_calls"][i];
        if (b[0].get<std::uint64_t>() * 100 < limit) continue;
        over += b[1].get<std::uint64_t>();
        over_cpu_us += offline["long_calls_cpu"][i][1].get<std::uint64_t>();
    }
    if (over == 0) {
        // The line rose above the held call: nothing over it, nothing to warn of.
        std::printf("the held call stayed under the spike line of this run (%llu us)\n",
                    static_cast<unsigned long long>(limit));
        EXPECT_EQ(text_of(*t, "verdict") + " " + text_of(*t, "code"), "pass ok") << message;
    } else if (over == 1) {
        EXPECT_EQ(text_of(*t, "verdict") + " " + text_of(*t, "code"), "pass ok") << message;
        if (over_cpu_us >= step && step >= 4000) {
            EXPECT_NE(message.find("を超えた process が 1 回あったが、1 回だけで、繰り返していない"), std::string::npos) << message;
            EXPECT_NE(message.find(" 刻みでしか進まないので、決め手にならない"), std::string::npos) << message;
        } else {
            EXPECT_NE(message.find("を超えた process が 1 回あったが、"), std::string::npos) << message;
            EXPECT_NE(message.find("プラグインのせいとはしない"), std::string::npos) << message;
        }
    }
    // No band is credited with more CPU than its calls' wall time.
    const json::Json& bands = offline["long_calls"];
    const json::Json& cpu = offline["long_calls_cpu"];
    ASSERT_EQ(bands.size(), cpu.size()) << json::write_compact(offline);
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const std::uint64_t band = bands[i][0].get<std::uint64_t>(), count = bands[i][1].get<std::uint64_t>();
        EXPECT_LE(cpu[i][1].get<std::uint64_t>(), count * (band + 1) * 100) << json::write_compact(offline);
    }
}

// A fast plug-in two of whose paced calls are held up about 12 ms each while
// its thread does not run, on a PC this test keeps busy: in 10-ms steps the
// thread's own time cannot tell those calls from the machine's, and two late
// blocks are no more than chance and the load give the stand-in that took
// every other block of the same paced run. No deadline warning: the text
// names the stand-in's count and the load.
TEST(RunOwnFiguresE2E, TwoLateCallsOnABusyPcAreTheMachines) {
    const std::string data = fresh_folder("own-figures-late-twice");
    const std::string profile = short_profile(data);
    RunResult r;
    {
        suite::BusyProcesses busy;
        ASSERT_GE(busy.started(), 2u);
        r = cli_run(data, {kPlugins + "\\PerfFaults.vst3", "--class", kHeldUpTwiceWhenPaced, "--only", "perf.block-timing",
                           "--profile", profile, "--no-compare"});
    }
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    const json::Json* t = test_entry(r.doc, "perf.block-timing");
    ASSERT_TRUE(t);
    const std::string message = text_of(*t, "message");
    std::printf("%s\n", message.c_str());
    // No deadline warning. Offline, a busy PC can hold up two calls beyond
    // the spike line as well, and there repeats alone still decide: a spike
    // warning is that rule's answer, not this test's.
    const std::string verdict = text_of(*t, "verdict") + " " + text_of(*t, "code");
    if (verdict != "warn spikes") {
        EXPECT_EQ(verdict, "pass ok") << message;
    }
    EXPECT_EQ(message.find("回間に合わなかった（いちばん遅れたのは "), std::string::npos) << message;
    const json::Json timings = timings_of(r.doc, "perf.block-timing");
    ASSERT_TRUE(timings.contains("realtime")) << json::write_compact(timings);
    // Both held calls were timed, late and longer than half the period.
    std::uint64_t held = 0;
    for (const json::Json& b : timings["realtime"]["late_calls"])
        if (b[0].get<std::uint64_t>() >= 110) held += b[1].get<std::uint64_t>();
    EXPECT_GE(held, 2u) << json::write_compact(timings["realtime"]);
    ASSERT_TRUE(timings.contains("reference")) << json::write_compact(timings);
    const json::Json& stand_in = timings["reference"];
    EXPECT_GE(stand_in["calls"].get<std::uint64_t>(), 16u) << json::write_compact(stand_in);
    // The thread's own time in those calls reads within its step, so the
    // count is weighed, and said with the load; only where the busy PC held
    // up so many more calls that their sum decides does the figure speak.
    if (message.find("スレッドが動いていなかった。この PC の負荷") == std::string::npos) {
        EXPECT_NE(message.find("かかって締め切りに間に合わなかったのは "), std::string::npos) << message;
        EXPECT_NE(message.find("。この差は、偶然と PC の負荷で説明がつく（PC の負荷: 実時間ペースのあいだ、CPU（論理プロセッサー "),
                  std::string::npos)
            << message;
    }
}

// A heavy plug-in (6 ms of its own in every call of a 10.7-ms period) late
// in every sixth paced block by a call held up to 14 ms. Its late blocks are
// weighed against the stand-in, which works as long, whatever the thread's
// own time says. Where the machine held up no stand-in block, about seven
// late blocks in the first second beside none lie near the line: the paced
// run is measured as long again, and then the repeats are the plug-in's. On
// a PC busy enough to hold up the stand-in too, the count may be decided
// either way, but the result always says whether it was measured again and
// why it decided as it did.
TEST(RunOwnFiguresE2E, AHeavyPlugInNearItsLineIsMeasuredAgain) {
    const std::string data = fresh_folder("own-figures-heavy-every-6th");
    const RunResult r = cli_run(data, {kPlugins + "\\PerfFaults.vst3", "--class", kHeavyHeldUpEvery6thWhenPaced, "--only",
                                       "perf.block-timing", "--profile", short_profile(data), "--no-compare"});
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    const json::Json* t = test_entry(r.doc, "perf.block-timing");
    ASSERT_TRUE(t);
    const std::string message = text_of(*t, "message");
    const std::string verdict = text_of(*t, "verdict") + " " + text_of(*t, "code");
    const json::Json timings = timings_of(r.doc, "perf.block-timing");
    ASSERT_TRUE(timings.contains("reference")) << json::write_compact(timings);
    const json::Json& stand_in = timings["reference"];
    // The stand-in worked as long as the plug-in's usual call, and the late
    // blocks were weighed against it.
    EXPECT_GE(stand_in["stand_in_us"].get<std::uint64_t>(), 5800u) << json::write_compact(stand_in);
    EXPECT_NE(message.find("1 ブロックおきに"), std::string::npos) << message;
    std::uint64_t stand_in_late = 0;
    for (const json::Json& b : stand_in["late_calls"])
        if (b[0].get<std::uint64_t>() >= 54) stand_in_late += b[1].get<std::uint64_t>();
    const json::Json again = parsed_member(*t, "measurements")["realtime_again_ms"];
    ASSERT_TRUE(again == 0 || again == 1000) << message;
    EXPECT_EQ(again == 1000, message.find("判定の線に近かったので、実時間ペースをさらに 1000 ミリ秒測り直し、合わせて判定した") !=
                                  std::string::npos)
        << message;
    EXPECT_EQ(verdict == "warn deadline_missed",
              message.find("。この差は、偶然や PC の負荷では説明がつかない（PC の負荷") != std::string::npos)
        << message;
    std::printf("stand-in late %llu, measured again %s: %s\n%s\n", static_cast<unsigned long long>(stand_in_late),
                again.dump().c_str(), verdict.c_str(), message.c_str());
    if (stand_in_late == 0) {
        EXPECT_EQ(again, 1000) << message;
        EXPECT_EQ(verdict, "warn deadline_missed") << message;
        EXPECT_NE(message.find("回間に合わなかった（いちばん遅れたのは "), std::string::npos) << message;
    }
}

// The same heavy plug-in on a PC this test fills three times over: every call of
// its 6 ms of work takes far longer, and the mean share of the paced blocks
// can pass 100 % by the machine alone. The stand-in, running a known time of
// its own in the blocks between, shows the stretch: taken out, the share is
// the plug-in's own, and never "too slow".
TEST(RunOwnFiguresE2E, AHeavyPlugInOnAFullPcIsNotTooSlowByTheMachine) {
    const std::string data = fresh_folder("own-figures-heavy-full-pc");
    const std::string profile = short_profile(data);
    RunResult r;
    {
        suite::BusyProcesses busy(3);
        ASSERT_GE(busy.started(), 2u);
        r = cli_run(data, {kPlugins + "\\PerfFaults.vst3", "--class", kHeavyHeldUpEvery6thWhenPaced, "--only",
                           "perf.block-timing", "--profile", profile, "--no-compare"});
    }
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    const json::Json* t = test_entry(r.doc, "perf.block-timing");
    ASSERT_TRUE(t);
    const std::string message = text_of(*t, "message");
    const json::Json timings = timings_of(r.doc, "perf.block-timing");
    ASSERT_TRUE(timings.contains("realtime") && timings.contains("reference")) << json::write_compact(timings);
    const json::Json& paced = timings["realtime"];
    const std::uint64_t mean = paced["mean_us"].get<std::uint64_t>(), period = paced["period_us"].get<std::uint64_t>();
    std::printf("paced mean %llu us of %llu: %s\n", static_cast<unsigned long long>(mean),
                static_cast<unsigned long long>(period), message.c_str());
    EXPECT_NE(text_of(*t, "code"), "too_slow") << message;
    if (mean > period) {
        EXPECT_NE(message.find("。使った割合の平均は 100% を超えたが、同じ実時間ペースで 1 ブロックおきに入れた、自分で "),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find("その分を除くと、使った割合の平均は "), std::string::npos) << message;
        EXPECT_NE(text_of(*t, "verdict"), "pass") << message;
    }
}

// The load over the paced runs outside the runner, in tenths of a per cent
// of the processors: the busy share less the runner's own.
std::int64_t load_outside_runner(const json::Json& t) {
    const json::Json load = parsed_member(t, "measurements")["load"];
    EXPECT_TRUE(load.is_object() && load.contains("runner_tenths")) << "the runner's own share was not read: " << load.dump();
    if (!load.is_object() || !load.contains("runner_tenths")) return 1000;
    return load["busy_tenths"].get<std::int64_t>() - load["runner_tenths"].get<std::int64_t>();
}

// A plug-in that keeps a thread of its own spinning on every processor while
// it is active, and works 4 ms of every block, beside one that only does the
// same work. The runner's busy share is the plug-in's own: the load it makes
// excuses nothing. Where other programs keep the PC's load low, the filling
// plug-in is found (too slow, late by its own doing, or filling the
// processors, always saying that its threads filled them), never passed or
// left undecided as "the PC's load"; the one that is only heavy is not. The
// instance cost names the CPU of the plug-in's other threads, where the
// supervisor read the runner's CPU.
TEST(RunOwnFiguresE2E, APlugInThatFillsTheProcessorsIsNotExcusedByTheLoadItMakes) {
    const std::string data = fresh_folder("own-figures-fills-processors");
    const std::string profile = short_profile(data);
    const auto run = [&](const std::string& cls) {
        return cli_run(data, {kPlugins + "\\PerfFaults.vst3", "--class", cls, "--only", "perf.block-timing", "--only",
                              "perf.instance-cost", "--profile", profile, "--no-compare"});
    };
    const RunResult filling = run(kFillsProcessorsWhileActive);
    const RunResult heavy = run(kWorks4msPerBlock);
    ASSERT_TRUE(filling.doc.is_object()) << filling.err;
    ASSERT_TRUE(heavy.doc.is_object()) << heavy.err;
    const json::Json* fills = test_entry(filling.doc, "perf.block-timing");
    const json::Json* works = test_entry(heavy.doc, "perf.block-timing");
    ASSERT_TRUE(fills && works);
    const std::string fills_text = text_of(*fills, "message"), works_text = text_of(*works, "message");
    const std::string fills_verdict = text_of(*fills, "verdict") + " " + text_of(*fills, "code");
    const std::string works_verdict = text_of(*works, "verdict") + " " + text_of(*works, "code");
    const std::int64_t fills_outside = load_outside_runner(*fills), works_outside = load_outside_runner(*works);
    std::printf("filling: outside %lld tenths, %s\n%s\nonly heavy: outside %lld tenths, %s\n",
                static_cast<long long>(fills_outside), fills_verdict.c_str(), fills_text.c_str(),
                static_cast<long long>(works_outside), works_verdict.c_str());
    const std::string filled = "プラグインが自分のスレッドで CPU を埋めている（この PC の負荷ではない。";
    if (fills_outside < 250) {
        EXPECT_TRUE(fills_verdict == "fail too_slow" || fills_verdict == "warn deadline_missed" ||
                    fills_verdict == "warn fills_processors")
            << fills_text;
        EXPECT_NE(fills_text.find(filled), std::string::npos) << fills_text;
        EXPECT_EQ(fills_text.find("この PC の負荷で説明がつく"), std::string::npos) << fills_text;
    }
    EXPECT_NE(text_of(*works, "code"), "fills_processors") << works_text;
    EXPECT_EQ(works_text.find(filled), std::string::npos) << works_text;
    if (works_outside < 250) EXPECT_NE(text_of(*works, "verdict"), "fail") << works_text;
    const json::Json* cost = test_entry(filling.doc, "perf.instance-cost");
    ASSERT_TRUE(cost);
    const std::string cost_text = text_of(*cost, "message");
    std::printf("%s\n", cost_text.c_str());
    EXPECT_EQ(cost_text.find("Quarnel が締め切りまで待つ分も入る"), std::string::npos) << cost_text;
}

// A gain passes NaN and infinity on when they come in, as it should: the
// test that feeds them, and the probe that sets a parameter to NaN, say
// nothing of its output for finite inputs, so its NaN-test pass carries no
// note of NaN seen elsewhere. Its mean time is a few microseconds: the idle
// load shows durations, not shares of a base that small.
TEST(RunOwnFiguresE2E, WhatTheCheckerFedInIsNoNoteAndATinyBaseNoShare) {
    const std::string data = fresh_folder("own-figures-gain");
    const RunResult r = cli_run(data, with_only({kPlugins + "\\QuarnelGain.vst3", "--no-compare"},
                                                {"safe.nan-inf.signals", "safe.recovers-from-bad-input",
                                                 "ref.out-of-range-values", "perf.idle-load"}));
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    const json::Json* bad_input = test_entry(r.doc, "safe.recovers-from-bad-input");
    ASSERT_TRUE(bad_input);
    EXPECT_EQ(text_of(*bad_input, "verdict"), "pass") << text_of(*bad_input, "message");
    // The gain did pass the NaN on: the note had something to count.
    EXPECT_GT(parsed_member(*bad_input, "measurements")["non_finite_samples"].get<std::uint64_t>(), 0u);
    const json::Json* nan = test_entry(r.doc, "safe.nan-inf.signals");
    ASSERT_TRUE(nan);
    EXPECT_EQ(text_of(*nan, "verdict"), "pass") << text_of(*nan, "message");
    EXPECT_EQ(text_of(*nan, "message").find("同じ実行のほかのテスト"), std::string::npos) << text_of(*nan, "message");
    const json::Json* idle = test_entry(r.doc, "perf.idle-load");
    ASSERT_TRUE(idle);
    const std::string idle_text = text_of(*idle, "message");
    const json::Json normal = timings_of(r.doc, "perf.idle-load")["normal"];
    ASSERT_TRUE(normal.contains("mean_us")) << idle_text;
    if (normal["mean_us"].get<std::uint64_t>() < 10) {
        EXPECT_EQ(idle_text.find("%"), std::string::npos) << idle_text;
    } else {
        EXPECT_NE(idle_text.find("を 100% として"), std::string::npos) << idle_text;
    }
}

std::string verdict_of(const json::Json& t) { return string_member(t, "verdict") + " " + string_member(t, "code"); }

void expect_no_pc_excuse(const std::string& message) {
    for (const char* words : kPcExcuses) EXPECT_EQ(message.find(words), std::string::npos) << words << "\n" << message;
}

// A plug-in that waits 12 ms in every process call through ntdll's own
// delay and wait (its thread not running; every block late), beside one
// that spins 15 ms (only slow, judged as before). The real-time watch sees
// the waits beneath the Win32 layer. Its lateness is its own unless the
// stand-in of the same paced run, work of its own beside it, was held up as
// much: then, and only then, the mean is left undecided.
TEST(RunPluginsOwnSideE2E, AWaitThroughNtdllIsThePlugInsOwnNotThePcsLoad) {
    const std::string data = fresh_folder("own-side-ntdll-wait");
    const std::string profile = short_profile(data);
    const auto run = [&](const std::string& cls) {
        return cli_run(data, {kPlugins + "\\PerfFaults.vst3", "--class", cls, "--only", "perf.block-timing", "--only",
                              "perf.realtime-safety", "--profile", profile, "--no-compare"});
    };
    const RunResult waits = run(kWaitsInNtdll);
    ASSERT_TRUE(waits.doc.is_object()) << waits.err;
    const json::Json* safety = test_entry(waits.doc, "perf.realtime-safety");
    const json::Json* timing = test_entry(waits.doc, "perf.block-timing");
    ASSERT_TRUE(safety && timing);
    const std::string safety_text = string_member(*safety, "message"), timing_text = string_member(*timing, "message");
    std::printf("%s: %s\n%s: %s\n", verdict_of(*safety).c_str(), safety_text.c_str(), verdict_of(*timing).c_str(),
                timing_text.c_str());
    EXPECT_EQ(verdict_of(*safety), "fail blocking_wait") << safety_text;
    EXPECT_NE(safety_text.find("待ち時間あり"), std::string::npos) << safety_text;
    const json::Json timings = timings_of(waits.doc, "perf.block-timing");
    ASSERT_TRUE(timings.contains("realtime") && timings.contains("reference")) << json::write_compact(timings);
    const json::Json& paced = timings["realtime"];
    const json::Json& stand_in = timings["reference"];
    const std::uint64_t mean = paced["mean_us"].get<std::uint64_t>(), period = paced["period_us"].get<std::uint64_t>();
    const std::uint64_t stand_in_mean = stand_in["mean_us"].get<std::uint64_t>();
    const std::uint64_t work = stand_in["stand_in_us"].get<std::uint64_t>();
    const std::uint64_t held_up = stand_in_mean > work ? stand_in_mean - work : 0;
    // Every call waited 12 ms: the paced mean is over the block's length.
    ASSERT_GT(mean, period) << json::write_compact(paced);
    EXPECT_NE(verdict_of(*timing), "pass ok") << timing_text;
    if (string_member(*timing, "verdict") == "not_run") {
        // Undecided only where running work beside it was held up as much
        // as the plug-in's calls were over the line.
        EXPECT_EQ(string_member(*timing, "code"), "load_stretched") << timing_text;
        EXPECT_LE(mean - std::min(mean, held_up), period) << timing_text;
    } else {
        EXPECT_EQ(verdict_of(*timing), "fail too_slow") << timing_text;
        expect_no_pc_excuse(timing_text);
    }

    const RunResult slow = run(kSpins15msPerBlock);
    ASSERT_TRUE(slow.doc.is_object()) << slow.err;
    const json::Json* slow_safety = test_entry(slow.doc, "perf.realtime-safety");
    const json::Json* slow_timing = test_entry(slow.doc, "perf.block-timing");
    ASSERT_TRUE(slow_safety && slow_timing);
    EXPECT_EQ(verdict_of(*slow_safety), "pass ok") << string_member(*slow_safety, "message");
    EXPECT_NE(string_member(*slow_timing, "verdict"), "pass") << string_member(*slow_timing, "message");
}

// A plug-in that, while active, keeps one spinning child process of its own
// on every processor and works 4 ms per block, beside one that only works
// the 4 ms. The children are its side as the runner is: the load they make
// cannot be split from the PC's (their CPU is not read with the runner's)
// and excuses nothing. The one only heavy carries no such processes (the
// system's desktop, brought up before its module loaded, is not its).
TEST(RunPluginsOwnSideE2E, ProcessesThePlugInStartsAreItsSideNotThePcs) {
    const std::string data = fresh_folder("own-side-children");
    const std::string profile = short_profile(data);
    const auto run = [&](const std::string& cls) {
        return cli_run(data, {kPlugins + "\\PerfFaults.vst3", "--class", cls, "--only", "perf.block-timing", "--profile",
                              profile, "--no-compare"});
    };
    const RunResult children = run(kStartsSpinningChildren);
    const RunResult heavy = run(kWorks4msPerBlock);
    ASSERT_TRUE(children.doc.is_object()) << children.err;
    ASSERT_TRUE(heavy.doc.is_object()) << heavy.err;
    const json::Json* t = test_entry(children.doc, "perf.block-timing");
    const json::Json* h = test_entry(heavy.doc, "perf.block-timing");
    ASSERT_TRUE(t && h);
    const std::string text = string_member(*t, "message"), heavy_text = string_member(*h, "message");
    std::printf("children: %s\n%s\nonly heavy: %s\n%s\n", verdict_of(*t).c_str(), text.c_str(), verdict_of(*h).c_str(),
                heavy_text.c_str());
    const json::Json load = parsed_member(*t, "measurements")["load"];
    ASSERT_TRUE(load.is_object() && load.contains("plugin_processes")) << load.dump();
    EXPECT_GE(load["plugin_processes"].get<std::uint64_t>(), 1u) << load.dump();
    EXPECT_NE(string_member(*t, "verdict"), "not_run") << text;
    expect_no_pc_excuse(text);
    const json::Json heavy_load = parsed_member(*h, "measurements")["load"];
    EXPECT_FALSE(heavy_load.is_object() && heavy_load.contains("plugin_processes")) << heavy_load.dump();
    EXPECT_NE(string_member(*h, "code"), "fills_processors") << heavy_text;
}

// A plug-in whose threads spin on every processor while active, on a PC the
// test itself keeps full: the plug-in takes most of what other programs
// left, from its own audio thread. That is the plug-in competing with
// itself: its threads filled the processors, and nothing is put down to
// the PC. The one only heavy, on the same full PC, is never said to fill
// them.
TEST(RunPluginsOwnSideE2E, ThreadsThatTakeWhatAFullPcLeftAreThePlugInCompetingWithItself) {
    const std::string data = fresh_folder("own-side-full-pc");
    const std::string profile = short_profile(data);
    const auto run = [&](const std::string& cls) {
        return cli_run(data, {kPlugins + "\\PerfFaults.vst3", "--class", cls, "--only", "perf.block-timing", "--profile",
                              profile, "--no-compare"});
    };
    RunResult filling, heavy;
    {
        suite::BusyProcesses busy(2);
        ASSERT_GE(busy.started(), 2u);
        filling = run(kFillsProcessorsWhileActive);
        heavy = run(kWorks4msPerBlock);
    }
    ASSERT_TRUE(filling.doc.is_object()) << filling.err;
    ASSERT_TRUE(heavy.doc.is_object()) << heavy.err;
    const json::Json* t = test_entry(filling.doc, "perf.block-timing");
    const json::Json* h = test_entry(heavy.doc, "perf.block-timing");
    ASSERT_TRUE(t && h);
    const std::string text = string_member(*t, "message"), heavy_text = string_member(*h, "message");
    const json::Json load = parsed_member(*t, "measurements")["load"];
    std::printf("filling: %s %s\n%s\nonly heavy: %s\n%s\n", verdict_of(*t).c_str(), load.dump().c_str(), text.c_str(),
                verdict_of(*h).c_str(), heavy_text.c_str());
    ASSERT_TRUE(load.is_object() && load.contains("runner_tenths")) << load.dump();
    const std::string filled = "プラグインが自分のスレッドで CPU を埋めている（この PC の負荷ではない。";
    EXPECT_TRUE(verdict_of(*t) == "fail too_slow" || verdict_of(*t) == "warn deadline_missed" ||
                verdict_of(*t) == "warn fills_processors")
        << text;
    EXPECT_NE(text.find(filled), std::string::npos) << text;
    expect_no_pc_excuse(text);
    EXPECT_NE(string_member(*h, "code"), "fills_processors") << heavy_text;
    EXPECT_EQ(heavy_text.find(filled), std::string::npos) << heavy_text;
}

}  // namespace
}  // namespace quarnel
