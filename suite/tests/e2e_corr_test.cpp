// The correctness tests end to end: real runner sessions measure the
// reference plug-in and the correctness fault classes, and the supervisor's
// dispatcher judges every payload as a run does.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/judge/dispatcher.h"
#include "core/judge/runner_result.h"
#include "core/platform/files.h"
#include "suite/tests/runner_session.h"

namespace quarnel::suite {
namespace {

using core::RunnerTestResult;

// Every result of the session, keyed by test id and class id.
std::map<std::string, RunnerTestResult> results_by_test_and_class(const core::SessionResult& session) {
    std::map<std::string, RunnerTestResult> out;
    for (const auto& d : session.data) {
        if (d.kind != "test_result") continue;
        RunnerTestResult r;
        std::string problem;
        EXPECT_TRUE(core::read_runner_result(d.payload, r, problem)) << problem;
        out.emplace(r.test + "/" + r.class_id, r);
    }
    return out;
}

const char* const kCorrectnessTests[] = {
    "corr.bypass-null",    "corr.latency-reported",       "corr.latency-change-notified",
    "corr.sample-rates",   "corr.block-size-independent", "corr.deterministic",
    "corr.left-right",     "corr.tail-reported",          "corr.double-precision"};

TEST(CorrectnessEndToEnd, ReferencePlugInPassesAllNine) {
    const std::string cid = testing::audio_class_id("QuarnelGain");
    std::vector<testing::SessionRun> runs;
    for (const char* test : kCorrectnessTests) runs.push_back({test, cid, R"({"seed": 7})"});
    const testing::PluginSessionResult session = testing::run_plugin_session("QuarnelGain", runs);
    ASSERT_TRUE(session.completed);
    const auto results = results_by_test_and_class(session.result);
    for (const char* test : kCorrectnessTests) {
        SCOPED_TRACE(test);
        ASSERT_TRUE(results.count(std::string(test) + "/" + cid));
        const RunnerTestResult& r = results.at(std::string(test) + "/" + cid);
        EXPECT_EQ(r.status, "done") << r.message;
        EXPECT_NE(r.measurements.text().find(R"("seed":7)"), std::string::npos);
        const core::TestJudgement j = core::judge_test_result_without_checkpoints(r, core::Thresholds{});
        EXPECT_EQ(core::verdict_name(j.verdict), "pass") << j.code << " " << j.message;
        EXPECT_EQ(j.code, "ok");
    }
    // The comparison tests keep the reference render beside the compared one.
    const RunnerTestResult& block = results.at("corr.block-size-independent/" + cid);
    EXPECT_EQ(block.evidence.size(), 3u);
    for (const auto& name : block.evidence) {
        EXPECT_EQ(platform::path_kind(session.evidence_dir + "\\" + name), platform::PathKind::file) << name;
    }
    // For the outside WAV check (sox) that runs after this test.
    const std::string copy_dir = std::string(QUARNEL_TEST_TMP_DIR) + "\\corr-evidence";
    std::string error;
    ASSERT_TRUE(platform::create_directories(copy_dir, error)) << error;
    for (const char* kind : {"in", "out", "ref"}) {
        const std::string name = "corr.block-size-independent." + cid + "." + kind + ".wav";
        ASSERT_TRUE(platform::delete_file(copy_dir + "\\block-" + kind + ".wav", error)) << error;
        ASSERT_TRUE(platform::copy_file(session.evidence_dir + "\\" + name, copy_dir + "\\block-" + kind + ".wav", error))
            << name << " " << error;
    }
}

TEST(CorrectnessEndToEnd, FaultClassesGetTheirVerdicts) {
    struct Expected {
        const char* fault;
        const char* test;
        const char* verdict;
        const char* code;
        const char* message_part = "";
    };
    const std::vector<Expected> expected{
        {"BlockEnvelope", "corr.block-size-independent", "fail", "block_dependent"},
        {"SmoothingPerBlock", "corr.block-size-independent", "warn", "block_dependent_automation"},
        {"NoisePerInstance", "corr.deterministic", "warn", "not_deterministic"},
        {"NoisePerInstance", "corr.block-size-independent", "warn", "block_dependent_or_random"},
        {"NoisePerInstance", "corr.double-precision", "warn", "double_differs_or_random"},
        {"BypassQuieter", "corr.bypass-null", "fail", "bypass_differs"},
        {"LatencyUnreported", "corr.bypass-null", "warn", "latency_mismatch", "インパルスで測って 64 サンプル"},
        {"LatencyUnreported", "corr.latency-reported", "fail", "latency_wrong", "（差 64 サンプル）"},
        {"LookaheadSilent", "corr.latency-change-notified", "fail", "latency_change_silent", "0 → 256 サンプル"},
        {"LookaheadThread", "corr.latency-change-notified", "pass", "ok", "遅れが 2 回変わり"},
        {"LookaheadTimer", "corr.latency-change-notified", "pass", "ok", "遅れが 2 回変わり"},
        {"LookaheadPosted", "corr.latency-change-notified", "pass", "ok", "遅れが 2 回変わり"},
        {"LookaheadOutputParam", "corr.latency-change-notified", "pass", "ok", "遅れが 2 回変わり"},
        {"DoubleQuieter", "corr.double-precision", "fail", "double_differs"},
        {"NoDouble", "corr.double-precision", "not_run", "no_double"},
        {"RefusesHighRates", "corr.sample-rates", "fail", "rate_rejected", "準備できなかったのは 176.4・192 kHz"},
        {"FixedCoefficient", "corr.sample-rates", "warn", "rate_dependent"},
        {"NanAt96k", "corr.sample-rates", "fail", "non_finite", "96 kHz で処理した出力に"},
        {"RingsTailZero", "corr.tail-reported", "fail", "tail_too_short"},
        {"RingsTailInfinite", "corr.tail-reported", "not_run", "infinite_tail"},
        {"RingsTail70s", "corr.tail-reported", "not_run", "tail_too_long"},
        {"DelayKeptOverActivation", "corr.tail-reported", "fail", "tail_after_reset"},
        {"DelayKeptOverRestart", "corr.tail-reported", "warn", "tail_after_restart"},
        {"SwapsChannels", "corr.left-right", "fail", "channels_swapped"},
        {"RightQuieter", "corr.left-right", "warn", "channels_unbalanced"},
        {"MonoMain", "corr.left-right", "not_run", "not_stereo"},
    };
    std::map<std::string, std::string> ids;
    {
        testing::PluginSession faults("CorrectnessFaults");
        ASSERT_TRUE(faults.loaded.ok) << faults.loaded.message;
        for (const auto& c : faults.classes) ids[c.name] = c.cid;
    }
    std::vector<testing::SessionRun> runs;
    for (const Expected& e : expected) {
        ASSERT_TRUE(ids.count(e.fault)) << e.fault;
        runs.push_back({e.test, ids[e.fault]});
    }
    const testing::PluginSessionResult session = testing::run_plugin_session("CorrectnessFaults", runs);
    ASSERT_TRUE(session.completed);
    const auto results = results_by_test_and_class(session.result);
    for (const Expected& e : expected) {
        SCOPED_TRACE(std::string(e.fault) + " " + e.test);
        const std::string key = std::string(e.test) + "/" + ids[e.fault];
        ASSERT_TRUE(results.count(key));
        const core::TestJudgement j = core::judge_test_result_without_checkpoints(results.at(key), core::Thresholds{});
        EXPECT_EQ(core::verdict_name(j.verdict), e.verdict) << j.message;
        EXPECT_EQ(j.code, e.code) << j.message;
        EXPECT_NE(j.message.find(e.message_part), std::string::npos) << j.message;
    }
    // A pitch shifter may depend on the block length: the same result only warns.
    core::Thresholds pitch;
    pitch.pitch_shift_kind = 1;
    const core::TestJudgement soft = core::judge_test_result_without_checkpoints(
        results.at("corr.block-size-independent/" + ids["BlockEnvelope"]), pitch);
    EXPECT_EQ(core::verdict_name(soft.verdict), "warn");
    EXPECT_EQ(soft.code, "block_dependent");
}

}  // namespace
}  // namespace quarnel::suite
