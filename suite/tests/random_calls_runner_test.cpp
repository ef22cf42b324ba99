// deep.random-calls in process: the runner's measurements for the counts,
// the skip list, the caps and the budget, and the supervisor's judgement.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "core/judge/random_calls_judge.h"
#include "core/judge/tests/judge_fixture.h"
#include "suite/runner_test_table.h"
#include "suite/tests/inprocess.h"

namespace quarnel::suite {
namespace {

using json::Json;
using testing::PluginSession;

struct Ran {
    Json m;
    core::TestJudgement j;
};

Ran run_random_calls(const std::string& plugin, const std::string& class_name,
                     const std::function<void(TestContext&)>& adjust) {
    PluginSession session(plugin);
    EXPECT_TRUE(session.loaded.ok) << session.loaded.message;
    if (!class_name.empty())
        for (const auto& c : session.classes)
            if (c.name == class_name) session.context.class_id = c.cid;
    session.context.seed = 42;
    session.context.counts.random_call_sequences = 2;
    session.context.counts.random_call_length = 60;
    adjust(session.context);
    const TestOutput out = run_deep_random_calls(session.context);
    Ran r;
    if (auto m = json::parse(out.measurements)) r.m = *m;
    r.j = core::testing::judge_registered(core::testing::done_result(test_id::kDeepRandomCalls, session.context.class_id), r.m,
                                          core::Thresholds{});
    return r;
}

TEST(RandomCallsRunner, MeasurementsFollowCountsCapsAndSkipList) {
    // Zero counts run one sequence of one step; no condition: caps from the
    // parameters, no editor.
    const Ran one = run_random_calls("QuarnelGain", "", [](TestContext& c) {
        c.counts.random_call_sequences = 0;
        c.counts.random_call_length = 0;
    });
    EXPECT_EQ(one.m["sequences"], 1);
    EXPECT_EQ(one.m["length"], 1);
    EXPECT_EQ(one.m["calls"], 1);
    EXPECT_EQ(one.m["caps_given"], false);
    EXPECT_EQ(one.m["caps"]["editor"], false);
    EXPECT_GT(one.m["caps"]["movable"].get<int>(), 0);
    EXPECT_TRUE(one.m["time_limited"].is_null());
    EXPECT_EQ(one.j.verdict, core::Verdict::pass) << one.j.message;
    std::vector<std::string> keys;
    // The test's own keys come together, after the frame's rate and block.
    bool inside = false;
    for (auto it = one.m.begin(); it != one.m.end(); ++it) {
        inside = inside || it.key() == "sequences";
        if (inside) keys.push_back(it.key());
        if (it.key() == "mismatched") break;
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"sequences", "length", "total", "budget_ms", "caps", "caps_given", "skipped",
                                              "time_limited", "calls", "ran", "refused", "unavailable",
                                              "double_unsupported", "mismatched"}));

    // Every sequence skipped: nothing ran, the caps stay all false and 0.
    const Ran skipped = run_random_calls("QuarnelGain", "", [](TestContext& c) { c.skip = {1, 2}; });
    EXPECT_EQ(skipped.m["skipped"], 2);
    EXPECT_TRUE(skipped.m["ran"].empty());
    EXPECT_EQ(skipped.m["calls"], 0);
    EXPECT_EQ(skipped.m["caps"].dump(), R"({"editor":false,"bypass":false,"program_steps":0,"movable":0})");

    // Given caps hold even where the instance has fewer parameters: the
    // missing ones are counted, not moved.
    const Ran given = run_random_calls("QuarnelGain", "", [](TestContext& c) {
        c.random_calls = core::RandomCallCaps{false, false, 0, 4000};
    });
    EXPECT_EQ(given.m["caps_given"], true);
    EXPECT_EQ(given.m["caps"]["movable"], 4000);
    EXPECT_GT(given.m["mismatched"].get<int>(), 0);
    EXPECT_EQ(given.m["calls"], 120);
    EXPECT_EQ(given.j.verdict, core::Verdict::pass) << given.j.message;
    EXPECT_NE(given.j.message.find("回は渡していない"), std::string::npos) << given.j.message;
}

TEST(RandomCallsRunner, BudgetAndUnusableInstances) {
    // A budget of 0 ends the test at the first check that comes a millisecond
    // or more after its start.
    const Ran limited = run_random_calls("QuarnelGain", "", [](TestContext& c) {
        c.counts.random_call_sequences = 8;
        c.counts.random_call_length = 1000;
        c.counts.random_calls_budget_ms = 0;
    });
    ASSERT_TRUE(limited.m["time_limited"].is_object()) << limited.m.dump();
    EXPECT_EQ(limited.m["time_limited"]["sequence"], 1);
    EXPECT_EQ(limited.j.verdict, core::Verdict::warn) << limited.j.message;
    EXPECT_EQ(limited.j.code, "time_limited");

    const Ran unusable = run_random_calls("RandomCallFaults", "RefusesSetupForgetsOld", [](TestContext&) {});
    ASSERT_FALSE(unusable.m["ran"].empty()) << unusable.m.dump();
    const Json& first = unusable.m["ran"][0];
    EXPECT_EQ(first["ended"], "unusable");
    EXPECT_EQ(first["unusable_kind"], "setup");
    EXPECT_EQ(unusable.m["refused"]["setup"], 2) << "one refusal per sequence";
    EXPECT_EQ(unusable.j.code, "random_calls_unusable") << unusable.j.message;
}

}  // namespace
}  // namespace quarnel::suite
