// What the audio tests feed and what the renderer reports of what came
// out, in process on the signal-path plug-ins: a side-chain the test gives
// nothing gets the main bus's signal, a control-voltage input never gets
// sound, the loudest output and the buses are
// counted, and the DC test's pink noise leaves a linear reverb with a long
// tail no offset, whatever the seed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/json/json.h"
#include "core/judge/dispatcher.h"
#include "suite/audio_cases.h"
#include "suite/renderer.h"
#include "suite/runner_test_helpers.h"
#include "suite/runner_test_table.h"
#include "suite/tests/inprocess.h"

namespace quarnel::suite {
namespace {

using testing::PluginSession;

// A session on one class of a signal-path bundle.
struct ClassSession : PluginSession {
    ClassSession(const std::string& bundle, const std::string& class_name) : PluginSession(bundle) {
        for (const auto& c : classes)
            if (c.name == class_name) context.class_id = c.cid;
    }
};

RenderSetup setup_48k() {
    RenderSetup setup;
    setup.max_block = 512;
    return setup;
}

// The gate passes its main input only while its side-chain is heard: a
// render that gives the main bus alone opens it, one that gives the
// side-chain explicitly without channels keeps it shut.
TEST(SignalPaths, SidechainGetsTheMainSignalUnlessGivenSilence) {
    ClassSession s("QuarnelSidechainGate", "SidechainGate");
    ASSERT_TRUE(s.loaded.ok) << s.loaded.message;
    auto instance = s.create();
    ASSERT_TRUE(instance);
    Renderer renderer(s.context, instance);
    ASSERT_TRUE(renderer.start(setup_48k())) << renderer.step_text();
    ASSERT_EQ(renderer.input_buses().size(), 2u);
    const Signal sine = sine_signal(4800, 48000.0, 1000.0, -12.0);
    BusSignals inputs = main_bus_signal(renderer.input_buses(), sine);
    renderer.render(inputs, block_list(4800, 512), {});
    EXPECT_NEAR(peak_level(renderer.outputs(), 0, 4800), 0.25, 0.01);
    EXPECT_NEAR(renderer.stats().output_peak, 0.25, 0.01);
    // Explicit silence for the side-chain, and the hold of the gate run out.
    inputs.resize(2);
    renderer.render(inputs, block_list(9600, 512), {});
    EXPECT_EQ(peak_level(renderer.outputs(), 4800, 9600), 0.0);
    EXPECT_EQ(renderer.stats().audio_input_buses, 2u);
    EXPECT_EQ(renderer.stats().event_input_buses, 0u);
    renderer.deactivate();
}

// A control-voltage input gets no sound, even from a test that gives every
// bus its signal: the sample-and-hold's control stays at rest, so every
// hold lasts its 10 ms and the output steps only on their edges.
TEST(SignalPaths, ControlVoltageInputIsHeldWhateverTheTestGives) {
    ClassSession s("QuarnelCvHoldTime", "CvHoldTime");
    ASSERT_TRUE(s.loaded.ok) << s.loaded.message;
    auto instance = s.create();
    Renderer renderer(s.context, instance);
    ASSERT_TRUE(renderer.start(setup_48k())) << renderer.step_text();
    ASSERT_EQ(renderer.input_buses().size(), 2u);
    ASSERT_TRUE(renderer.input_buses()[1].control_voltage);
    const Signal noise = pink_noise_signal(9600, -18.0, 7);
    renderer.render(bus_signals(renderer.input_buses(), noise), block_list(9600, 512), {});
    const Signal& out = renderer.outputs()[0][0];
    ASSERT_EQ(out.size(), 9600u);
    std::size_t off_edge = 0;
    for (std::size_t i = 0; i < out.size(); ++i)
        if (out[i] != out[i - i % 480]) ++off_edge;
    EXPECT_EQ(off_edge, 0u);
    EXPECT_EQ(out[480], noise[480]);
    EXPECT_EQ(renderer.stats().input_modified_samples, 0u);
    renderer.deactivate();
}

TEST(SignalPaths, RendererCountsEventAndControlVoltageBuses) {
    {
        ClassSession s("QuarnelPlayedByEvents", "NoteSynth");
        ASSERT_TRUE(s.loaded.ok) << s.loaded.message;
        auto instance = s.create();
        Renderer renderer(s.context, instance);
        ASSERT_TRUE(renderer.start(setup_48k())) << renderer.step_text();
        renderer.render({}, block_list(4800, 512), {});
        EXPECT_EQ(renderer.stats().event_input_buses, 1u);
        EXPECT_EQ(renderer.stats().audio_input_buses, 0u);
        // Never played: nothing came out.
        EXPECT_EQ(renderer.stats().output_peak, 0.0);
        renderer.deactivate();
    }
    ClassSession s("QuarnelGeneratorAndCv", "CvSampleHold");
    ASSERT_TRUE(s.loaded.ok) << s.loaded.message;
    auto instance = s.create();
    Renderer renderer(s.context, instance);
    ASSERT_TRUE(renderer.start(setup_48k())) << renderer.step_text();
    ASSERT_EQ(renderer.output_buses().size(), 2u);
    EXPECT_FALSE(renderer.output_buses()[0].control_voltage);
    EXPECT_TRUE(renderer.output_buses()[1].control_voltage);
    EXPECT_EQ(renderer.stats().control_voltage_output_buses, 1u);
    EXPECT_EQ(audio_level_buses(renderer.output_buses()), (std::vector<bool>{true, false}));
    // The held value is left out of the level, not of the NaN count.
    renderer.render(bus_signals(renderer.input_buses(), sine_signal(9600, 48000.0, 1000.0, -12.0)), block_list(9600, 512), {});
    WindowMeter meter(4800, 9600);
    meter.levels_of(audio_level_buses(renderer.output_buses()));
    meter.add(renderer.outputs());
    EXPECT_LT(meter.dc_offset(), 1e-3);
    EXPECT_GT(max_dc_offset(renderer.outputs(), 4800, 9600), 0.2);
    renderer.deactivate();
}

// A linear reverb with a six-second tail and a large gain at 0 Hz: its
// measured offset is its own (none), not the test signal's, for every seed.
TEST(SignalPaths, LinearReverbPassesTheDcTestForEverySeed) {
    ClassSession s("QuarnelLongReverb", "LongReverb");
    ASSERT_TRUE(s.loaded.ok) << s.loaded.message;
    for (std::uint64_t seed : {1ull, 2ull, 3ull, 5ull, 8ull, 13ull, 21ull, 0x1234567890ABCDEFull}) {
        SCOPED_TRACE(seed);
        s.context.seed = seed;
        const TestOutput out = run_safe_dc_offset(s.context);
        const auto m = json::parse(out.measurements);
        ASSERT_TRUE(m && m->is_object()) << out.measurements;
        std::int64_t worst = -20000;
        for (const json::Json& c : (*m)["cases"]) worst = std::max(worst, c["mean_cdb"].get<std::int64_t>());
        // Far below the -40 dBFS line: a linear plug-in adds nothing here.
        EXPECT_LT(worst, -6000) << out.measurements;
        core::RunnerTestResult r;
        r.test = "safe.dc-offset";
        r.status = "done";
        r.measurements.set_text(out.measurements);
        r.timings.set_text(out.timings);
        const core::TestJudgement j = core::judge_test_result_without_checkpoints(r, core::Thresholds{});
        EXPECT_EQ(j.verdict, core::Verdict::pass) << j.code << " " << j.message;
    }
}

}  // namespace
}  // namespace quarnel::suite
