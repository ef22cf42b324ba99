// The corr.* run functions in process, on the reference plug-in and on the
// correctness fault classes: what each measures, in the order the
// supervisor reads it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "suite/runner_test_table.h"
#include "suite/tests/inprocess.h"

namespace quarnel::suite {
namespace {

using json::Json;
using testing::PluginSession;

Json run_on(const char* plugin, const char* class_name, RunFunction run, std::uint64_t seed = 1) {
    PluginSession session(plugin);
    EXPECT_TRUE(session.loaded.ok) << session.loaded.message;
    if (class_name != nullptr) {
        bool found = false;
        for (const auto& c : session.classes) {
            if (c.name == class_name) {
                session.context.class_id = c.cid;
                found = true;
            }
        }
        EXPECT_TRUE(found) << class_name;
    }
    session.context.seed = seed;
    const TestOutput out = run(session.context);
    const auto m = json::parse(out.measurements);
    EXPECT_TRUE(m && m->is_object()) << out.measurements;
    return m ? *m : Json::object();
}

std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

const std::vector<std::string> kClosingKeys{"prepared",          "failure",           "blocks",
                                            "samples",           "process_failures",  "first_failure",
                                            "unwritten_samples", "input_modified_samples", "non_finite_samples",
                                            "thread_violations", "evidence_case"};

// A comparing test's own keys, then the buses and the loudest output of
// its renders, by which a comparison of silence is told apart.
std::vector<std::string> with_bus_keys(std::vector<std::string> own) {
    for (const char* k : {"input_buses", "output_buses", "event_input_buses", "control_voltage_output_buses", "output_peak_cdb"})
        own.push_back(k);
    return own;
}

TEST(CorrTests, ReferencePlugInMeasuresCleanlyWithKeysInOrder) {
    struct Case {
        RunFunction run;
        std::vector<std::string> own_keys;
        std::function<void(const Json&)> check;
    };
    const std::vector<Case> cases{
        {run_corr_bypass_null,
         {"bypass_found", "bypass_id", "bypass_title", "latency", "latency_too_long", "delay", "cases"},
         [](const Json& m) {
             EXPECT_EQ(m["bypass_title"], "Bypass");
             EXPECT_EQ(m["delay"]["measured"], 0);
             ASSERT_EQ(m["cases"].size(), 2u);
             EXPECT_EQ(m["cases"][0]["difference_cdb"], -20000);
             EXPECT_EQ(m["cases"][1]["compared"], 96000);  // two channels of 48000
         }},
        {run_corr_latency_reported, {"impulse_position", "bypass", "default"},
         [](const Json& m) {
             EXPECT_EQ(keys_of(m["bypass"]),
                       (std::vector<std::string>{"latency", "too_long", "measured", "peak_cdb", "strong_samples", "id",
                                                 "title"}));
             EXPECT_EQ(m["default"]["strong_samples"], 1);
         }},
        {run_corr_latency_change_notified,
         {"parameters_total", "parameters_tested", "moves", "initial_latency", "final_latency", "notifications",
          "changes_total", "silent_total", "changes"},
         [](const Json& m) {
             // Gain (max, min, default) and the bypass (on, off).
             EXPECT_EQ(m["parameters_total"], 2);
             EXPECT_EQ(m["moves"], 5);
             EXPECT_EQ(m["changes_total"], 0);
         }},
        {run_corr_block_size_independent,
         with_bus_keys({"reference_block", "max_block", "static_samples", "parameters_automated", "comparisons"}),
         [](const Json& m) {
             EXPECT_EQ(m["parameters_automated"], 1);
             ASSERT_EQ(m["comparisons"].size(), 10u);
             EXPECT_EQ(m["comparisons"][9]["config"], "irregular");
             for (const auto& c : m["comparisons"]) {
                 EXPECT_EQ(c["static_difference_cdb"], -20000) << c.dump();
                 EXPECT_EQ(c["automated_difference_cdb"], -20000) << c.dump();
             }
         }},
        {run_corr_deterministic, with_bus_keys({"latency", "latency_covered", "cases"}),
         [](const Json& m) {
             ASSERT_EQ(m["cases"].size(), 2u);
             EXPECT_EQ(m["cases"][0]["different_samples"], 0);
             EXPECT_EQ(m["latency_covered"], 0);
         }},
        {run_corr_double_precision, with_bus_keys({"supported", "cases"}),
         [](const Json& m) { EXPECT_EQ(m["cases"][1]["difference_cdb"], -20000); }},
        {run_corr_sample_rates, with_bus_keys({"gain_band", "rates"}),
         [](const Json& m) {
             ASSERT_EQ(m["rates"].size(), 6u);
             EXPECT_EQ(keys_of(m["rates"][5]),
                       (std::vector<std::string>{"rate", "prepared", "step", "result", "latency", "non_finite",
                                                 "process_failures", "gains", "impulse_peak_cdb", "decay_us", "t30_us",
                                                 "decay_range_db", "t30_bands"}));
             for (const auto& rate : m["rates"]) {
                 for (const auto& g : rate["gains"]) EXPECT_EQ(g["gain_cdb"], 0) << rate.dump();
                 EXPECT_EQ(rate["impulse_peak_cdb"], -602);
                 EXPECT_EQ(rate["decay_us"], 0);
             }
         }},
        {run_corr_tail_reported,
         with_bus_keys({"latency", "tail", "tail_infinite", "tail_too_long", "wait_samples", "level_cdb", "tail_signal",
                        "measured_tail", "still_sounding", "offset_cdb", "tail_non_finite", "resets"}),
         [](const Json& m) {
             EXPECT_EQ(m["wait_samples"], 96000);
             EXPECT_EQ(m["measured_tail"], 0);
             EXPECT_EQ(m["tail_signal"], "sine");
             EXPECT_EQ(m["offset_cdb"], -20000);
             ASSERT_EQ(m["resets"].size(), 2u);
             EXPECT_EQ(m["resets"][1]["mode"], "reactivate");
             EXPECT_EQ(m["resets"][1]["after_peak_cdb"], -20000);
             EXPECT_EQ(m["resets"][1]["after_offset_cdb"], -20000);
         }},
        {run_corr_left_right, with_bus_keys({"stereo", "cases"}),
         [](const Json& m) {
             ASSERT_EQ(m["cases"].size(), 6u);
             EXPECT_EQ(m["cases"][0]["right_cdb"], -20000);
             EXPECT_EQ(m["cases"][5]["left_cdb"], m["cases"][5]["right_cdb"]);
         }},
    };
    for (const Case& c : cases) {
        const Json m = run_on("QuarnelGain", nullptr, c.run, 9);
        std::vector<std::string> expected{"sample_rate", "block", "seed"};
        expected.insert(expected.end(), c.own_keys.begin(), c.own_keys.end());
        expected.insert(expected.end(), kClosingKeys.begin(), kClosingKeys.end());
        EXPECT_EQ(keys_of(m), expected) << m.dump();
        EXPECT_EQ(m["seed"], 9);
        EXPECT_EQ(m["prepared"], true) << m.dump();
        EXPECT_EQ(m["non_finite_samples"], 0);
        c.check(m);
    }
}

TEST(CorrTests, FaultClassesShowTheirFaultsInTheMeasurements) {
    struct Case {
        const char* fault;
        RunFunction run;
        std::function<void(const Json&)> check;
    };
    const std::vector<Case> cases{
        {"SmoothingPerBlock", run_corr_block_size_independent,
         [](const Json& m) {
             // Parameters move only in the second half, on block starts in every configuration.
             for (const auto& c : m["comparisons"]) {
                 EXPECT_EQ(c["static_difference_cdb"], -20000) << c.dump();
                 if (c["config"] == "repeat") EXPECT_EQ(c["automated_difference_cdb"], -20000);
                 if (c["config"] == "32") EXPECT_GT(c["automated_difference_cdb"].get<int>(), -6000);
             }
         }},
        {"NoisePerInstance", run_corr_deterministic,
         [](const Json& m) {
             ASSERT_EQ(m["cases"].size(), 2u);
             EXPECT_GT(m["cases"][0]["different_samples"].get<int>(), 90000);
             EXPECT_LT(m["cases"][0]["difference_cdb"].get<int>(), -5000);
         }},
        {"LatencyUnreported", run_corr_bypass_null,
         [](const Json& m) {
             EXPECT_EQ(m["latency"], 0);
             EXPECT_EQ(m["delay"]["measured"], 64);
             // Aligned at the measured delay the bypass is exact; the padding
             // keeps the delayed output complete.
             EXPECT_EQ(m["cases"][0]["aligned_difference_cdb"], -20000);
             EXPECT_GT(m["cases"][0]["difference_cdb"].get<int>(), -9000);
             EXPECT_EQ(m["cases"][0]["compared"], 96128);
         }},
        {"LookaheadSilent", run_corr_latency_change_notified,
         [](const Json& m) {
             EXPECT_EQ(m["changes_total"], 2);
             EXPECT_EQ(m["silent_total"], 2);
             EXPECT_EQ(m["changes"][0]["to_latency"], 256);
             EXPECT_EQ(m["changes"][1]["to"], "min");
         }},
        {"LookaheadThread", run_corr_latency_change_notified,
         [](const Json& m) {
             EXPECT_EQ(m["changes_total"], 2);
             EXPECT_EQ(m["silent_total"], 0);
             EXPECT_EQ(m["notifications"], 2);
         }},
        {"LookaheadOutputParam", run_corr_latency_change_notified,
         [](const Json& m) { EXPECT_EQ(m["silent_total"], 0) << m.dump(); }},
        {"NoDouble", run_corr_double_precision,
         [](const Json& m) {
             EXPECT_EQ(m["supported"], false);
             EXPECT_TRUE(m["cases"].empty());
             EXPECT_EQ(m["prepared"], true);
         }},
        {"RefusesHighRates", run_corr_sample_rates,
         [](const Json& m) {
             ASSERT_EQ(m["rates"].size(), 6u);
             EXPECT_EQ(keys_of(m["rates"][4]), (std::vector<std::string>{"rate", "prepared", "step", "result"}));
             EXPECT_EQ(m["rates"][5]["step"], "IAudioProcessor::setupProcessing");
             EXPECT_EQ(m["rates"][3]["prepared"], true);
             // A refused rate is a measurement, not the test's failure.
             EXPECT_EQ(m["prepared"], true);
         }},
        {"NanAt96k", run_corr_sample_rates,
         [](const Json& m) {
             EXPECT_EQ(m["rates"][2]["non_finite"], 0);
             EXPECT_GT(m["rates"][3]["non_finite"].get<int>(), 0);
         }},
        {"RingsTailInfinite", run_corr_tail_reported,
         [](const Json& m) {
             EXPECT_EQ(m["tail"], 4294967295u);
             EXPECT_EQ(m["wait_samples"], 480000);
             EXPECT_EQ(m["still_sounding"], false);
             EXPECT_GT(m["measured_tail"].get<int>(), 96000);  // about three seconds
             EXPECT_TRUE(m["resets"].empty());
         }},
        {"RingsTail70s", run_corr_tail_reported,
         [](const Json& m) {
             EXPECT_EQ(m["tail_too_long"], true);
             EXPECT_EQ(m["samples"], 0);  // nothing rendered
         }},
        {"DelayKeptOverRestart", run_corr_tail_reported,
         [](const Json& m) {
             EXPECT_EQ(m["latency"], 64);
             EXPECT_EQ(m["measured_tail"], 0);
             EXPECT_GT(m["resets"][0]["after_peak_cdb"].get<int>(), -9000);
             EXPECT_EQ(m["resets"][1]["after_peak_cdb"], -20000);
         }},
        {"MonoMain", run_corr_left_right,
         [](const Json& m) {
             EXPECT_EQ(m["stereo"], false);
             EXPECT_TRUE(m["cases"].empty());
             EXPECT_EQ(m["prepared"], true);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        c.check(run_on("CorrectnessFaults", c.fault, c.run));
    }
}

TEST(CorrTests, NoticesFromTheAudioThreadInEveryBlockAreCounted) {
    // restartComponent (latency changed) on the audio thread in every block:
    // each render brings notices, the latency stays, nothing breaks.
    const Json m = run_on("ProcessFaults", "RestartFromAudioThread", run_corr_latency_change_notified);
    EXPECT_EQ(m["prepared"], true) << m.dump();
    EXPECT_EQ(m["moves"], 3);
    EXPECT_GE(m["notifications"].get<int>(), 3);
    EXPECT_EQ(m["changes_total"], 0);
}

TEST(CorrTests, SeededChoicesReproduceBitForBit) {
    const Json a = run_on("CorrectnessFaults", "SmoothingPerBlock", run_corr_block_size_independent, 42);
    const Json b = run_on("CorrectnessFaults", "SmoothingPerBlock", run_corr_block_size_independent, 42);
    const Json c = run_on("CorrectnessFaults", "SmoothingPerBlock", run_corr_block_size_independent, 43);
    EXPECT_EQ(a.dump(), b.dump());
    // Another seed: other pink noise and other irregular blocks.
    EXPECT_NE(a["comparisons"].dump(), c["comparisons"].dump());
}

}  // namespace
}  // namespace quarnel::suite
