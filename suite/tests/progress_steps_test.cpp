// The tests whose work can run for more than a few seconds on a heavy or
// large plug-in say how far they got: each reports its steps while it runs,
// and every step is one the runner can send (a step out of range or with a
// label outside a-z, 0-9 and "-" is dropped on the way, and a stop then says
// nothing of where the test was).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/protocol/test_result.h"
#include "suite/runner_test_table.h"
#include "suite/tests/inprocess.h"

namespace quarnel::suite {
namespace {

using testing::PluginSession;

struct Step {
    std::uint64_t index;
    std::uint64_t total;
    std::string label;
};

TEST(ProgressSteps, LongTestsReportStepsTheRunnerCanSend) {
    // The gain plug-in: one audio class, a gain parameter and a bypass, one
    // input and one output bus. Lengths the counts plan are kept short.
    struct Case {
        const char* id;
        core::Preset preset;  // the deep preset plays the safety tests at every rate
    };
    constexpr core::Preset kStandard = core::Preset::standard, kDeep = core::Preset::deep;
    const Case cases[] = {
        {"load.lifecycle.repeat", kStandard},     {"load.speed", kStandard},
        {"load.instances.many", kStandard},       {"load.bus-arrangements", kStandard},
        {"safe.nan-inf.signals", kStandard},      {"safe.nan-inf.signals", kDeep},
        {"safe.runaway-gain", kStandard},         {"safe.runaway-gain", kDeep},
        {"safe.dc-offset", kDeep},                {"safe.silence-in", kDeep},
        {"safe.returns-to-silence", kDeep},       {"safe.first-block", kStandard},
        {"safe.sidechain-missing", kStandard},    {"safe.switching-transients", kStandard},
        {"safe.recovers-from-bad-input", kStandard}, {"corr.bypass-null", kStandard},
        {"corr.latency-reported", kStandard},     {"corr.latency-change-notified", kStandard},
        {"corr.block-size-independent", kStandard}, {"corr.deterministic", kStandard},
        {"corr.double-precision", kStandard},     {"corr.sample-rates", kStandard},
        {"corr.tail-reported", kStandard},        {"corr.left-right", kStandard},
        {"auto.concurrent-changes", kStandard},   {"auto.fast-sweep", kStandard},
        {"auto.steps-and-units", kStandard},      {"auto.string-roundtrip", kStandard},
        {"state.roundtrip-params", kStandard},    {"state.controller-sync", kStandard},
        {"state.roundtrip-sound", kStandard},     {"state.during-processing", kStandard},
        {"state.snapshot", kStandard},
        {"perf.realtime-safety", kStandard},      {"perf.instance-cost", kStandard},
        {"perf.long-run", kStandard},             {"perf.block-timing", kStandard},
        {"perf.denormals", kStandard},            {"perf.idle-load", kStandard},
        {"sys.threads-per-instance", kStandard},  {"vst3.parameter-flush", kStandard},
        {"vst3.silence-flags", kStandard},        {"ref.out-of-range-values", kStandard},
    };
    for (const Case& c : cases) {
        const char* id = c.id;
        SCOPED_TRACE(std::string(id) + (c.preset == kDeep ? " (deep)" : ""));
        const TestEntry* entry = find_test(id);
        ASSERT_NE(entry, nullptr);
        PluginSession session("QuarnelGain");
        ASSERT_TRUE(session.loaded.ok) << session.loaded.message;
        TestContext& context = session.context;
        context.preset = c.preset;
        context.counts.lifecycle_repeats = 2;
        context.counts.instances = 2;
        context.counts.state_iterations = 4;
        context.counts.concurrent_ms = 100;
        context.counts.perf_offline_ms = 1000;
        context.counts.perf_realtime_ms = 1000;
        context.counts.perf_cost_ms = 1000;
        context.counts.perf_long_ms = 1000;
        context.counts.perf_instances_max = 2;
        context.counts.safety_random_sets = 1;
        std::vector<Step> steps;
        context.step = [&](std::uint64_t index, std::uint64_t total, std::string_view label) {
            steps.push_back({index, total, std::string(label)});
        };
        entry->run(context);
        EXPECT_FALSE(steps.empty());
        for (const Step& s : steps) {
            EXPECT_GE(s.index, 1u) << s.label;
            EXPECT_LE(s.index, s.total) << s.label;
            EXPECT_LE(s.total, core::protocol::kMaxStepTotal) << s.label;
            EXPECT_TRUE(core::protocol::is_step_label(s.label)) << s.label;
        }
    }
}

}  // namespace
}  // namespace quarnel::suite
