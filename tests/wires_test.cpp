// The wires between the supervisor and the runner that carry a test, each
// declared once below both sides, taken through the real writer of one side
// and the real reader of the other: the conditions of a "run" command (the
// supervisor writes, the runner reads), and the result of a test and the step
// a running test reached (the runner writes, the supervisor reads). A member
// that one side adds and the other forgets fails here.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "core/catalogue/plugin_kind.h"
#include "core/judge/runner_result.h"
#include "core/run/run_conditions.h"
#include "runner/payloads.h"
#include "suite/runner_test_context.h"

namespace quarnel {
namespace {

TEST(Wires, RunConditionsReachTheRunnerAsDecided) {
    core::PluginRunOptions o;
    o.seed = 42;
    o.selection.preset = core::Preset::deep;
    o.counts.instances = 5;
    o.counts.safety_random_sets = 99;
    o.skip_parameters.ids = {7};
    o.skip_parameters.titles = {"Gain"};
    o.thresholds.null_limit_cdb = -10000;
    o.thresholds.perf_spike_block_pct = 30;
    o.thresholds.render_hidden_pct = 8;
    core::PluginKindDecision kind;
    kind.tail_factor = 3;
    core::RandomCallPlan plan;
    plan.caps.editor = true;
    plan.caps.bypass = true;
    plan.caps.program_steps = 12;
    plan.caps.movable = 4096;
    const std::string class_id = "0123456789ABCDEF0123456789ABCDEF";
    core::RunConditions conditions = core::run_conditions_for(o, class_id, {7, 3}, {{"old", "state.old.bin"}}, &kind);
    core::add_random_calls(conditions, plan);

    suite::TestContext c;
    const auto refusal =
        suite::read_conditions(core::write_run_conditions(conditions), "Z:\\sandbox\\inputs", c);
    ASSERT_FALSE(refusal) << *refusal;
    EXPECT_EQ(c.seed, 42u);
    EXPECT_EQ(c.only_class, class_id);
    EXPECT_TRUE(c.deep());
    EXPECT_FALSE(c.quick());
    EXPECT_EQ(c.counts.instances, 5u);
    EXPECT_EQ(c.counts.safety_random_sets, 99u);
    EXPECT_EQ(c.skip_parameters.ids, std::vector<std::uint32_t>{7});
    EXPECT_EQ(c.skip_parameters.titles, std::vector<std::string>{"Gain"});
    EXPECT_EQ(c.tail_wait_factor, 3);
    EXPECT_EQ(c.null_limit_cdb, -10000);
    EXPECT_EQ(c.perf_spike_block_pct, 30u);
    EXPECT_EQ(c.render_hidden_pct, 8u);
    EXPECT_EQ(c.skip, (std::set<std::uint64_t>{3, 7}));
    ASSERT_EQ(c.inputs.size(), 1u);
    EXPECT_EQ(c.inputs["old"], "Z:\\sandbox\\inputs\\state.old.bin");
    ASSERT_TRUE(c.random_calls);
    EXPECT_TRUE(c.random_calls->editor);
    EXPECT_TRUE(c.random_calls->bypass);
    EXPECT_EQ(c.random_calls->program_steps, 12u);
    EXPECT_EQ(c.random_calls->movable, 4096u);

    // The run's plain conditions leave the runner's defaults where they are,
    // and a seed above 2^53 arrives as 2^53.
    core::PluginRunOptions plain;
    plain.seed = 9007199254740993ull;
    suite::TestContext d;
    ASSERT_FALSE(suite::read_conditions(core::runner_plan_json(plain, "", {}, {}, nullptr), "Z:\\in", d));
    const suite::TestContext defaults;
    EXPECT_EQ(d.seed, 9007199254740992ull);
    EXPECT_EQ(d.only_class, "");
    EXPECT_FALSE(d.deep() || d.quick());
    EXPECT_EQ(d.tail_wait_factor, defaults.tail_wait_factor);
    EXPECT_EQ(d.null_limit_cdb, defaults.null_limit_cdb);
    EXPECT_EQ(d.perf_spike_block_pct, defaults.perf_spike_block_pct);
    EXPECT_EQ(d.render_hidden_pct, defaults.render_hidden_pct);
    EXPECT_TRUE(d.skip.empty() && d.inputs.empty() && d.skip_parameters.ids.empty());
    EXPECT_FALSE(d.random_calls);
}

TEST(Wires, TestResultsReachTheSupervisorAsWritten) {
    core::protocol::RunnerTestResult written;
    written.test = "safe.dc-offset";
    written.class_id = "0123456789ABCDEF0123456789ABCDEF";
    written.status = "done";
    written.message = "ok";
    written.measurements.set_text(R"({"peak_cdb":-600,"cases":[1,2]})");
    written.timings.set_text(R"({"total_us":5})");
    for (int i = 0; i < static_cast<int>(core::protocol::kMaxEvidenceNames); ++i)
        written.evidence.push_back("safe.dc-offset.case-" + std::to_string(i) + ".wav");
    const std::string payload = runner::test_result_payload(written);
    ASSERT_FALSE(payload.empty());
    core::RunnerTestResult read;
    std::string problem;
    ASSERT_TRUE(core::read_runner_result(payload, read, problem)) << problem;
    EXPECT_EQ(read.test, written.test);
    EXPECT_EQ(read.class_id, written.class_id);
    EXPECT_EQ(read.status, written.status);
    EXPECT_EQ(read.message, written.message);
    EXPECT_EQ(read.measurements.text(), written.measurements.text());
    EXPECT_EQ(read.timings.text(), written.timings.text());
    EXPECT_EQ(read.evidence, written.evidence);

    // At the bounds both sides agree: what the writer lets through the reader
    // takes, and one past them the writer refuses.
    struct Case {
        const char* name;
        void (*change)(core::protocol::RunnerTestResult&);
        bool written;
    };
    const Case cases[] = {
        {"measurements at the limit",
         [](core::protocol::RunnerTestResult& r) {
             r.evidence.clear();
             r.timings.set_text("{}");
             r.measurements.set_text("{\"a\":\"" + std::string(core::protocol::kMaxMeasurementBytes - 10, 'x') + "\"}");
         },
         true},
        {"measurements past the limit",
         [](core::protocol::RunnerTestResult& r) {
             r.evidence.clear();
             r.timings.set_text("{}");
             r.measurements.set_text("{\"a\":\"" + std::string(core::protocol::kMaxMeasurementBytes - 9, 'x') + "\"}");
         },
         false},
        {"one evidence name too many",
         [](core::protocol::RunnerTestResult& r) { r.evidence.push_back("safe.dc-offset.extra.wav"); }, false},
        {"long message cut to the bound",
         [](core::protocol::RunnerTestResult& r) { r.message = std::string(core::protocol::kMaxResultMessageBytes + 50, 'm'); },
         true},
        {"a result nobody finished",
         [](core::protocol::RunnerTestResult& r) {
             core::protocol::RunnerTestResult fresh;
             fresh.test = r.test;
             r = fresh;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::protocol::RunnerTestResult r = written;
        c.change(r);
        const std::string p = runner::test_result_payload(r);
        EXPECT_EQ(!p.empty(), c.written);
        if (p.empty()) continue;
        core::RunnerTestResult back;
        ASSERT_TRUE(core::read_runner_result(p, back, problem)) << problem;
        EXPECT_EQ(back.status, r.status);
        EXPECT_EQ(back.measurements.text().size(), r.measurements.empty() ? 2u : r.measurements.text().size());
        EXPECT_LE(back.message.size(), core::protocol::kMaxResultMessageBytes);
    }
}

TEST(Wires, TestStepsReachTheSupervisorAsWritten) {
    core::protocol::RunnerTestProgress written{"safe.dc-offset", "0123456789ABCDEF0123456789ABCDEF",
                                               core::protocol::kMaxStepTotal, core::protocol::kMaxStepTotal,
                                               std::string(core::protocol::kMaxStepLabelBytes, 'a')};
    // Every member, so one the reader forgets fails here.
    const auto members = [](const core::RunnerTestProgress& p) {
        return std::tie(p.test, p.class_id, p.index, p.total, p.label);
    };
    core::RunnerTestProgress back;
    std::string problem;
    ASSERT_TRUE(core::read_runner_progress(runner::test_step_payload(written), back, problem)) << problem;
    EXPECT_EQ(members(back), members(written));
    // Past a bound the writer refuses what the reader would refuse.
    written.label += "a";
    EXPECT_TRUE(runner::test_step_payload(written).empty());
}

}  // namespace
}  // namespace quarnel
