// The state tests in process on the reference plug-in and on the state fault
// classes, each result judged as the supervisor judges it: what the runner
// measures and in which order, and the verdict each fault earns.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <limits>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "core/judge/dispatcher.h"
#include "core/judge/resumable.h"
#include "suite/state_shared.h"
#include "suite/runner_test_table.h"
#include "suite/tests/inprocess.h"

namespace quarnel::suite {
namespace {

using json::Json;
using testing::PluginSession;

struct Judged {
    Json m;
    core::TestJudgement j;
};

Judged run_and_judge(const std::string& plugin, const std::string& class_name, std::string_view test, RunFunction run,
                     std::uint64_t seed = 1, const std::function<void(TestContext&)>& adjust = {}) {
    PluginSession session(plugin);
    EXPECT_TRUE(session.loaded.ok) << session.loaded.message;
    if (!class_name.empty()) {
        session.context.class_id.clear();
        for (const auto& c : session.classes)
            if (c.name == class_name) session.context.class_id = c.cid;
        EXPECT_FALSE(session.context.class_id.empty()) << class_name;
    }
    session.context.seed = seed;
    if (adjust) adjust(session.context);
    const TestOutput out = run(session.context);
    Judged r;
    if (auto m = json::parse(out.measurements)) r.m = *m;
    core::RunnerTestResult result;
    result.test = std::string(test);
    result.status = "done";
    // A resumable test reaches its judge as the merged document of its sessions.
    result.measurements.set_text(
        test == "state.garbage" ? core::merge_result_segments(0, {out.measurements}, {}, 0) : out.measurements);
    result.timings.set_text(out.timings);
    r.j = core::judge_test_result_without_checkpoints(result, core::Thresholds{});
    return r;
}

std::vector<std::string> keys(const Json& o) {
    std::vector<std::string> k;
    for (auto it = o.begin(); it != o.end(); ++it) k.push_back(it.key());
    return k;
}

TEST(StateTests, ReferencePlugInPassesWithKeysInOrder) {
    const Judged params = run_and_judge("QuarnelGain", "", "state.roundtrip-params", run_state_roundtrip_params);
    EXPECT_EQ(keys(params.m),
              (std::vector<std::string>{"sample_rate", "block", "seed", "parameters_total", "parameters_set",
                                        "parameters_snapped", "shared_id_parameters", "save", "load", "compared",
                                        "different_total", "max_difference_n9", "reset_to_default_total", "mismatches",
                                        "held", "reloaded", "source_handler",
                                        "prepared", "failure", "blocks", "samples", "process_failures", "first_failure",
                                        "unwritten_samples", "input_modified_samples", "non_finite_samples",
                                        "thread_violations", "evidence_case"}));
    EXPECT_EQ(params.j.code, "ok") << params.j.message;
    // Gain and bypass both set (bypass included here), both compared.
    EXPECT_EQ(params.m["parameters_set"], 2);
    EXPECT_EQ(params.m["compared"], 2);
    EXPECT_EQ(params.m["save"]["component_bytes"], 24);
    EXPECT_EQ(params.m["save"]["controller_asked"], true);
    EXPECT_EQ(params.m["load"]["controller_loaded"], true);
    EXPECT_EQ(params.m["blocks"], 1);  // the one block of instance A; B is never processed
    // Its controller, told its own state, holds what the host sent: no
    // second save and load.
    EXPECT_EQ(params.m["held"]["read_back"], true);
    EXPECT_EQ(params.m["held"]["different_total"], 0);
    EXPECT_TRUE(params.m["reloaded"].is_null());
    EXPECT_EQ(params.m["shared_id_parameters"], 0);

    const Judged sync = run_and_judge("QuarnelGain", "", "state.controller-sync", run_state_controller_sync);
    EXPECT_EQ(sync.j.code, "ok") << sync.j.message;
    EXPECT_EQ(sync.m["load"]["synced"], true);
    EXPECT_EQ(sync.m["load"]["controller_loaded"], false);

    const Judged sound = run_and_judge("QuarnelGain", "", "state.roundtrip-sound", run_state_roundtrip_sound);
    EXPECT_EQ(sound.j.code, "ok") << sound.j.message;
    ASSERT_EQ(sound.m["cases"].size(), 2u);
    EXPECT_EQ(sound.m["cases"][0]["signal"], "pink");
    EXPECT_EQ(sound.m["cases"][0]["compared"], 2 * 48000);  // stereo
    EXPECT_EQ(sound.m["cases"][1]["compared"], 2 * 48000);  // the last block is a short one of 192 samples
    EXPECT_EQ(sound.m["cases"][0]["difference_cdb"], -20000);
    EXPECT_EQ(sound.m["settle_samples"], 24000);
    EXPECT_EQ(sound.m["parameters_set"], 1);  // the bypass is never set here
    EXPECT_EQ(sound.m["restored_values"]["different_total"], 0);
    // Three instances rendered: each one block of silence, then 234 blocks and one of 192.
    EXPECT_EQ(sound.m["blocks"], 3 * 236);

    const Judged size = run_and_judge("QuarnelGain", "", "state.size", run_state_size);
    EXPECT_EQ(size.j.code, "ok") << size.j.message;
    EXPECT_EQ(size.m["save"]["component_bytes"], 24);
    EXPECT_EQ(size.m["save"]["controller_bytes"], 4);
    EXPECT_EQ(size.m["blocks"], 0);
}

TEST(StateTests, FaultClassesEarnTheirVerdicts) {
    struct Case {
        std::string class_name;
        std::string test;
        RunFunction run;
        core::Verdict verdict;
        std::string code;
        std::string in_message;
    };
    const std::vector<Case> cases{
        {"RoundedState", "state.roundtrip-params", run_state_roundtrip_params, core::Verdict::fail,
         "parameters_not_restored", "「Gain」"},
        {"ParameterLeftOut", "state.roundtrip-params", run_state_roundtrip_params, core::Verdict::warn,
         "parameters_not_saved", "「Mix」"},
        {"ControllerIgnoresSync", "state.controller-sync", run_state_controller_sync, core::Verdict::fail,
         "controller_not_synced", "「Gain」"},
        // Its own controller state brings the values back in the full round trip.
        {"ControllerIgnoresSync", "state.roundtrip-params", run_state_roundtrip_params, core::Verdict::pass, "ok", ""},
        // A single component has nothing to synchronise.
        {"RoundedState", "state.controller-sync", run_state_controller_sync, core::Verdict::not_run,
         "no_separate_controller", ""},
        {"HiddenSoundValue", "state.roundtrip-sound", run_state_roundtrip_sound, core::Verdict::fail, "sound_differs",
         "ピンクノイズ"},
        {"HiddenSoundValue", "state.roundtrip-params", run_state_roundtrip_params, core::Verdict::pass, "ok", ""},
        {"NoisePerInstance", "state.roundtrip-sound", run_state_roundtrip_sound, core::Verdict::warn,
         "sound_differs_or_random", ""},
        {"State9MiB", "state.size", run_state_size, core::Verdict::warn, "state_large", "9.0 MB"},
    };
    for (const Case& c : cases) {
        const Judged r = run_and_judge("StateFaults", c.class_name, c.test, c.run);
        const std::string label = c.class_name + " " + c.test;
        EXPECT_EQ(r.j.verdict, c.verdict) << label << ": " << r.j.message;
        EXPECT_EQ(r.j.code, c.code) << label << ": " << r.j.message;
        EXPECT_NE(r.j.message.find(c.in_message), std::string::npos) << label << ": " << r.j.message;
    }
}

// What the plug-in held when it was saved is read back through its own
// controller, and a second save and load is made only when that differs
// from what the host sent: the grid a plug-in keeps survives it, a reader
// one parameter off moves the values again. Parameters of a shared id are
// neither set nor compared.
TEST(StateTests, HeldValuesAndTheSecondLoad) {
    const Judged snaps = run_and_judge("StateFaults", "SnapsContinuousValues", "state.roundtrip-params",
                                       run_state_roundtrip_params);
    const Json& held = snaps.m["held"];
    EXPECT_EQ(held["read_back"], true);
    EXPECT_EQ(held["different_total"], 3) << held.dump();
    EXPECT_EQ(held["continuous_total"], 3);
    ASSERT_TRUE(snaps.m["reloaded"].is_object());
    EXPECT_EQ(snaps.m["reloaded"]["different_total"], 0);
    EXPECT_EQ(snaps.m["reloaded"]["load"]["controller_loaded"], true);
    EXPECT_EQ(snaps.m["different_total"], 0);  // what came back is what it held
    EXPECT_EQ(snaps.j.code, "values_snapped_untold") << snaps.j.message;
    // Only A and the two loaded instances: no block beyond A's one.
    EXPECT_EQ(snaps.m["blocks"], 1);

    const Judged off = run_and_judge("StateFaults", "ReadsStateOneOff", "state.controller-sync", run_state_controller_sync);
    ASSERT_TRUE(off.m["reloaded"].is_object());
    EXPECT_GT(off.m["reloaded"]["different_total"].get<std::uint64_t>(), 0u);
    EXPECT_EQ(off.m["reloaded"]["load"]["controller_loaded"], false);  // controller-sync loads no controller state
    EXPECT_EQ(off.j.code, "controller_not_synced") << off.j.message;

    const Judged shared = run_and_judge("ContractFaults", "SharedParameterId", "state.roundtrip-params",
                                        run_state_roundtrip_params);
    EXPECT_EQ(shared.m["parameters_total"], 6);
    EXPECT_EQ(shared.m["shared_id_parameters"], 4);
    EXPECT_EQ(shared.m["parameters_set"], 1);  // Level; MIDI CC 1 is not automatable
    EXPECT_EQ(shared.m["compared"], 2);
    EXPECT_EQ(shared.j.code, "ok") << shared.j.message;
}

void few_garbage_inputs(TestContext& c) { c.counts.garbage_inputs = 14; }
void few_state_iterations(TestContext& c) { c.counts.state_iterations = 40; }

TEST(StateTests, ReferencePlugInPassesTheUnusualStates) {
    const Judged garbage =
        run_and_judge("QuarnelGain", "", "state.garbage", run_state_garbage, 1, few_garbage_inputs);
    EXPECT_EQ(garbage.j.code, "ok") << garbage.j.message;
    ASSERT_EQ(garbage.m["inputs"].size(), 14u);
    EXPECT_EQ(garbage.m["inputs"][0]["kind"], "empty");
    EXPECT_EQ(garbage.m["inputs"][0]["bytes"], 0);
    EXPECT_EQ(garbage.m["state_bytes"], 24);
    EXPECT_EQ(garbage.m["controller_state_bytes"], 4);

    const Judged during = run_and_judge("QuarnelGain", "", "state.during-processing", run_state_during_processing, 1,
                                        few_state_iterations);
    EXPECT_EQ(during.j.code, "ok") << during.j.message;
    EXPECT_EQ(during.m["completed"], 40);

    // The preset file stays in the test folder for the outside reader.
    const Judged presets = run_and_judge("QuarnelGain", "", "state.programs-presets", run_state_programs_presets, 1,
                                         [](TestContext& c) {
                                             c.evidence_dir = std::string(QUARNEL_TEST_TMP_DIR) + "\\state-preset-evidence";
                                         });
    EXPECT_EQ(presets.j.code, "ok") << presets.j.message;
    EXPECT_TRUE(presets.m["programs"].is_null());  // no program-change parameter
    EXPECT_EQ(presets.m["preset"]["class_matches"], true);
    EXPECT_EQ(presets.m["preset"]["compared"], 2);
}

TEST(StateTests, UnusualStateFaultsEarnTheirVerdicts) {
    struct Case {
        std::string class_name;
        std::string test;
        RunFunction run;
        core::Verdict verdict;
        std::string code;
        std::string in_message;
    };
    const std::vector<Case> cases{
        {"NaNAfterRefusedState", "state.garbage", run_state_garbage, core::Verdict::fail, "non_finite_after_garbage",
         "2 番（"},
        {"RefusesActivationAfterGarbage", "state.garbage", run_state_garbage, core::Verdict::fail,
         "unusable_after_garbage", "1 番（空）"},
        {"UnguardedStateSwap", "state.during-processing", run_state_during_processing, core::Verdict::fail,
         "non_finite", "呼んでいる間に"},
        {"DeclinesProcessWhileLoading", "state.during-processing", run_state_during_processing, core::Verdict::warn,
         "process_declined_during_state", ""},
        {"ProgramNaN", "state.programs-presets", run_state_programs_presets, core::Verdict::fail, "program_non_finite",
         "を 5 個、順に切り替えて処理したら、出力に NaN・inf が 10 サンプル出た（最初は 3 個め）"},
        {"RoundedState", "state.programs-presets", run_state_programs_presets, core::Verdict::fail,
         "preset_not_restored", "「Gain」"},
    };
    for (const Case& c : cases) {
        const Judged r = run_and_judge("StateFaults", c.class_name, c.test, c.run, 1, [](TestContext& t) {
            few_garbage_inputs(t);
            few_state_iterations(t);
        });
        const std::string label = c.class_name + " " + c.test;
        EXPECT_EQ(r.j.verdict, c.verdict) << label << ": " << r.j.message;
        EXPECT_EQ(r.j.code, c.code) << label << ": " << r.j.message;
        EXPECT_NE(r.j.message.find(c.in_message), std::string::npos) << label << ": " << r.j.message;
    }
}

TEST(StateTests, GarbageKeepsOnlyTheWorstInputFile) {
    PluginSession session("StateFaults");
    for (const auto& c : session.classes)
        if (c.name == "NaNAfterRefusedState") session.context.class_id = c.cid;
    session.context.evidence_dir = std::string(QUARNEL_TEST_TMP_DIR) + "\\state-garbage-evidence";
    session.context.counts.garbage_inputs = 6;
    session.context.skip = {3};
    const TestOutput out = run_state_garbage(session.context);
    const auto m = json::parse(out.measurements);
    ASSERT_TRUE(m);
    EXPECT_EQ((*m)["skipped"], 1);
    ASSERT_EQ((*m)["inputs"].size(), 5u);
    EXPECT_EQ((*m)["inputs"][2]["index"], 4);  // 3 was skipped
    // Case 1 (empty) is refused too; every refused case gives the same NaN
    // count, so the first stays the worst and its input file is the one kept.
    const std::string kept = "state.garbage." + session.context.class_id + ".input-001.bin";
    EXPECT_NE(std::find(out.evidence.begin(), out.evidence.end(), kept), out.evidence.end());
    for (const std::string& name : out.evidence) EXPECT_EQ(name.find("input-00") == std::string::npos, name != kept) << name;
}

TEST(StateTests, SoundEvidenceKeepsTheWorstSection) {
    PluginSession session("StateFaults");
    for (const auto& c : session.classes)
        if (c.name == "HiddenSoundValue") session.context.class_id = c.cid;
    session.context.evidence_dir = std::string(QUARNEL_TEST_TMP_DIR) + "\\state-sound-evidence";
    const TestOutput out = run_state_roundtrip_sound(session.context);
    const auto m = json::parse(out.measurements);
    ASSERT_TRUE(m);
    // The section with the larger difference is the evidence.
    const Json& cases = (*m)["cases"];
    ASSERT_EQ(cases.size(), 2u);
    const bool sweep_worse = cases[1]["difference_cdb"].get<long>() > cases[0]["difference_cdb"].get<long>();
    EXPECT_EQ((*m)["evidence_case"], sweep_worse ? "sweep" : "pink");
    EXPECT_EQ(out.evidence.size(), 3u);  // input, output and reference
}

TEST(StateTests, MissingClassStillWritesEveryKey) {
    PluginSession session("QuarnelGain");
    session.context.class_id = "00000000000000000000000000000000";
    const TestOutput out = run_state_roundtrip_sound(session.context);
    const auto m = json::parse(out.measurements);
    ASSERT_TRUE(m);
    EXPECT_EQ((*m)["prepared"], false);
    EXPECT_EQ((*m)["cases"], Json::array());
    EXPECT_EQ((*m)["save"]["component_bytes"], 0);
    EXPECT_EQ((*m)["restored_values"]["compared"], 0);
    EXPECT_EQ((*m)["source_handler"], Json::object());
}

TEST(StateTests, WindowDifferenceCountsCommonChannelsAndSeesNaN) {
    BusSignals x{{Signal(100, 0.5f), Signal(100, 0.5f)}};
    BusSignals y{{Signal(100, 0.25f)}};
    std::uint64_t compared = 0;
    EXPECT_DOUBLE_EQ(max_window_difference(x, y, 10, 60, compared), 0.25);
    EXPECT_EQ(compared, 50u);
    compared = 0;
    EXPECT_DOUBLE_EQ(max_window_difference(x, y, 90, 200, compared), 0.25);  // cut to the run's length
    EXPECT_EQ(compared, 10u);
    y[0][0][95] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(std::isinf(max_window_difference(x, y, 90, 200, compared)));
    compared = 0;
    EXPECT_EQ(max_window_difference(x, BusSignals{}, 0, 100, compared), 0.0);
    EXPECT_EQ(compared, 0u);
}

}  // namespace
}  // namespace quarnel::suite

namespace quarnel::suite {
namespace {

void short_concurrency(TestContext& c) { c.counts.concurrent_ms = 300; }

TEST(AutomationTests, ReferencePlugInPassesAll) {
    struct Case {
        std::string test;
        RunFunction run;
    };
    const std::vector<Case> cases{{"auto.concurrent-changes", run_auto_concurrent_changes},
                                  {"auto.fast-sweep", run_auto_fast_sweep},
                                  {"auto.short-names", run_auto_short_names},
                                  {"auto.steps-and-units", run_auto_steps_and_units},
                                  {"auto.string-roundtrip", run_auto_string_roundtrip}};
    for (const Case& c : cases) {
        const Judged r = run_and_judge("QuarnelGain", "", c.test, c.run, 1, short_concurrency);
        EXPECT_EQ(r.j.code, "ok") << c.test << ": " << r.j.message;
    }
    // The gain is the one movable parameter: one group of one, one second at every sample.
    const Judged sweep = run_and_judge("QuarnelGain", "", "auto.fast-sweep", run_auto_fast_sweep);
    EXPECT_EQ(sweep.m["parameters_swept"], 1);
    ASSERT_EQ(sweep.m["groups"].size(), 1u);
    EXPECT_EQ(sweep.m["groups"][0]["first_non_finite"], -1);
    EXPECT_EQ(sweep.m["blocks"], 94);
}

TEST(AutomationTests, FaultClassesEarnTheirVerdicts) {
    struct Case {
        std::string class_name;
        std::string test;
        RunFunction run;
        core::Verdict verdict;
        std::string code;
        std::string in_message;
    };
    const std::vector<Case> cases{
        {"NaNWhileControllerCalled", "auto.concurrent-changes", run_auto_concurrent_changes, core::Verdict::fail,
         "non_finite", "出力に NaN・inf が出た（呼んでいる間に "},
        {"InverseAtZero", "auto.fast-sweep", run_auto_fast_sweep, core::Verdict::fail, "non_finite",
         "1〜3 個めを動かしたときに"},
        {"ShortNameClash", "auto.short-names", run_auto_short_names, core::Verdict::warn, "short_names_clash",
         "「Level」になるものが 2 個（「Level Left」「Level Right」）"},
        {"EmptyStepText", "auto.steps-and-units", run_auto_steps_and_units, core::Verdict::fail, "empty_step_text",
         "「Mode」の 3 段め（全 4 段）"},
        {"RepeatedStepText", "auto.steps-and-units", run_auto_steps_and_units, core::Verdict::warn,
         "duplicate_step_text", "「Mode」の 1 段めと 3 段めが、どちらも「A」"},
        {"TextOnePercentOff", "auto.string-roundtrip", run_auto_string_roundtrip, core::Verdict::fail,
         "string_roundtrip_differs", "「Gain」"},
        {"InconsistentPlain", "auto.string-roundtrip", run_auto_string_roundtrip, core::Verdict::fail,
         "plain_roundtrip_differs", ""},
        {"NoTextToValue", "auto.string-roundtrip", run_auto_string_roundtrip, core::Verdict::warn,
         "string_conversion_unsupported", "連続の値のパラメーター 3 個で"},
    };
    for (const Case& c : cases) {
        const Judged r = run_and_judge("AutomationFaults", c.class_name, c.test, c.run, 1, short_concurrency);
        const std::string label = c.class_name + " " + c.test;
        EXPECT_EQ(r.j.verdict, c.verdict) << label << ": " << r.j.message;
        EXPECT_EQ(r.j.code, c.code) << label << ": " << r.j.message;
        EXPECT_NE(r.j.message.find(c.in_message), std::string::npos) << label << ": " << r.j.message;
    }
}

}  // namespace
}  // namespace quarnel::suite

#include "suite/deep_tests.h"

namespace quarnel::suite {
namespace {

TEST(DeepTests, ReferencePlugInSweepsItsFactoryPresetsAndSurvivesReconfiguring) {
    const Judged sweep = run_and_judge("QuarnelGain", "", "deep.presets.sweep", run_deep_presets_sweep);
    EXPECT_EQ(sweep.j.code, "ok") << sweep.j.message;
    EXPECT_EQ(sweep.m["programs"], 0);
    EXPECT_EQ(sweep.m["files"], 3);
    ASSERT_EQ(sweep.m["items"].size(), 3u);
    EXPECT_EQ(sweep.m["items"][0]["name"], "Contents\\Resources\\Presets\\Loud.vstpreset");
    EXPECT_EQ(sweep.j.sheet_verdicts.size(), 5u);

    const Judged life = run_and_judge("QuarnelGain", "", "deep.lifecycle.reconfigure", run_deep_lifecycle_reconfigure);
    EXPECT_EQ(life.j.code, "ok") << life.j.message;
    EXPECT_EQ(life.m["completed"], 50);
    EXPECT_EQ(life.m["double_supported"], true);
}

TEST(DeepTests, FaultClassesEarnTheirVerdicts) {
    const Judged sweep = run_and_judge("PresetSweepFaults", "PresetSweep", "deep.presets.sweep", run_deep_presets_sweep);
    EXPECT_EQ(sweep.j.verdict, core::Verdict::fail) << sweep.j.message;
    EXPECT_EQ(sweep.j.code, "preset_non_finite");
    // nan, dc, four folders deep, capital letters; the other class's two and
    // the corrupt file are only counted; five folders deep is never found.
    EXPECT_EQ(sweep.m["total"], 7);
    EXPECT_EQ(sweep.m["files"], 4);
    EXPECT_EQ(sweep.m["other_class"], 3);
    std::map<std::string, std::string> sheets;
    for (const auto& s : sweep.j.sheet_verdicts) sheets[s.sheet_id] = std::string(core::verdict_name(s.verdict));
    EXPECT_EQ(sheets, (std::map<std::string, std::string>{
                          {"SAFE-01", "fail"}, {"SAFE-02", "pass"}, {"SAFE-07", "fail"}, {"SAFE-08", "warn"}, {"STATE-09", "pass"}}));

    struct Case {
        std::string class_name;
        core::Verdict verdict;
        std::string code;
        std::string in_message;
    };
    const std::vector<Case> cases{
        {"NaNAt192k", core::Verdict::fail, "non_finite_after_reconfigure", "192000 Hz）に "},
        {"Only48k", core::Verdict::pass, "ok", "。断られた設定（数えるだけ）: "},
        {"RefusesReactivation", core::Verdict::fail, "reconfigure_failed", "回めで続けられなくなった"},
        {"UnusableAfterRefusal", core::Verdict::fail, "unusable_after_refusal", ""},
    };
    for (const Case& c : cases) {
        const Judged r = run_and_judge("StateFaults", c.class_name, "deep.lifecycle.reconfigure", run_deep_lifecycle_reconfigure);
        EXPECT_EQ(r.j.verdict, c.verdict) << c.class_name << ": " << r.j.message;
        EXPECT_EQ(r.j.code, c.code) << c.class_name << ": " << r.j.message;
        EXPECT_NE(r.j.message.find(c.in_message), std::string::npos) << c.class_name << ": " << r.j.message;
    }
}

TEST(DeepTests, BundleRootAndPresetWalk) {
    EXPECT_EQ(find_bundle_root("C:\\P\\X.vst3\\Contents\\x86_64-win\\X.vst3"), "C:\\P\\X.vst3");
    EXPECT_EQ(find_bundle_root("C:/P/X.vst3/contents/x86_64-win/X.vst3"), "C:/P/X.vst3");
    EXPECT_EQ(find_bundle_root("C:\\P\\X.vst3"), "");
    // Links are never followed, ".vstpreset" alone and files above 64 MiB are not presets.
    const auto lister = [](std::string_view folder) -> std::optional<std::vector<platform::DirectoryEntry>> {
        using platform::PathKind;
        if (folder == "R")
            return std::vector<platform::DirectoryEntry>{{".vstpreset", PathKind::file, false, 10},
                                                         {"big.vstpreset", PathKind::file, false, 67108865},
                                                         {"link", PathKind::directory, true, 0},
                                                         {"linked.vstpreset", PathKind::file, true, 10},
                                                         {"ok.VstPreset", PathKind::file, false, 67108864},
                                                         {"sub", PathKind::directory, false, 0}};
        if (folder == "R\\sub") return std::vector<platform::DirectoryEntry>{{"x.vstpreset", PathKind::file, false, 1}};
        if (folder == "R\\link") return std::vector<platform::DirectoryEntry>{{"y.vstpreset", PathKind::file, false, 1}};
        return std::nullopt;
    };
    std::vector<std::string> found;
    collect_bundle_presets("R", 0, 10, found, lister);
    EXPECT_EQ(found, (std::vector<std::string>{"R\\ok.VstPreset", "R\\sub\\x.vstpreset"}));
    found.clear();
    collect_bundle_presets("R", 0, 1, found, lister);
    EXPECT_EQ(found.size(), 1u);
    found.clear();
    collect_bundle_presets("R", 5, 10, found, lister);
    EXPECT_TRUE(found.empty());
}

}  // namespace
}  // namespace quarnel::suite
