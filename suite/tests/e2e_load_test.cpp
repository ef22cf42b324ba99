// The load tests through a real runner session: the supervisor's session
// loop starts quarnel-runner-x64, which loads the gain plug-in and runs each
// test on its own audio thread; the measurements come back as test results.
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>
#include <string>

#include "core/json/json.h"
#include "core/platform/files.h"
#include "core/protocol/messages.h"
#include "core/session/runner_session.h"
#include "core/session/sandbox.h"
#include "suite/tests/inprocess.h"
#include "suite/tests/runner_session.h"

namespace quarnel::suite {
namespace {

using json::Json;
namespace proto = core::protocol;

const std::string kTmp = QUARNEL_TEST_TMP_DIR;
const std::string kRunner = std::string(QUARNEL_TEST_BIN_DIR) + "\\quarnel-runner-x64.exe";

struct TestResult {
    std::string status;
    std::string message;
    Json measurements;
    Json timings;
};

// The first result of each test id, in the order the runner sent them.
std::map<std::string, TestResult> results_of(const core::SessionResult& r) {
    std::map<std::string, TestResult> out;
    for (const auto& d : r.data) {
        if (d.kind != "test_result") continue;
        const auto payload = json::parse(d.payload);
        if (!payload) continue;
        TestResult t;
        t.status = payload->value("status", "");
        t.message = payload->value("message", "");
        t.measurements = payload->value("measurements", Json::object());
        t.timings = payload->value("timings", Json::object());
        out.emplace(payload->value("test", ""), t);
    }
    return out;
}

// One session on a test plug-in: load, the given tests on its first audio
// class, unload. Fails the calling test when the session does not complete.
std::map<std::string, TestResult> run_session(const std::string& name,
                                              const std::vector<std::pair<std::string, std::string>>& tests,
                                              bool* completed) {
    const std::string cid = testing::audio_class_id(name);
    std::vector<testing::SessionRun> runs;
    for (const auto& [test, conditions] : tests) runs.push_back({test, cid, conditions});
    const testing::PluginSessionResult r = testing::run_plugin_session(name, runs);
    *completed = r.completed;
    return results_of(r.result);
}

TEST(LoadTestsEndToEnd, FaultPlugInsShowTheirFaults) {
    bool completed = false;
    auto unwritten = run_session("QuarnelUnwrittenOutput", {{"load.block-sizes", "{}"}}, &completed);
    ASSERT_TRUE(completed);
    ASSERT_TRUE(unwritten.count("load.block-sizes"));
    Json u = unwritten.at("load.block-sizes").measurements;
    EXPECT_EQ(u["unwritten_samples"], u["samples"]) << u.dump();

    auto writes = run_session("QuarnelWritesInput", {{"load.block-sizes", "{}"}}, &completed);
    ASSERT_TRUE(completed);
    Json w = writes.at("load.block-sizes").measurements;
    EXPECT_EQ(w["input_modified_samples"], w["samples"]) << w.dump();

    auto shared = run_session("QuarnelSharedParameters", {{"load.instances.many", R"({"counts":{"instances":4}})"}},
                              &completed);
    ASSERT_TRUE(completed);
    Json s = shared.at("load.instances.many").measurements;
    ASSERT_TRUE(s["classes"][0]["isolation"].is_object()) << s.dump();
    EXPECT_GE(s["classes"][0]["isolation"]["mixed_total"].get<int>(), 12);

    auto keeps = run_session("QuarnelKeepsStereo", {{"load.bus-arrangements", "{}"}}, &completed);
    ASSERT_TRUE(completed);
    Json k = keeps.at("load.bus-arrangements").measurements;
    ASSERT_EQ(k["candidates"].size(), 4u) << k.dump();
    EXPECT_EQ(k["candidates"][0]["accepted"], true);
    EXPECT_EQ(k["candidates"][0]["matches"], false);

    auto slow = run_session("QuarnelSlowInit", {{"load.speed", "{}"}}, &completed);
    ASSERT_TRUE(completed);
    Json t = slow.at("load.speed").timings;
    ASSERT_EQ(t["classes"].size(), 1u) << t.dump();
    EXPECT_GE(t["classes"][0]["create_us"].get<std::uint64_t>(), 250000u);
}

TEST(LoadTestsEndToEnd, ThroughARealRunnerSession) {
    // The class id as the factory gives it, read in process.
    std::string cid;
    {
        testing::PluginSession session("QuarnelGain");
        ASSERT_TRUE(session.loaded.ok) << session.loaded.message;
        cid = session.context.class_id;
    }
    ASSERT_EQ(cid.size(), 32u);

    std::string error;
    platform::create_directories(kTmp + "\\suite-e2e-work", error);
    core::SandboxOptions options{kTmp + "\\suite-e2e-root", kRunner, true, "flag"};
    auto sandbox = core::create_sandbox(options, error);
    ASSERT_TRUE(sandbox) << error;

    const std::string plugin = testing::plugin_path("QuarnelGain");
    const std::string bundle = std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\QuarnelGain.vst3";
    core::SessionRequest request;
    request.runner_path = kRunner;
    // The pseudo user, whose profile folder holds Japanese text and a space.
    request.runner_arguments = {"--vm-root=" + sandbox->subfolder_path("vm")};
    request.work_folder = kTmp + "\\suite-e2e-work";
    request.sandbox = sandbox.get();
    request.kind = 3;
    auto run = [&](const char* test, const char* conditions) {
        return core::SessionStep{"run", proto::run_command(test, cid, 60000, conditions), 3, false, 0, test};
    };
    request.steps = {
        core::SessionStep{"load", proto::load_command(plugin, bundle), 1, true, 0, ""},
        run("load.block-sizes", "{}"),
        run("load.speed", "{}"),
        run("load.instances.many", R"({"counts":{"instances":3}})"),
        run("load.bus-arrangements", "{}"),
        run("load.unicode-profile", R"({"seed":7})"),
        run("dev.gain-render", "{}"),
        run("load.lifecycle.repeat", R"({"counts":{"lifecycle_repeats":2}})"),
        core::SessionStep{"unload", proto::unload_command(), 1, false, 0, ""},
    };
    const core::SessionResult r = core::run_runner_session(request);
    ASSERT_EQ(core::outcome_name(r.outcome), core::outcome_name(core::SessionOutcome::completed))
        << r.code << " " << r.message;
    const auto results = results_of(r);

    ASSERT_TRUE(results.count("load.block-sizes"));
    TestResult blocks = results.at("load.block-sizes");
    EXPECT_EQ(blocks.status, "done") << blocks.message;
    EXPECT_EQ(blocks.measurements["prepared"], true) << blocks.measurements.dump();
    EXPECT_EQ(blocks.measurements["blocks"], 75);
    EXPECT_EQ(blocks.measurements["flush_blocks"], 3);
    EXPECT_EQ(blocks.measurements["unwritten_samples"], 0);
    // The runner's own audio thread: no call on the wrong thread, FTZ/DAZ set.
    EXPECT_EQ(blocks.measurements["thread_violations"], 0);
    EXPECT_EQ(blocks.measurements["denormals_are_zero"], true);

    ASSERT_TRUE(results.count("load.speed"));
    TestResult speed = results.at("load.speed");
    EXPECT_EQ(speed.status, "done") << speed.message;
    EXPECT_GT(speed.timings.value("load_us", 0), 0) << speed.timings.dump();
    EXPECT_EQ(speed.timings["classes"].size(), 1u);

    ASSERT_TRUE(results.count("load.instances.many"));
    Json many = results.at("load.instances.many").measurements;
    EXPECT_EQ(many["requested"], 3);
    ASSERT_EQ(many["classes"].size(), 1u) << many.dump();
    ASSERT_TRUE(many["classes"][0]["isolation"].is_object()) << many.dump();
    EXPECT_EQ(many["classes"][0]["isolation"]["checked"], true) << many.dump();
    EXPECT_EQ(many["classes"][0]["isolation"]["mixed_total"], 0);
    EXPECT_EQ(many["classes"][0]["isolation"]["thread_violations"], 0);

    ASSERT_TRUE(results.count("load.bus-arrangements"));
    Json buses = results.at("load.bus-arrangements").measurements;
    ASSERT_EQ(buses["candidates"].size(), 4u);
    EXPECT_EQ(buses["candidates"][3]["matches"], true);

    ASSERT_TRUE(results.count("load.unicode-profile"));
    Json unicode = results.at("load.unicode-profile").measurements;
    EXPECT_EQ(unicode["seed"], 7);
    if (unicode["profile_active"] == true) {
        EXPECT_EQ(unicode["rounds_done"], 2);
        EXPECT_EQ(unicode["state_ok"], true);
    } else {
        EXPECT_EQ(unicode["rounds_done"], 0);
    }

    ASSERT_TRUE(results.count("dev.gain-render"));
    Json gain = results.at("dev.gain-render").measurements;
    EXPECT_EQ(gain["difference_cdb"], -20000) << gain.dump();

    ASSERT_TRUE(results.count("load.lifecycle.repeat"));
    Json lifecycle = results.at("load.lifecycle.repeat").measurements;
    EXPECT_EQ(lifecycle["completed"], 2) << lifecycle.dump();

    if (unicode["profile_active"] != true) {
        GTEST_SKIP() << "the runner was started without the pseudo user here; load.unicode-profile "
                        "ran without its rounds";
    }
}

}  // namespace
}  // namespace quarnel::suite
