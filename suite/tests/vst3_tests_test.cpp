// The VST 3 contract tests in process on the reference plug-in and on the
// contract fault classes: the documents the judges read.
#include <gtest/gtest.h>

#include <string>

#include "core/json/json.h"
#include "suite/runner_test_table.h"
#include "suite/tests/inprocess.h"
#include "suite/vst3_bus_tests.h"

namespace quarnel::suite {
namespace {

using json::Json;
using testing::PluginSession;

Json measurements(const TestOutput& out) {
    auto m = json::parse(out.measurements);
    EXPECT_TRUE(m && m->is_object()) << out.measurements;
    return m ? *m : Json::object();
}

Json parse_json(const std::string& text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : Json();
}

// A session on the named class of a fault module.
struct FaultSession : PluginSession {
    FaultSession(const std::string& module, const std::string& class_name) : PluginSession(module) {
        context.class_id.clear();
        for (const auto& c : classes)
            if (c.name == class_name) context.class_id = c.cid;
        EXPECT_FALSE(context.class_id.empty()) << class_name;
        context.evidence_dir = std::string(QUARNEL_TEST_TMP_DIR) + "\\vst3-evidence";
    }
};

std::vector<std::string> labels_of(const Json& items) {
    std::vector<std::string> out;
    for (const Json& i : items) out.push_back(i["label"].get<std::string>());
    return out;
}

TEST(SharedPieces, ArrangementTextsAndDifferences) {
    EXPECT_EQ(arrangement_hex(0), "0x0");
    EXPECT_EQ(arrangement_hex(0x80000), "0x80000");
    EXPECT_EQ(arrangement_hex(0x3FFC000F00000ull), "0x3FFC000F00000");
    const BusSignals a{{{0.5f, 0.25f, 0.0f}}}, b{{{0.5f, 0.0f, 1.0f}}};
    EXPECT_DOUBLE_EQ(output_difference_peak(a, b, 0, 2), 0.25);
    EXPECT_DOUBLE_EQ(output_difference_peak(a, b, 0, 100), 1.0);
    EXPECT_DOUBLE_EQ(output_difference_peak(a, BusSignals{{{0.5f}, {0.5f}}}, 0, 1), 1.0);  // channel counts differ
    EXPECT_DOUBLE_EQ(output_difference_peak({}, {}, 0, 10), 0.0);

    // At most four examples per kind, one per kind and parameter.
    OutputParameterExamples examples;
    for (std::uint32_t id = 0; id < 6; ++id) {
        record_output_parameter_example(examples, 0, OutputChange{1, 512, id, 0, 0.5}, std::nullopt);
        record_output_parameter_example(examples, 1, OutputChange{1, 512, 7, 512, 1.5}, "Level");
    }
    ASSERT_EQ(examples.items.size(), 5u);
    EXPECT_EQ(examples.items[1]["kind"], "out_of_range");
    EXPECT_EQ(examples.items[1]["value_n9"], 1500000000);
    EXPECT_EQ(examples.items[1]["title"], "Level");
    EXPECT_EQ(examples.items[0]["title"], "");
}

TEST(BusActivation, CasesFollowTheSwitchableBuses) {
    PluginSession gain("QuarnelGain");
    Json m = measurements(run_vst3_bus_activation(gain.context));
    EXPECT_EQ(m["total"], 3);
    EXPECT_EQ(m["aux_inputs"], 1);
    EXPECT_EQ(m["limited"], false);
    EXPECT_EQ(labels_of(m["items"]), (std::vector<std::string>{"all-on", "all-off", "off-in1"}));
    for (const Json& i : m["items"]) {
        EXPECT_EQ(i["prepared"], true) << i.dump();
        EXPECT_GT(i["peak_cdb"].get<int>(), -2400) << i.dump();
    }
    EXPECT_EQ(m["items"][1]["inputs"], Json::parse("[false]"));

    gain.context.skip = {1, 2};
    m = measurements(run_vst3_bus_activation(gain.context));
    EXPECT_EQ(m["skipped"], 2);
    ASSERT_EQ(m["items"].size(), 1u);
    EXPECT_EQ(m["items"][0]["index"], 3);

    FaultSession ten("ContractFaults", "TenAuxInputs");
    m = measurements(run_vst3_bus_activation(ten.context));
    EXPECT_EQ(m["total"], 10);
    EXPECT_EQ(m["aux_inputs"], 10);
    EXPECT_EQ(m["aux_outputs"], 2);
    EXPECT_EQ(m["limited"], true);
    EXPECT_EQ(m["items"][9]["label"], "off-in8");
    // The buses beyond the eight switches stay on in every case.
    EXPECT_EQ(m["items"][1]["inputs"], Json::parse("[false,false,false,false,false,false,false,false,true,true]"));
    EXPECT_EQ(m["items"][1]["outputs"], Json::parse("[true,true]"));

    FaultSession nan("ContractFaults", "NanWithAuxInputOff");
    m = measurements(run_vst3_bus_activation(nan.context));
    ASSERT_EQ(m["items"].size(), 3u);
    EXPECT_EQ(m["items"][0]["non_finite_samples"], 0);
    EXPECT_GT(m["items"][1]["non_finite_samples"].get<int>(), 0);
    EXPECT_TRUE(m["evidence_case"] == "all-off") << m["evidence_case"];

    PluginSession plain("QuarnelKeepsStereo");
    m = measurements(run_vst3_bus_activation(plain.context));
    EXPECT_EQ(m["total"], 0);
    EXPECT_TRUE(m["items"].empty());
    EXPECT_EQ(m["prepared"], true);
}

TEST(BusArrangements, AcceptedRefusedAndMisreported) {
    PluginSession gain("QuarnelGain");
    Json m = measurements(run_vst3_bus_arrangements(gain.context));
    EXPECT_EQ(m["total"], 10);
    ASSERT_EQ(m["items"].size(), 10u);
    const Json& mono = m["items"][0];
    EXPECT_EQ(mono["requested"], "0x80000");
    EXPECT_EQ(mono["accepted"], false);
    EXPECT_EQ(mono["matches"], true);
    EXPECT_EQ(mono["processed"], false);
    EXPECT_TRUE(mono["failure"].is_null());
    const Json& stereo = m["items"][1];
    EXPECT_EQ(stereo["accepted"], true);
    EXPECT_EQ(stereo["matches"], true);
    EXPECT_EQ(stereo["processed"], true);
    EXPECT_EQ(stereo["prepared"], true);
    EXPECT_EQ(stereo["channels_out"], 2);

    PluginSession keeps("QuarnelKeepsStereo");
    m = measurements(run_vst3_bus_arrangements(keeps.context));
    EXPECT_EQ(m["items"][0]["accepted"], true);
    EXPECT_EQ(m["items"][0]["matches"], false);
    EXPECT_EQ(m["items"][0]["after_out"], "0x3");
    EXPECT_EQ(m["items"][0]["before_in"], "0x3");
}

TEST(ParameterFlush, HonouredAndIgnoredZeroSampleChanges) {
    PluginSession gain("QuarnelGain");
    Json m = measurements(run_vst3_parameter_flush(gain.context));
    EXPECT_EQ(m["candidates"], 1);
    ASSERT_EQ(m["chosen"], 0) << m.dump();
    const Json& t = m["tried"][0];
    EXPECT_EQ(t["title"], "Gain");
    EXPECT_EQ(t["default_n9"], 1000000000);
    EXPECT_EQ(t["value_n9"], 100000000);
    EXPECT_GT(t["audible_cdb"].get<int>(), -9000);
    EXPECT_EQ(t["difference_cdb"], -20000);
    EXPECT_EQ(t["flush_blocks"], 1);
    EXPECT_TRUE(m["evidence_case"].is_null());

    FaultSession ignores("ContractFaults", "IgnoresFlushChanges");
    m = measurements(run_vst3_parameter_flush(ignores.context));
    ASSERT_EQ(m["chosen"], 0) << m.dump();
    const Json& i = m["tried"][0];
    EXPECT_NEAR(i["difference_cdb"].get<double>(), i["audible_cdb"].get<double>(), 100.0);
    EXPECT_FALSE(m["evidence_case"].is_null());

    // Nothing that may be moved: no candidate, nothing tried.
    FaultSession none("ContractFaults", "TenAuxInputs");
    m = measurements(run_vst3_parameter_flush(none.context));
    EXPECT_EQ(m["candidates"], 0);
    EXPECT_TRUE(m["tried"].empty());
    EXPECT_TRUE(m["chosen"].is_null());
}

TEST(SilenceFlags, ViolationsStuckOutputAndCutTails) {
    PluginSession gain("QuarnelGain");
    Json m = measurements(run_vst3_silence_flags(gain.context));
    EXPECT_EQ(m["has_input"], true);
    EXPECT_GT(m["flagged"].get<int>(), 0);
    EXPECT_EQ(m["violations"], 0);
    EXPECT_EQ(m["difference_cdb"], -20000);
    EXPECT_GT(m["peak_last_cdb"].get<int>(), -3000);
    EXPECT_EQ(m["peak_silence_cdb"], -20000);

    PluginSession lying("ProcessFaults");
    for (const auto& c : lying.classes)
        if (c.name == "LyingSilenceFlags") lying.context.class_id = c.cid;
    m = measurements(run_vst3_silence_flags(lying.context));
    // Flagged everywhere: only the blocks that carry sound are violations.
    EXPECT_GT(m["violations"].get<int>(), 0);
    EXPECT_LT(m["violations"].get<int>(), m["flagged"].get<int>());
    EXPECT_EQ(m["first_violation_block"], 1);

    FaultSession stuck("ContractFaults", "SilentAfterSilence");
    m = measurements(run_vst3_silence_flags(stuck.context));
    EXPECT_GT(m["peak_first_cdb"].get<int>(), -3000);
    EXPECT_EQ(m["peak_last_cdb"], -20000);

    FaultSession cuts("ContractFaults", "CutsTailOnFlaggedInput");
    m = measurements(run_vst3_silence_flags(cuts.context));
    EXPECT_EQ(m["violations"], 0);
    EXPECT_EQ(m["difference_first_cdb"], -20000);
    EXPECT_GT(m["difference_cdb"].get<int>(), -9000);
    EXPECT_FALSE(m["evidence_case"].is_null());
}

TEST(OutputParameters, EveryPointCheckedAgainstTheDeclarations) {
    struct Case {
        const char* name;
        const char* key;  // the count that equals one point per process call
        const char* example;
    };
    const Case cases[] = {
        {"UndeclaredOutputId", "unknown", "unknown"},
        {"OutputValueOutOfRange", "out_of_range", "out_of_range"},
        {"WritableOutputParameter", "writable", "writable"},
    };
    for (const Case& c : cases) {
        FaultSession s("ContractFaults", c.name);
        const Json m = measurements(run_vst3_output_parameters(s.context));
        EXPECT_EQ(m[c.key], 188) << c.name << m.dump();
        EXPECT_EQ(m["dropped"], 0);
        ASSERT_FALSE(m["examples"].empty()) << c.name;
        EXPECT_EQ(m["examples"].back()["kind"], c.example) << c.name;
    }
    FaultSession writable("ContractFaults", "WritableOutputParameter");
    Json m = measurements(run_vst3_output_parameters(writable.context));
    EXPECT_EQ(m["read_only_changes"], 188);
    EXPECT_EQ(m["read_only_sent"], 1);
    EXPECT_EQ(m["total"], 376);

    FaultSession silent("ContractFaults", "MeterNeverSent");
    m = measurements(run_vst3_output_parameters(silent.context));
    EXPECT_EQ(m["read_only"], 1);
    EXPECT_EQ(m["total"], 0);
    EXPECT_TRUE(m["examples"].empty());
}

TEST(ParameterFlags, BypassesUnitsAndProgramLists) {
    PluginSession gain("QuarnelGain");
    Json m = measurements(run_vst3_parameter_flags(gain.context));
    EXPECT_EQ(m["created"], true);
    EXPECT_EQ(m["parameters"], 2);
    EXPECT_EQ(m["has_unit_info"], true);
    EXPECT_EQ(m["units"], 1);
    EXPECT_EQ(m["program_lists"][0]["count"], 3);
    EXPECT_EQ(m["flags"]["bypass_count"], 1);
    EXPECT_EQ(m["flags"]["bypass_not_toggle"]["total"], 0);
    EXPECT_TRUE(m["programs"].empty());

    EXPECT_EQ(m["flags"]["shared_id"], parse_json(R"({"total":0,"parameters":0,"items":[]})"));
    FaultSession two("ContractFaults", "TwoBypassParameters");
    m = measurements(run_vst3_parameter_flags(two.context));
    EXPECT_EQ(m["flags"]["bypass_count"], 2);
    EXPECT_EQ(m["has_unit_info"], false);

    // Each shared id once, in the order its first parameter is listed, with
    // every title behind it.
    FaultSession shared("ContractFaults", "SharedParameterId");
    m = measurements(run_vst3_parameter_flags(shared.context));
    EXPECT_EQ(m["flags"]["shared_id"],
              parse_json(R"({"total":2,"parameters":4,"items":[{"id":74,"parameters":2,"titles":["Cutoff","MIDI CC 74"]},)"
                         R"({"id":71,"parameters":2,"titles":["Resonance","MIDI CC 71"]}]})"));

    FaultSession programs("ContractFaults", "ProgramListMismatch");
    m = measurements(run_vst3_parameter_flags(programs.context));
    ASSERT_EQ(m["programs"].size(), 1u) << m.dump();
    const Json& p = m["programs"][0];
    EXPECT_EQ(p["step_count"], 4);
    EXPECT_EQ(p["list_count"], 8);
    EXPECT_EQ(p["asked"], 5);
    EXPECT_EQ(p["failed"], 0);
    EXPECT_EQ(p["mismatches_total"], 0);

    PluginSession missing("QuarnelGain");
    missing.context.class_id = "00000000000000000000000000000000";
    m = measurements(run_vst3_parameter_flags(missing.context));
    EXPECT_EQ(m.size(), 2u);
    EXPECT_EQ(m["failure"]["step"], "クラスが見つからない");
}

TEST(ProcessContext, TenTransportCasesOnFreshInstances) {
    PluginSession gain("QuarnelGain");
    Json m = measurements(run_vst3_process_context(gain.context));
    ASSERT_EQ(m["cases"].size(), 10u);
    EXPECT_EQ(m["cases"][8]["label"], "no-context");
    for (const Json& c : m["cases"]) {
        EXPECT_EQ(c["prepared"], true);
        EXPECT_EQ(c["blocks"], 24);
        EXPECT_EQ(c["non_finite"], 0);
    }

    FaultSession tempo("ContractFaults", "DividesByTempo");
    m = measurements(run_vst3_process_context(tempo.context));
    ASSERT_EQ(m["cases"].size(), 10u);
    EXPECT_GT(m["cases"][0]["non_finite"].get<int>(), 0);  // tempo 0
    EXPECT_EQ(m["cases"][0]["peak_cdb"], 100000);
    EXPECT_GT(m["cases"][7]["non_finite"].get<int>(), 0);  // no valid flags, tempo 0
    EXPECT_EQ(m["cases"][2]["non_finite"], 0);             // 999 BPM
    EXPECT_EQ(m["evidence_case"], "tempo-zero");
}

}  // namespace
}  // namespace quarnel::suite
