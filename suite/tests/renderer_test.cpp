#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>
#include <stdexcept>

#include "suite/audio_cases.h"
#include "suite/renderer.h"
#include "suite/runner_test_helpers.h"
#include "suite/runner_test_report.h"
#include "suite/tests/inprocess.h"

namespace quarnel::suite {
namespace {

using testing::PluginSession;

Signal ramp(std::size_t n) {
    Signal s(n);
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<float>((static_cast<double>(i % 97) - 48.0) / 100.0);
    return s;
}

// The step of a CPU clock, learnt from its rises while the thread spins:
// a clock of 10-ms steps (one rise spanning two steps when the thread was
// held up between readings), a fine one, one that never moves within the
// budget, one that cannot be read.
TEST(CpuStep, LearntFromTheSmallestRise) {
    struct Case {
        const char* name;
        std::vector<std::optional<std::uint64_t>> readings;  // then the last repeats
        std::optional<std::uint64_t> step;
    } cases[] = {
        {"coarse, one rise of two steps", {5000, 5000, 25000, 25000, 35000, 45000}, 10000},
        {"fine", {100, 101, 103, 104}, 1},
        {"never moves", {7000}, std::nullopt},
        {"unreadable", {std::nullopt}, std::nullopt},
        {"unreadable later", {7000, std::nullopt}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t next = 0;
        std::uint64_t now = 0;
        const auto read = [&]() -> std::optional<std::uint64_t> {
            const auto v = c.readings[std::min(next, c.readings.size() - 1)];
            ++next;
            return v;
        };
        EXPECT_EQ(learn_cpu_step(read, [&] { return now += 10; }, 3, 100000), c.step);
    }
}

TEST(Renderer, BlockListWithFlushAndClampedBlocks) {
    PluginSession session("QuarnelGain");
    ASSERT_TRUE(session.loaded.ok) << session.loaded.message;
    auto instance = session.create();
    ASSERT_TRUE(instance);
    Renderer renderer(session.context, instance);
    ASSERT_TRUE(renderer.start(RenderSetup{})) << renderer.step_text();
    EXPECT_TRUE(renderer.denormals_are_zero());
    ASSERT_EQ(renderer.input_buses().size(), 2u);
    ASSERT_EQ(renderer.output_buses().size(), 1u);

    const Signal input = ramp(3000);
    renderer.render(bus_signals(renderer.input_buses(), input), {512, 0, 4096}, {});
    const RenderStats& s = renderer.stats();
    EXPECT_EQ(s.blocks, 3u);
    EXPECT_EQ(s.flush_blocks, 1u);
    EXPECT_EQ(s.samples, 1536u);
    EXPECT_EQ(s.unwritten_samples, 0u);
    EXPECT_EQ(s.input_modified_samples, 0u);
    EXPECT_EQ(s.non_finite_samples, 0u);
    EXPECT_EQ(s.process_failures, 0u);
    EXPECT_EQ(s.thread_violations, 0u);
    EXPECT_EQ(s.renders_not_run, 0u);
    ASSERT_EQ(renderer.outputs().size(), 1u);
    ASSERT_EQ(renderer.outputs()[0].size(), 2u);
    ASSERT_EQ(renderer.outputs()[0][1].size(), 1536u);
    // The default gain is unity.
    EXPECT_EQ(max_difference(input, renderer.outputs()[0][1], 0), 0.0);
    EXPECT_EQ(renderer.position(), 1536u);

    // A new setup is refused while active and accepted after deactivation.
    RenderSetup bigger;
    bigger.oversize_block = 4096;
    EXPECT_FALSE(renderer.prepare(bigger));
    EXPECT_EQ(renderer.step_text(), "準備（有効のまま、準備し直そうとした。Quarnel の誤り）");
    EXPECT_TRUE(renderer.active());
    renderer.deactivate();
    EXPECT_TRUE(renderer.started());
    ASSERT_TRUE(renderer.start(bigger));
    renderer.render(bus_signals(renderer.input_buses(), input), {4096}, {});
    EXPECT_EQ(renderer.stats().samples, 4096u);
    EXPECT_EQ(renderer.stats().unwritten_samples, 0u);
    // The input ended at 3000 samples; the rest is zero, not repeated.
    EXPECT_EQ(renderer.outputs()[0][0][3500], 0.0f);
    renderer.deactivate();
    instance.destroy();
}

TEST(Renderer, RefusedSetups) {
    PluginSession session("QuarnelGain");
    auto instance = session.create();
    ASSERT_TRUE(instance);
    Renderer renderer(session.context, instance);
    for (std::int32_t max_block : {0, 1048577}) {
        RenderSetup setup;
        setup.max_block = max_block;
        EXPECT_FALSE(renderer.start(setup));
        EXPECT_EQ(renderer.step_text(), "準備（最大ブロック長が範囲の外）");
        EXPECT_EQ(renderer.step_result(), 0);
    }
    TestContext no_thread = session.context;
    no_thread.executor = nullptr;
    Renderer orphan(no_thread, instance);
    EXPECT_FALSE(orphan.start(RenderSetup{}));
    EXPECT_EQ(orphan.step_text(), "準備（音声処理スレッドがない）");
    // Nothing rendered on a renderer that never started.
    orphan.render({}, {512}, {});
    EXPECT_EQ(orphan.stats().blocks, 0u);
    instance.destroy();
}

TEST(Renderer, SampleAccurateEventsAndSilenceFlags) {
    PluginSession session("QuarnelGain");
    auto instance = session.create();
    ASSERT_TRUE(instance);
    Renderer renderer(session.context, instance);
    ASSERT_TRUE(renderer.start(RenderSetup{}));
    const Signal one(2048, 0.5f);
    // Gain 0 from sample 700 on; an event before the renderer's position is skipped.
    renderer.render(bus_signals(renderer.input_buses(), one), {512, 512}, {{700, 0, 0.0}});
    const Signal& out = renderer.outputs()[0][0];
    EXPECT_FLOAT_EQ(out[699], 0.5f);
    EXPECT_FLOAT_EQ(out[700], 0.0f);
    EXPECT_EQ(renderer.stats().wrong_silence_flags, 0u);
    // Silent input: the gain plug-in passes the silence flags on, truthfully.
    renderer.render({}, {256}, {{10, 0, 1.0}});
    EXPECT_EQ(renderer.stats().silent_flagged_channels, 2u);
    EXPECT_EQ(renderer.stats().wrong_silence_flags, 0u);
    renderer.deactivate();

    // Without input flags the plug-in sees none and passes none on.
    RenderSetup no_flags;
    no_flags.input_silence_flags = false;
    ASSERT_TRUE(renderer.start(no_flags));
    renderer.render({}, {256}, {});
    EXPECT_EQ(renderer.stats().silent_flagged_channels, 0u);
    renderer.deactivate();
    instance.destroy();
}


// A curve's values repeat across block boundaries that its period does not
// divide, start and end inside blocks, and at a sample shared with an event
// the curve's point comes last.
TEST(Renderer, CurvesMoveAParameterAtEverySample) {
    PluginSession session("QuarnelGain");
    auto instance = session.create();
    ASSERT_TRUE(instance);
    Renderer renderer(session.context, instance);
    ASSERT_TRUE(renderer.start(RenderSetup{}));
    const Signal half(1536, 0.5f);
    RenderCurve curve;
    curve.position = 300;
    curve.length = 800;
    curve.id = 0;
    curve.values = {0.25, 0.5, 1.0};
    renderer.render(bus_signals(renderer.input_buses(), half), {512, 512, 512}, {{100, 0, 0.0}, {600, 0, 0.0}},
                    {curve});
    const Signal& out = renderer.outputs()[0][0];
    ASSERT_EQ(out.size(), 1536u);
    for (std::size_t k = 0; k < out.size(); ++k) {
        double gain = 1.0;
        if (k >= 100) gain = 0.0;
        if (k >= 300) gain = curve.values[(std::min<std::size_t>(k, 1099) - 300) % 3];
        ASSERT_FLOAT_EQ(out[k], static_cast<float>(0.5 * gain)) << k;
    }
    EXPECT_EQ(instance.dropped_parameter_changes().points_queue_full, 0u);
    renderer.deactivate();
    instance.destroy();
}
TEST(Renderer, FaultsOfTheBufferContract) {
    {
        PluginSession session("QuarnelUnwrittenOutput");
        ASSERT_TRUE(session.loaded.ok) << session.loaded.message;
        auto instance = session.create();
        ASSERT_TRUE(instance);
        Renderer renderer(session.context, instance);
        ASSERT_TRUE(renderer.start(RenderSetup{}));
        const Signal input = ramp(1000);
        renderer.render(bus_signals(renderer.input_buses(), input), {256, 256, 100}, {});
        EXPECT_EQ(renderer.stats().unwritten_samples, 612u);  // every sample of channel 1
        EXPECT_EQ(renderer.stats().non_finite_samples, 0u);   // the sentinel is not counted as NaN
        for (float v : renderer.outputs()[0][1]) ASSERT_EQ(v, 0.0f);
        EXPECT_EQ(max_difference(input, renderer.outputs()[0][0], 0), 0.0);
        renderer.deactivate();
        instance.destroy();
    }
    {
        PluginSession session("QuarnelWritesInput");
        auto instance = session.create();
        ASSERT_TRUE(instance);
        Renderer renderer(session.context, instance);
        ASSERT_TRUE(renderer.start(RenderSetup{}));
        renderer.render(bus_signals(renderer.input_buses(), ramp(600)), {300, 300}, {});
        EXPECT_EQ(renderer.stats().input_modified_samples, 600u);
        EXPECT_EQ(renderer.stats().unwritten_samples, 0u);
        renderer.deactivate();
        instance.destroy();
    }
}

TEST(Renderer, DoublePrecisionUsesItsOwnSentinel) {
    PluginSession session("QuarnelUnwrittenOutput");
    auto instance = session.create();
    ASSERT_TRUE(instance);
    Renderer renderer(session.context, instance);
    RenderSetup setup;
    setup.double_precision = true;
    ASSERT_TRUE(renderer.start(setup));
    renderer.render(bus_signals(renderer.input_buses(), ramp(128)), {128}, {});
    EXPECT_EQ(renderer.stats().unwritten_samples, 128u);
    EXPECT_FLOAT_EQ(renderer.outputs()[0][0][5], ramp(128)[5]);
    // The concurrent loop is single precision only.
    ConcurrentOptions options;
    options.block = 64;
    bool acted = false;
    const ConcurrentResult r = renderer.render_during({}, options, [&] { acted = true; });
    EXPECT_EQ(r.blocks, 0u);
    EXPECT_FALSE(acted);
    renderer.deactivate();
    instance.destroy();
}

TEST(Renderer, RenderDuringRepeatsInputAndKeepsStatistics) {
    PluginSession session("QuarnelUnwrittenOutput");
    auto instance = session.create();
    ASSERT_TRUE(instance);
    Renderer renderer(session.context, instance);
    ASSERT_TRUE(renderer.start(RenderSetup{}));
    ConcurrentOptions options;
    options.block = 64;
    options.min_blocks = 20;
    ProcessTiming timing;
    options.timing = &timing;
    bool acted = false;
    const Signal short_input{0.25f, -0.75f};
    const ConcurrentResult r = renderer.render_during({{short_input, short_input}}, options, [&] { acted = true; });
    EXPECT_TRUE(acted);
    EXPECT_GE(r.blocks, 20u);
    EXPECT_EQ(r.unwritten_samples, r.blocks * 64);
    EXPECT_FLOAT_EQ(static_cast<float>(r.peak), 0.75f);  // the two samples repeat
    EXPECT_EQ(timing.count, r.blocks);
    EXPECT_FALSE(r.paced);
    EXPECT_EQ(r.period_us, 1333u);
    // Counted into the renderer's statistics (its blocks are process calls
    // like any other), but the position of event renders stays.
    EXPECT_EQ(renderer.stats().unwritten_samples, r.blocks * 64);
    EXPECT_EQ(renderer.stats().blocks, r.blocks);
    EXPECT_EQ(renderer.stats().samples, r.blocks * 64);
    EXPECT_EQ(renderer.position(), 0u);

    // An exception of the action comes back after the loop has ended.
    options.min_blocks = 3;
    EXPECT_THROW(renderer.render_during({}, options, [] { throw std::runtime_error("x"); }), std::runtime_error);

    options.block = 0;
    EXPECT_EQ(renderer.render_during({}, options, [] {}).blocks, 0u);
    options.block = 1025;
    EXPECT_EQ(renderer.render_during({}, options, [] {}).blocks, 0u);

    // Real-time pacing: about one block per period.
    options.block = 480;  // 10 ms
    options.min_blocks = 10;
    options.realtime = true;
    options.timing = nullptr;
    const auto begin = std::chrono::steady_clock::now();
    const ConcurrentResult paced = renderer.render_during({}, options, [] {});
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    EXPECT_TRUE(paced.paced);
    EXPECT_EQ(paced.period_us, 10000u);
    EXPECT_GE(elapsed, std::chrono::milliseconds(85));
    renderer.deactivate();
    instance.destroy();
}

TEST(Renderer, AudioThreadThatCannotRunIsNoted) {
    PluginSession session("QuarnelGain");
    auto instance = session.create();
    ASSERT_TRUE(instance);
    Renderer renderer(session.context, instance);
    ASSERT_TRUE(renderer.start(RenderSetup{}));
    // A render that ran, then one of the same length that cannot: the second
    // must not show the first one's output as its own.
    const BusSignals sine = bus_signals(renderer.input_buses(), sine_signal(512, 48000.0, 1000.0, -6.0));
    renderer.render(sine, {512}, {});
    ASSERT_GT(peak_level(renderer.outputs(), 0, 512), 0.1);
    session.executor.refuse = true;
    renderer.render(sine, {512}, {});
    EXPECT_EQ(renderer.stats().blocks, 1u);
    EXPECT_EQ(renderer.stats().renders_not_run, 1u);
    EXPECT_EQ(peak_level(renderer.outputs(), 0, 512), 0.0);
    TestReport report(session.context, "x.y");
    report.add_render_stats(renderer.stats());
    TestOutput out;
    report.finish(out, {});
    const auto m = json::parse(out.measurements);
    ASSERT_TRUE(m);
    EXPECT_EQ((*m)["prepared"], false);
    EXPECT_EQ((*m)["failure"]["step"], std::string(kAudioThreadDidNotRun));
    renderer.deactivate();
    instance.destroy();
}

// The stand-in's hand-over, back to back, after its thread has gone to sleep
// and with tasks outlasting the caller's short wait: each task runs once.
TEST(ThreadExecutor, EveryHandOverPassesWhateverTheTiming) {
    quarnel::suite::testing::ThreadExecutor executor;
    int ran = 0;
    for (int i = 0; i < 120; ++i) {
        if (i % 3 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const std::function<void()> task = [&, i] {
            if (i % 4 == 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ++ran;
        };
        if (i % 5 == 3)
            executor.run_during(task, [] {});
        else
            executor.run(task);
        ASSERT_EQ(ran, i + 1);
    }
    EXPECT_EQ(executor.tasks_run(), 120u);
}

TEST(ProcessTiming, PercentilesAndHistogram) {
    ProcessTiming t;
    EXPECT_EQ(t.percentile(50), 0u);
    t.buckets[2] = 3;
    t.buckets[5] = 1;
    t.count = 4;
    t.max_us = 55;
    EXPECT_EQ(t.percentile(50), 30u);
    EXPECT_EQ(t.percentile(100), 60u);
    t.buckets[19999] = 1;
    t.buckets[150] = 2;
    t.count = 7;
    t.max_us = 250000;
    EXPECT_EQ(t.percentile(100), 250000u);
    const auto bins = t.histogram_100us();
    ASSERT_EQ(bins.size(), 2u);
    EXPECT_EQ(bins[0].bin, 15u);
    EXPECT_EQ(bins[0].count, 2u);
    EXPECT_EQ(bins[1].bin, 1999u);
}

TEST(RenderTotals, FirstFailureComesFromTheFirstFailingRenderer) {
    RenderTotals totals;
    RenderStats a;
    a.blocks = 10;
    RenderStats b;
    b.blocks = 5;
    b.process_failures = 2;
    b.first_failure_block = 3;
    b.first_failure_result = 1;
    RenderStats c = b;
    c.first_failure_block = 1;
    totals.add(a);
    totals.add(b);
    totals.add(c);
    EXPECT_EQ(totals.blocks, 20u);
    EXPECT_EQ(totals.process_failures, 4u);
    EXPECT_EQ(totals.first_failure_block, 3u);
}

}  // namespace
}  // namespace quarnel::suite
