// The audio-safety tests in process on the gain plug-in and on the fault
// classes, each result judged as the supervisor judges it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "core/judge/dispatcher.h"
#include "suite/audio_cases.h"
#include "suite/runner_test_table.h"
#include "suite/tests/inprocess.h"

namespace quarnel::suite {
namespace {

using json::Json;
using testing::PluginSession;

Json measurements(const TestOutput& out) {
    auto m = json::parse(out.measurements);
    EXPECT_TRUE(m && m->is_object()) << out.measurements;
    return m ? *m : Json::object();
}

core::TestJudgement judge(std::string_view test, const TestOutput& out, const core::Thresholds& thresholds = {}) {
    core::RunnerTestResult r;
    r.test = std::string(test);
    r.status = "done";
    r.measurements.set_text(out.measurements);
    r.timings.set_text(out.timings);
    return core::judge_test_result_without_checkpoints(r, thresholds);
}

std::vector<std::string> keys(const Json& o) {
    std::vector<std::string> k;
    for (auto it = o.begin(); it != o.end(); ++it) k.push_back(it.key());
    return k;
}

const std::vector<std::string> kCommon = {"prepared", "failure", "blocks", "samples", "process_failures",
                                          "first_failure", "unwritten_samples", "input_modified_samples",
                                          "non_finite_samples", "thread_violations", "evidence_case"};

std::vector<std::string> with_common(std::vector<std::string> own) {
    std::vector<std::string> all = {"sample_rate", "block", "seed"};
    all.insert(all.end(), own.begin(), own.end());
    all.insert(all.end(), kCommon.begin(), kCommon.end());
    return all;
}

// A session on one class of the safety fault module.
struct FaultSession : PluginSession {
    explicit FaultSession(const std::string& class_name) : PluginSession("QuarnelSafetyFaults") {
        for (const auto& c : classes)
            if (c.name == class_name) context.class_id = c.cid;
    }
};

TEST(SafetyTests, GainPassesEveryTestWithItsKeysInOrder) {
    PluginSession gain("QuarnelGain");
    ASSERT_TRUE(gain.loaded.ok) << gain.loaded.message;
    gain.context.evidence_dir = std::string(QUARNEL_TEST_TMP_DIR) + "\\safe-evidence";
    struct Case {
        const char* test;
        RunFunction run;
        std::vector<std::string> keys;
    } cases[] = {
        {"safe.nan-inf.signals", run_safe_nan_inf_signals, with_common({"quick", "parameters_total", "parameters_moved", "cases", "input_buses", "output_buses", "event_input_buses",
                      "control_voltage_output_buses", "output_peak_cdb"})},
        {"safe.runaway-gain", run_safe_runaway_gain,
         with_common({"quick", "parameters_total", "parameters_moved", "cases", "input_buses", "output_buses", "event_input_buses",
                      "control_voltage_output_buses", "output_peak_cdb"})},
        {"safe.returns-to-silence", run_safe_returns_to_silence,
         with_common({"latency", "tail", "tail_infinite", "tail_too_long", "wait_samples", "tail_wait_factor",
                      "window_samples", "cases", "input_buses", "output_buses", "event_input_buses",
                      "control_voltage_output_buses", "output_peak_cdb"})},
        {"safe.first-block", run_safe_first_block, with_common({"first_block_samples", "cases", "input_buses", "output_buses", "event_input_buses",
                      "control_voltage_output_buses", "output_peak_cdb"})},
        {"safe.switching-transients", run_safe_switching_transients,
         with_common({"window_samples", "parameters_total", "parameters_tested", "steady_peak_cdb", "steady_samples", "switches",
                      "input_buses", "output_buses", "event_input_buses",
                      "control_voltage_output_buses", "output_peak_cdb"})},
        {"safe.recovers-from-bad-input", run_safe_recovers_from_bad_input,
         with_common({"latency", "tail", "tail_infinite", "wait_limited", "wait_samples", "window_samples", "fresh_window_rms_cdb", "cases",
                      "input_buses", "output_buses", "event_input_buses",
                      "control_voltage_output_buses", "output_peak_cdb"})},
        {"safe.dc-offset", run_safe_dc_offset,
         with_common({"window_samples", "latency", "latency_limited", "cases", "input_buses", "output_buses", "event_input_buses",
                      "control_voltage_output_buses", "output_peak_cdb"})},
        {"safe.silence-in", run_safe_silence_in,
         with_common({"window_samples", "peak_cdb", "rms_cdb", "window_non_finite", "input_buses", "output_buses", "event_input_buses",
                      "control_voltage_output_buses", "output_peak_cdb"})},
        {"safe.sidechain-missing", run_safe_sidechain_missing,
         with_common({"side_buses", "cases", "input_buses", "output_buses", "event_input_buses",
                      "control_voltage_output_buses", "output_peak_cdb"})},
    };
    for (const Case& c : cases) {
        const TestOutput out = c.run(gain.context);
        const Json m = measurements(out);
        EXPECT_EQ(keys(m), c.keys) << c.test << " " << out.measurements.substr(0, 400);
        const core::TestJudgement j = judge(c.test, out);
        EXPECT_EQ(j.verdict, core::Verdict::pass) << c.test << ": " << j.code << " " << j.message;
        for (const std::string& name : out.evidence) EXPECT_TRUE(name.starts_with(std::string(c.test) + ".")) << name;
    }
}

TEST(SafetyTests, OutputSafetyCasesAndSets) {
    PluginSession gain("QuarnelGain");
    const Json m = measurements(run_safe_nan_inf_signals(gain.context));
    // Gain and bypass listed; only the gain moves: default, min, max and 8 random sets.
    EXPECT_EQ(m["parameters_total"], 2);
    EXPECT_EQ(m["parameters_moved"], 1);
    ASSERT_EQ(m["cases"].size(), 55u);
    EXPECT_EQ(m["cases"][5]["set"], "min");
    EXPECT_EQ(m["cases"][15]["set"], "random-1");
    EXPECT_EQ(m["cases"][54]["set"], "random-8");
    EXPECT_EQ(m["cases"][3]["signal"], "impulse");
    EXPECT_EQ(m["cases"][0]["samples"], 48000);
    EXPECT_TRUE(m["evidence_case"].is_null());  // no NaN anywhere: nothing worth keeping

    gain.context.counts.safety_random_sets = 0;
    EXPECT_EQ(measurements(run_safe_runaway_gain(gain.context))["cases"].size(), 15u);
}

TEST(SafetyTests, FaultClassesGiveTheirCodes) {
    struct Case {
        const char* class_name;
        const char* test;
        RunFunction run;
        core::Verdict verdict;
        const char* code;
        const char* message_part;
    } cases[] = {
        {"DcOffset", "safe.dc-offset", run_safe_dc_offset, core::Verdict::fail, "dc_offset", "-34.0 dBFS"},
        {"DcOffset", "safe.silence-in", run_safe_silence_in, core::Verdict::warn, "noise_on_silence", ""},
        {"DcOffset", "safe.returns-to-silence", run_safe_returns_to_silence, core::Verdict::fail, "not_silent", ""},
        {"NanAtMax", "safe.nan-inf.signals", run_safe_nan_inf_signals, core::Verdict::fail, "non_finite",
         "55 通りのうち 5 通りで出た"},
        {"HundredAtMax", "safe.runaway-gain", run_safe_runaway_gain, core::Verdict::warn, "runaway", "全部最大"},
        {"LatchingOnePole", "safe.recovers-from-bad-input", run_safe_recovers_from_bad_input, core::Verdict::fail,
         "stuck_non_finite", "入力に「NaN」"},
        {"LeakyIntegrator", "safe.recovers-from-bad-input", run_safe_recovers_from_bad_input, core::Verdict::fail,
         "stuck_loud", "入力に「+1e30」"},
        {"RingsTail0", "safe.returns-to-silence", run_safe_returns_to_silence, core::Verdict::fail, "not_silent", ""},
        {"RingsTailInfinite", "safe.returns-to-silence", run_safe_returns_to_silence, core::Verdict::not_run,
         "infinite_tail", ""},
        {"RingsTail70s", "safe.returns-to-silence", run_safe_returns_to_silence, core::Verdict::not_run,
         "tail_too_long", "70.0 秒"},
        {"DelayKeptOverActivation", "safe.first-block", run_safe_first_block, core::Verdict::fail,
         "first_block_garbage", "音を通してから 無効化 → 有効化 をした直後"},
        {"DividesBySidechain", "safe.sidechain-missing", run_safe_sidechain_missing, core::Verdict::fail, "non_finite", ""},
        {"DividesBySidechainPlusOffset", "safe.sidechain-missing", run_safe_sidechain_missing, core::Verdict::fail,
         "too_loud", ""},
        {"BurstAfterChange", "safe.switching-transients", run_safe_switching_transients, core::Verdict::fail,
         "transient", ""},
        {"SoftBurstAfterChange", "safe.switching-transients", run_safe_switching_transients, core::Verdict::warn,
         "transient", ""},
    };
    for (const Case& c : cases) {
        FaultSession s(c.class_name);
        ASSERT_FALSE(s.context.class_id.empty()) << c.class_name;
        const core::TestJudgement j = judge(c.test, c.run(s.context));
        EXPECT_EQ(j.verdict, c.verdict) << c.class_name << " " << c.test << ": " << j.message;
        EXPECT_EQ(j.code, c.code) << c.class_name << " " << c.test << ": " << j.message;
        EXPECT_NE(j.message.find(c.message_part), std::string::npos) << j.message;
    }

    // The kind and the strictness only move the limits.
    FaultSession dc("DcOffset");
    const TestOutput out = run_safe_dc_offset(dc.context);
    core::Thresholds distortion;
    distortion.distortion_kind = 1;
    EXPECT_EQ(judge("safe.dc-offset", out, distortion).verdict, core::Verdict::warn);
    core::Thresholds lenient;
    lenient.dc_limit_cdb = -2000;
    EXPECT_EQ(judge("safe.dc-offset", out, lenient).verdict, core::Verdict::warn);
}

TEST(SafetyTests, DeepRatesAndRefusedRates) {
    FaultSession refuses("RefusesAbove96k");
    refuses.context.preset = core::Preset::deep;
    refuses.context.evidence_dir = std::string(QUARNEL_TEST_TMP_DIR) + "\\safe-evidence-deep";
    const TestOutput out = run_safe_silence_in(refuses.context);
    const Json m = measurements(out);
    ASSERT_EQ(m["rates"].size(), 6u);
    const std::vector<int> rates = {44100, 48000, 88200, 96000, 176400, 192000};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(m["rates"][i]["sample_rate"], rates[i]);
        EXPECT_EQ(m["rates"][i]["measurements"]["sample_rate"], rates[i]);
    }
    EXPECT_EQ(m["rates"][5]["measurements"]["prepared"], false);
    // The evidence of every prepared rate, each under its own label.
    ASSERT_EQ(out.evidence.size(), 4u);
    EXPECT_NE(out.evidence[0].find(".r44100.out.wav"), std::string::npos) << out.evidence[0];
    const core::TestJudgement j = judge("safe.silence-in", out);
    EXPECT_EQ(j.verdict, core::Verdict::pass) << j.message;
    EXPECT_NE(j.message.find("（176.4 kHz、192 kHz は、準備を断られたので数えるだけ）"), std::string::npos) << j.message;

    // The random sets away from 48 kHz stop at 8.
    PluginSession gain("QuarnelGain");
    gain.context.preset = core::Preset::deep;
    gain.context.counts.safety_random_sets = 10;
    const Json deep = measurements(run_safe_runaway_gain(gain.context));
    EXPECT_EQ(deep["rates"][0]["measurements"]["cases"].size(), 55u);
    EXPECT_EQ(deep["rates"][1]["measurements"]["cases"].size(), 65u);
}

TEST(SafetyTests, WindowMeasures) {
    BusSignals out = {{Signal(48000, 0.5f)}, {}};
    out[0][0][10] = std::numeric_limits<float>::quiet_NaN();
    WindowMeter meter(0, 48000);
    meter.add(out);
    EXPECT_DOUBLE_EQ(meter.dc_offset(), 0.5 * 47999 / 48000);
    EXPECT_DOUBLE_EQ(meter.peak(), 0.5);
    EXPECT_EQ(meter.non_finite(), 1u);
    EXPECT_EQ(meter.first_non_finite(), 10);
    std::int64_t first = 0;
    EXPECT_EQ(count_non_finite({}, 0, 10, &first), 0u);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(peak_level(out, 50000, 60000), 0.0);
    // Pieces of one long render measure as the whole does.
    WindowMeter pieces(100, 300);
    pieces.add({{Signal(200, 0.25f)}}, 0);
    pieces.add({{Signal(200, -1.0f)}}, 200);
    EXPECT_DOUBLE_EQ(pieces.dc_offset(), 0.375);
    EXPECT_DOUBLE_EQ(pieces.peak(), 1.0);

    BusSignals long_bus = {{Signal(480001, 0.0f)}, {Signal(5, 1.0f)}};
    long_bus[0][0][1] = 1.0f;
    const auto tail = evidence_tail(long_bus);
    ASSERT_EQ(tail.size(), 1u);
    EXPECT_EQ(tail[0].size(), 480000u);
    EXPECT_EQ(tail[0][0], 1.0f);
    EXPECT_EQ(EvidenceCase(44100.9, "x", {}, long_bus).sample_rate, 44100u);
}

}  // namespace
}  // namespace quarnel::suite

namespace quarnel::suite {
namespace {

TEST(LoadFaults, TheThirdLoadFailsItsCycle) {
    PluginSession third("QuarnelFailsThirdLoad");
    ASSERT_TRUE(third.loaded.ok) << third.loaded.message;
    const core::TestJudgement j = judge("load.lifecycle.repeat", run_load_lifecycle_repeat(third.context));
    EXPECT_EQ(j.code, "step_failed") << j.message;
    EXPECT_NE(j.message.find("くり返しの 3 回め（全 10 回）で、"), std::string::npos) << j.message;
}

}  // namespace
}  // namespace quarnel::suite

namespace quarnel::suite {
namespace {

TEST(AudioCases, SignalsSetsAndRates) {
    const RateCase r44{44100.0, 44100, 0, "r44100"};
    const auto set = test_signal_set(1, r44);
    ASSERT_EQ(set.size(), 5u);
    const char* names[] = {"sine", "pink", "silence", "impulse", "sweep"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(set[i].name, names[i]);
        EXPECT_EQ(set[i].samples.size(), 44100u);
    }
    EXPECT_EQ(set[3].samples[100], 1.0f);
    EXPECT_EQ(peak_level({{set[3].samples}}, 0, 100), 0.0);

    TestContext context;
    context.seed = (1ull << 60);
    TestReport report(context, "safe.dc-offset");
    apply_rate_case(RateCase{}, report);
    EXPECT_EQ(report.measurements["sample_rate"], 48000);
    apply_rate_case(RateCase{96000.0, 96000, 0, "r96000"}, report);
    EXPECT_EQ(report.measurements.begin().key(), "sample_rate");
    EXPECT_EQ(report.measurements["sample_rate"], 96000);
    EXPECT_EQ(report.evidence_prefix, "r96000");

    // The deep form: six rates in order, the seed capped at 2^53.
    context.preset = core::Preset::deep;
    context.counts.safety_random_sets = 20;
    std::vector<RateCase> seen;
    const TestOutput out = run_at_rates(context, [&](const RateCase& r) {
        seen.push_back(r);
        TestOutput o;
        o.measurements = R"({"sample_rate":)" + std::to_string(r.second_samples) + "}";
        o.evidence = {"safe.dc-offset.x." + r.label + ".out.wav"};
        return o;
    });
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[1].random_sets, 20u);
    EXPECT_EQ(seen[0].random_sets, 8u);
    EXPECT_EQ(seen[5].label, "r192000");
    const Json m = measurements(out);
    EXPECT_EQ(m["seed"], 9007199254740992ull);
    EXPECT_EQ(m["rates"][4]["sample_rate"], 176400);
    EXPECT_EQ(m["rates"][4]["measurements"]["sample_rate"], 176400);
    EXPECT_EQ(out.evidence.size(), 6u);
}

TEST(AudioCases, ParameterSetsAndDefaults) {
    FaultSession s("HundredParameters");
    TestReport report(s.context, "safe.runaway-gain");
    rig::Rig rig(s.context, report);
    ASSERT_TRUE(rig.open());
    const auto movable = automatable_parameters(s.context, rig.instance()->parameters());
    ASSERT_EQ(movable.size(), 100u);
    EXPECT_TRUE(apply_parameter_set(rig, movable, "default", 0, 1).empty());
    for (const RenderEvent& e : apply_parameter_set(rig, movable, "min", 1, 1)) EXPECT_EQ(e.value, 0.0);
    const auto a = apply_parameter_set(rig, movable, "random-1", 3, 7);
    const auto b = apply_parameter_set(rig, movable, "random-1", 3, 7);
    const auto c = apply_parameter_set(rig, movable, "random-1", 3, 8);
    ASSERT_EQ(a.size(), 100u);
    bool all_same = true, any_differs = false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        all_same = all_same && a[i].value == b[i].value;
        any_differs = any_differs || a[i].value != c[i].value;
        EXPECT_GE(a[i].value, 0.0);
        EXPECT_LT(a[i].value, 1.0);
    }
    EXPECT_TRUE(all_same);
    EXPECT_TRUE(any_differs);

    adapters::vst3::ParameterInfo p;
    EXPECT_EQ(parameter_default_value(p), 0.5);
    p.default_normalized = 1.3;
    EXPECT_EQ(parameter_default_value(p), 1.0);
}

TEST(SafetyTests, SwitchingChoosesSixtyFourParametersBySeed) {
    FaultSession s("HundredParameters");
    const Json first = measurements(run_safe_switching_transients(s.context));
    const Json again = measurements(run_safe_switching_transients(s.context));
    EXPECT_EQ(first["parameters_total"], 100);
    EXPECT_EQ(first["parameters_tested"], 64);
    ASSERT_EQ(first["switches"].size(), 64u * 3 + 1);
    EXPECT_EQ(first["switches"], again["switches"]);
    // The chosen ones keep the list order; each gets max, min, default.
    std::int64_t last = -1;
    for (std::size_t i = 0; i + 1 < first["switches"].size(); i += 3) {
        const std::int64_t id = first["switches"][i]["id"];
        EXPECT_GT(id, last);
        last = id;
        EXPECT_EQ(first["switches"][i]["to"], "max");
        EXPECT_EQ(first["switches"][i + 2]["to"], "default");
    }
    EXPECT_EQ(first["switches"].back()["kind"], "restart");
    // Every switch starts where the one before settled.
    for (std::size_t i = 1; i < first["switches"].size(); ++i)
        EXPECT_EQ(first["switches"][i]["before_peak_cdb"], first["switches"][i - 1]["settled_peak_cdb"]);
    s.context.seed = 2;
    EXPECT_NE(measurements(run_safe_switching_transients(s.context))["switches"], first["switches"]);
}

}  // namespace
}  // namespace quarnel::suite

namespace quarnel::suite {
namespace {

// Every leaf of a real measurement replaced by a value of the wrong kind (or
// a number no reader can hold): the judge either reads it and answers
// not_run "runner_error", or never reads it and judges exactly as before.
// Dropping a member of an object is held to the same rule.
struct Mutation {
    std::string text;
    std::string where;
};

std::vector<Mutation> leaf_mutations(const Json& root) {
    static const std::string kMark = "@mutated@";
    std::vector<Mutation> out;
    const std::string marked_dump = json::write_compact(Json(kMark));
    // Walk by pointer paths; each mutation is the document with one leaf
    // marked, dumped, and the mark replaced by raw text.
    std::vector<std::pair<Json::json_pointer, const Json*>> stack = {{Json::json_pointer(), &root}};
    while (!stack.empty()) {
        auto [ptr, node] = stack.back();
        stack.pop_back();
        if (node->is_object() || node->is_array()) {
            std::size_t i = 0;
            for (auto it = node->begin(); it != node->end(); ++it, ++i) {
                const Json::json_pointer child = node->is_object() ? ptr / it.key() : ptr / i;
                stack.push_back({child, &*it});
                if (node->is_object()) {
                    Json removed = root;
                    removed[ptr].erase(it.key());
                    out.push_back({json::write_compact(removed), "without " + child.to_string()});
                }
            }
            continue;
        }
        // Another string is no wrong kind for a string: labels are shown as sent.
        std::vector<std::string> raws = {"[]", "{}"};
        if (!node->is_string()) raws.push_back("\"x\"");
        if (!node->is_boolean()) raws.push_back("true");
        if (node->is_string() || node->is_boolean() || node->is_null()) raws.push_back("7");
        if (node->is_number_integer())
            for (const char* r : {"1.0", "1e400", "18446744073709551616", "9223372036854775808", "-9223372036854775809"})
                raws.push_back(r);
        Json marked = root;
        marked[ptr] = kMark;
        const std::string text = json::write_compact(marked);
        const std::size_t at = text.find(marked_dump);
        for (const std::string& raw : raws)
            out.push_back({text.substr(0, at) + raw + text.substr(at + marked_dump.size()), ptr.to_string() + " = " + raw});
    }
    return out;
}

TEST(SafetyTests, JudgesRefuseMutatedRealMeasurements) {
    struct Run {
        const char* plugin;
        const char* class_name;
        const char* test;
        RunFunction run;
        bool deep = false;
    } runs[] = {
        {"QuarnelGain", "", "safe.nan-inf.signals", run_safe_nan_inf_signals},
        {"QuarnelGain", "", "safe.returns-to-silence", run_safe_returns_to_silence},
        {"QuarnelGain", "", "safe.first-block", run_safe_first_block},
        {"QuarnelGain", "", "safe.switching-transients", run_safe_switching_transients},
        {"QuarnelGain", "", "safe.recovers-from-bad-input", run_safe_recovers_from_bad_input},
        {"QuarnelGain", "", "safe.sidechain-missing", run_safe_sidechain_missing},
        {"QuarnelGain", "", "safe.silence-in", run_safe_silence_in, true},
        {"QuarnelGain", "", "load.speed", run_load_speed},
        {"QuarnelGain", "", "load.lifecycle.repeat", run_load_lifecycle_repeat},
        {"QuarnelGain", "", "load.instances.many", run_load_instances_many},
        {"QuarnelGain", "", "load.block-sizes", run_load_block_sizes},
        {"QuarnelGain", "", "load.bus-arrangements", run_load_bus_arrangements},
        {"QuarnelGain", "", "dev.gain-render", run_dev_gain_render},
        {"QuarnelSafetyFaults", "DcOffset", "safe.dc-offset", run_safe_dc_offset},
        {"QuarnelSafetyFaults", "HundredAtMax", "safe.runaway-gain", run_safe_runaway_gain},
        {"QuarnelSafetyFaults", "NanAtMax", "safe.nan-inf.signals", run_safe_nan_inf_signals},
        {"QuarnelSafetyFaults", "RingsTailInfinite", "safe.returns-to-silence", run_safe_returns_to_silence},
        {"QuarnelSafetyFaults", "BurstAfterChange", "safe.switching-transients", run_safe_switching_transients},
        {"QuarnelSafetyFaults", "DelayKeptOverActivation", "safe.first-block", run_safe_first_block},
        {"QuarnelSafetyFaults", "RefusesAbove96k", "safe.dc-offset", run_safe_dc_offset, true},
    };
    for (const Run& r : runs) {
        PluginSession s(r.plugin);
        ASSERT_TRUE(s.loaded.ok) << s.loaded.message;
        for (const auto& c : s.classes)
            if (c.name == r.class_name) s.context.class_id = c.cid;
        s.context.preset = r.deep ? core::Preset::deep : core::Preset::standard;
        s.context.counts.safety_random_sets = 1;
        TestOutput out = r.run(s.context);
        const core::TestJudgement original = judge(r.test, out);
        ASSERT_NE(original.code, "runner_error") << r.test << ": " << original.message;
        const std::vector<Mutation> mutations = leaf_mutations(measurements(out));
        std::size_t refused = 0;
        for (const Mutation& m : mutations) {
            out.measurements = m.text;
            core::TestJudgement j;
            EXPECT_NO_THROW(j = judge(r.test, out)) << r.test << " " << m.where;
            if (j.code == "runner_error") {
                ++refused;
                EXPECT_EQ(j.verdict, core::Verdict::not_run) << r.test << " " << m.where;
                continue;
            }
            EXPECT_TRUE(j.verdict == original.verdict && j.code == original.code && j.message == original.message)
                << r.class_name << " " << r.test << " " << m.where << ": " << core::verdict_name(j.verdict) << " "
                << j.code << " " << j.message << "\n  before: " << original.code << " " << original.message;
        }
        EXPECT_GT(refused, 0u) << r.test;
    }
}

}  // namespace
}  // namespace quarnel::suite
