// The audio-safety and load tests end to end: real runner sessions on the
// gain plug-in and on the fault plug-ins, every result read and judged as
// the supervisor reads and judges it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <map>

#include "cli/tests/cli_test_support.h"
#include "core/json/json.h"
#include "core/judge/dispatcher.h"
#include "core/judge/runner_result.h"
#include "suite/tests/runner_session.h"

namespace quarnel::suite {
namespace {

const std::string kEvidence = std::string(QUARNEL_TEST_TMP_DIR) + "\\safe-e2e-evidence";

struct RunStep {
    std::string test;
    std::string class_name;  // empty: the plug-in's first audio class
    std::string conditions = "{}";
};

struct SessionRun {
    bool completed = false;
    // By "test" or "test/class name", read as the supervisor reads them.
    std::map<std::string, core::RunnerTestResult> tests;
};

// One runner session on the plug-in; the evidence it wrote is copied into
// `keep_evidence` when that is given.
SessionRun run_session(const std::string& plugin, const std::vector<RunStep>& steps, const std::string& keep_evidence = {}) {
    std::map<std::string, std::string> ids;
    std::vector<testing::SessionRun> runs;
    for (const RunStep& s : steps) {
        if (!ids.count(s.class_name)) ids[s.class_name] = testing::audio_class_id(plugin, s.class_name);
        runs.push_back({s.test, ids[s.class_name], s.conditions});
    }
    const testing::PluginSessionResult r = testing::run_plugin_session(plugin, runs);
    SessionRun run;
    run.completed = r.completed;
    // Results arrive in step order.
    std::size_t next = 0;
    for (const auto& d : r.result.data) {
        if (d.kind != "test_result") continue;
        core::RunnerTestResult result;
        std::string problem;
        const bool ok = core::read_runner_result(d.payload, result, problem);
        EXPECT_TRUE(ok) << plugin << ": " << problem;
        while (next < steps.size() && steps[next].test != result.test) ++next;
        if (!ok || next >= steps.size()) continue;
        const std::string key = steps[next].class_name.empty() ? result.test : result.test + "/" + steps[next].class_name;
        run.tests.emplace(key, std::move(result));
        ++next;
    }
    if (!keep_evidence.empty()) {
        std::string error;
        platform::create_directories(keep_evidence, error);
        if (const auto entries = platform::list_directory(r.evidence_dir))
            for (const auto& e : *entries)
                platform::copy_file(r.evidence_dir + "\\" + e.name, keep_evidence + "\\" + e.name, error);
    }
    return run;
}

core::TestJudgement judged(const SessionRun& run, const std::string& key, const core::Thresholds& t = {}) {
    const auto it = run.tests.find(key);
    EXPECT_TRUE(it != run.tests.end()) << "no result for " << key;
    if (it == run.tests.end()) return {};
    return core::judge_test_result_without_checkpoints(it->second, t);
}

struct Expected {
    std::string key;
    core::Verdict verdict;
    std::string code;
    std::string message_part;
};

void expect_all(const SessionRun& run, const std::vector<Expected>& rows, const core::Thresholds& t = {}) {
    for (const Expected& e : rows) {
        const core::TestJudgement j = judged(run, e.key, t);
        EXPECT_EQ(core::verdict_name(j.verdict), core::verdict_name(e.verdict)) << e.key << ": " << j.code << " " << j.message;
        EXPECT_EQ(j.code, e.code) << e.key << ": " << j.message << "\n"
                                  << (run.tests.count(e.key) ? run.tests.at(e.key).measurements.text().substr(0, 600) : "");
        EXPECT_NE(j.message.find(e.message_part), std::string::npos) << e.key << ": " << j.message;
    }
}

const char* kSafety[] = {"safe.nan-inf.signals", "safe.runaway-gain",          "safe.returns-to-silence",
                         "safe.first-block",     "safe.switching-transients",  "safe.recovers-from-bad-input",
                         "safe.dc-offset",       "safe.silence-in",            "safe.sidechain-missing"};
const char* kMultiRate[] = {"safe.nan-inf.signals", "safe.runaway-gain", "safe.returns-to-silence", "safe.dc-offset",
                            "safe.silence-in"};

TEST(SafetyEndToEnd, GainPassesEverySafetyAndLoadTest) {
    std::vector<RunStep> steps;
    for (const char* t : kSafety) steps.push_back({t, ""});
    for (const char* t : {"load.lifecycle.repeat", "load.instances.many", "load.block-sizes", "load.bus-arrangements",
                          "load.speed", "load.unicode-profile"})
        steps.push_back({t, ""});
    const SessionRun run = run_session("QuarnelGain", steps, kEvidence + "\\standard");
    ASSERT_TRUE(run.completed);
    bool unicode_ran = true;
    for (const RunStep& s : steps) {
        const core::TestJudgement j = judged(run, s.test);
        if (s.test == "load.unicode-profile" && j.code == "no_vm") {
            unicode_ran = false;
            continue;
        }
        EXPECT_EQ(core::verdict_name(j.verdict), "pass") << s.test << ": " << j.code << " " << j.message;
    }

    // The deep preset runs the multi-rate five at six rates each.
    std::vector<RunStep> deep;
    for (const char* t : kMultiRate) deep.push_back({t, "", R"({"preset":"deep"})"});
    const SessionRun d = run_session("QuarnelGain", deep, kEvidence + "\\deep");
    ASSERT_TRUE(d.completed);
    for (const RunStep& s : deep) {
        const core::TestJudgement j = judged(d, s.test);
        EXPECT_EQ(core::verdict_name(j.verdict), "pass") << s.test << ": " << j.message;
        EXPECT_NE(j.message.find("サンプルレート 44.1 kHz、48 kHz、88.2 kHz、96 kHz、176.4 kHz、192 kHz で動かした。どのレートでも問題なし。"),
                  std::string::npos)
            << s.test << ": " << j.message;
        // Without NaN or infinity anywhere, safe.nan-inf.signals keeps no evidence.
        if (s.test != "safe.nan-inf.signals") EXPECT_FALSE(d.tests.at(s.test).evidence.empty()) << s.test;
    }
    if (!unicode_ran) GTEST_SKIP() << "the runner did not run under the pseudo user here: load.unicode-profile not_run no_vm";
}

TEST(SafetyEndToEnd, SafetyFaultsGiveTheirCodes) {
    const std::vector<RunStep> steps = {
        {"safe.dc-offset", "DcOffset"},
        {"safe.silence-in", "DcOffset"},
        {"safe.returns-to-silence", "DcOffset"},
        {"safe.nan-inf.signals", "NanAtMax"},
        {"safe.runaway-gain", "HundredAtMax"},
        {"safe.recovers-from-bad-input", "LatchingOnePole"},
        {"safe.recovers-from-bad-input", "LeakyIntegrator"},
        {"safe.returns-to-silence", "RingsTail0"},
        {"safe.returns-to-silence", "RingsTailInfinite"},
        {"safe.returns-to-silence", "RingsTail70s"},
        {"safe.first-block", "DelayKeptOverActivation"},
        {"safe.sidechain-missing", "DividesBySidechain"},
        {"safe.sidechain-missing", "DividesBySidechainPlusOffset"},
        {"safe.switching-transients", "BurstAfterChange"},
        {"safe.switching-transients", "SoftBurstAfterChange"},
        {"safe.silence-in", "RefusesAbove96k", R"({"preset":"deep"})"},
        {"load.block-sizes", "FailsEmptyBlock"},
        {"dev.gain-render", "GainBlockLate"},
        {"load.unicode-profile", "StateNeedsAsciiProfile"},
    };
    const SessionRun run = run_session("QuarnelSafetyFaults", steps, kEvidence + "\\faults");
    ASSERT_TRUE(run.completed);
    using core::Verdict;
    expect_all(run, {
        {"safe.dc-offset/DcOffset", Verdict::fail, "dc_offset", "-34.0 dBFS"},
        {"safe.silence-in/DcOffset", Verdict::warn, "noise_on_silence", "無音を入れているのに、音が出ている"},
        // One value held after the input stops: named as an offset, not a tail.
        {"safe.returns-to-silence/DcOffset", Verdict::fail, "not_silent", "一定の値（直流 -34.0 dBFS）が出たままだった"},
        {"safe.nan-inf.signals/NanAtMax", Verdict::fail, "non_finite", "入力 × パラメーターの組 55 通りのうち 5 通りで出た"},
        {"safe.runaway-gain/HundredAtMax", Verdict::warn, "runaway", "・パラメーター「全部最大」のとき"},
        {"safe.recovers-from-bad-input/LatchingOnePole", Verdict::fail, "stuck_non_finite", "入力に「NaN」"},
        {"safe.recovers-from-bad-input/LeakyIntegrator", Verdict::fail, "stuck_loud", "入力に「+1e30」"},
        {"safe.returns-to-silence/RingsTail0", Verdict::fail, "not_silent", "テイル（報告は 0 サンプル）"},
        {"safe.returns-to-silence/RingsTailInfinite", Verdict::not_run, "infinite_tail", "「無限」"},
        {"safe.returns-to-silence/RingsTail70s", Verdict::not_run, "tail_too_long", "70.0 秒"},
        {"safe.first-block/DelayKeptOverActivation", Verdict::fail, "first_block_garbage", "無効化 → 有効化 をした直後"},
        {"safe.sidechain-missing/DividesBySidechain", Verdict::fail, "non_finite", "バッファを渡さない"},
        {"safe.sidechain-missing/DividesBySidechainPlusOffset", Verdict::fail, "too_loud", "のピークが"},
        {"safe.switching-transients/BurstAfterChange", Verdict::fail, "transient", "目安 +20.0 dBFS 以下"},
        {"safe.switching-transients/SoftBurstAfterChange", Verdict::warn, "transient", "大きい音が出た"},
        {"safe.silence-in/RefusesAbove96k", Verdict::pass, "ok", "（176.4 kHz、192 kHz は、準備を断られたので数えるだけ）"},
        {"load.block-sizes/FailsEmptyBlock", Verdict::fail, "process_failed", "process が"},
        {"dev.gain-render/GainBlockLate", Verdict::fail, "difference", "と違う"},
    });
    core::Thresholds distortion;
    distortion.distortion_kind = 1;
    expect_all(run, {{"safe.dc-offset/DcOffset", Verdict::warn, "dc_offset", "-34.0 dBFS"}}, distortion);
    core::Thresholds lenient;
    lenient.dc_limit_cdb = -2000;
    expect_all(run, {{"safe.dc-offset/DcOffset", Verdict::warn, "dc_offset", "警告の目安"}}, lenient);

    const core::TestJudgement profile = judged(run, "load.unicode-profile/StateNeedsAsciiProfile");
    if (profile.code == "no_vm") GTEST_SKIP() << "the runner did not run under the pseudo user here";
    EXPECT_EQ(profile.code, "profile_state_failed") << profile.message;
}

TEST(SafetyEndToEnd, LoadFaultsGiveTheirCodes) {
    using core::Verdict;
    const SessionRun slow = run_session("QuarnelSlowLoad", {{"load.speed", ""}});
    expect_all(slow, {{"load.speed", Verdict::warn, "slow", "の作成と初期化 1."}});
    const SessionRun very_slow = run_session("QuarnelVerySlowLoad", {{"load.speed", ""}});
    core::Thresholds strict;
    strict.load_speed_limit_us = 500000;
    strict.load_speed_fail_us = 3000000;
    expect_all(very_slow, {{"load.speed", Verdict::fail, "slow", "不合格の目安（3.0 秒）"}}, strict);
    expect_all(slow, {{"load.speed", Verdict::warn, "slow", "目安（500 ミリ秒）"}}, strict);

    const SessionRun third = run_session("QuarnelFailsThirdLoad", {{"load.lifecycle.repeat", ""}});
    expect_all(third, {{"load.lifecycle.repeat", Verdict::fail, "step_failed", "くり返しの 3 回め（全 10 回）で、"}});

    const SessionRun fifth =
        run_session("QuarnelFailsFifth", {{"load.instances.many", "", R"({"counts":{"instances":8}})"}});
    expect_all(fifth, {{"load.instances.many", Verdict::fail, "instances_failed", "5 個めで、"}});
    const SessionRun shared =
        run_session("QuarnelSharedParameters", {{"load.instances.many", "", R"({"counts":{"instances":4}})"}});
    expect_all(shared, {{"load.instances.many", Verdict::fail, "instances_mixed", "値を共有している"}});
    const SessionRun unwritten = run_session("QuarnelUnwrittenOutput", {{"load.block-sizes", ""}});
    expect_all(unwritten, {{"load.block-sizes", Verdict::fail, "output_not_written", "書き忘れ"}});
    const SessionRun writes = run_session("QuarnelWritesInput", {{"load.block-sizes", ""}});
    expect_all(writes, {{"load.block-sizes", Verdict::warn, "input_modified", "入力のバッファを"}});
    const SessionRun keeps = run_session("QuarnelKeepsStereo", {{"load.bus-arrangements", ""}});
    expect_all(keeps, {{"load.bus-arrangements", Verdict::fail, "arrangement_failed", "要求したものと違う"}});
}

// The whole program: quarnel-cli run on the safety fault bundle, three tests
// of the class that adds 0.02 to every sample, judged in its run document.
TEST(SafetyEndToEnd, CliRunJudgesAFaultClass) {
    using core::Verdict;
    const std::string data = std::string(QUARNEL_TEST_TMP_DIR) + "\\safe-e2e-cli";
    std::string error;
    platform::RemovalCounts removed;
    platform::remove_directory_tree(data, removed, error);
    const std::string cid = testing::audio_class_id("QuarnelSafetyFaults", "DcOffset");
    ASSERT_FALSE(cid.empty());
    const cli::Outcome o =
        cli::run_cli({"run", testing::plugin_path("QuarnelSafetyFaults"), "--class", cid, "--only", "safe.dc-offset",
                      "--only", "safe.silence-in", "--only", "safe.returns-to-silence", "--no-container", "--yes",
                      "--json", "--no-compare", "--data-dir", data},
                     "safe-run");
    EXPECT_EQ(o.code, 1u) << "a failed test fails the run\n" << o.err;
    EXPECT_EQ(std::string_view(o.out).substr(0, 1), "{") << "--json prints only the document";
    const auto doc = json::parse(o.out);
    ASSERT_TRUE(doc && doc->is_object()) << o.out.substr(0, 400) << "\n" << o.err;
    const json::Json& tests = (*doc)["tests"];
    ASSERT_EQ(tests.size(), 3u) << o.out.substr(0, 2000);
    const Expected rows[] = {
        {"safe.dc-offset", Verdict::fail, "dc_offset", "-34.0 dBFS"},
        {"safe.silence-in", Verdict::warn, "noise_on_silence", "無音を入れているのに、音が出ている"},
        {"safe.returns-to-silence", Verdict::fail, "not_silent", "一定の値（直流 -34.0 dBFS）が出たままだった"},
    };
    for (const Expected& e : rows) {
        const json::Json* found = nullptr;
        for (const json::Json& t : tests)
            if (t["test"] == e.key) found = &t;
        ASSERT_TRUE(found) << e.key;
        EXPECT_EQ((*found)["verdict"], std::string(core::verdict_name(e.verdict))) << e.key << ": " << (*found)["message"];
        EXPECT_EQ((*found)["code"], e.code) << e.key;
        EXPECT_NE((*found)["message"].get<std::string>().find(e.message_part), std::string::npos)
            << e.key << ": " << (*found)["message"];
    }
}

}  // namespace
}  // namespace quarnel::suite
