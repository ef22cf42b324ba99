#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"
#include "suite/renderer.h"
#include "suite/runner_test_report.h"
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

Json timings(const TestOutput& out) {
    auto t = json::parse(out.timings);
    return t ? *t : Json::object();
}

TEST(LoadSpeed, TimesCreationOfEveryAudioClass) {
    PluginSession gain("QuarnelGain");
    ASSERT_TRUE(gain.loaded.ok);
    gain.context.load_us = 1234;
    const TestOutput out = run_load_speed(gain.context);
    const Json m = measurements(out);
    EXPECT_EQ(m["audio_classes"], 1);
    EXPECT_TRUE(m["failure"].is_null());
    const Json t = timings(out);
    EXPECT_EQ(t["load_us"], 1234);
    ASSERT_EQ(t["classes"].size(), 1u);
    EXPECT_EQ(t["classes"][0]["name"], "QuarnelGain");
    EXPECT_EQ(t["classes"][0]["cid"], gain.context.class_id);

    PluginSession slow("QuarnelSlowInit");
    const Json ts = timings(run_load_speed(slow.context));
    ASSERT_EQ(ts["classes"].size(), 1u);
    EXPECT_GE(ts["classes"][0]["create_us"].get<std::uint64_t>(), 250000u);

    gain.context.only_class = "00000000000000000000000000000000";
    const TestOutput none = run_load_speed(gain.context);
    EXPECT_EQ(measurements(none)["audio_classes"], 0);
    EXPECT_EQ(timings(none)["classes"].size(), 0u);
}

TEST(LoadLifecycle, ReloadsAndRereadsTheFactory) {
    PluginSession gain("QuarnelGain");
    gain.context.counts.lifecycle_repeats = 3;
    const Json m = measurements(run_load_lifecycle_repeat(gain.context));
    EXPECT_EQ(m["iterations"], 3);
    EXPECT_EQ(m["completed"], 3);
    EXPECT_EQ(m["audio_classes"], 1);
    EXPECT_TRUE(m["failure"].is_null());
    EXPECT_EQ(gain.classes.size(), 2u);  // reread after the last reload
    EXPECT_TRUE(gain.module.has_factory());

    gain.context.plugin_path = gain.path + ".missing";
    const Json f = measurements(run_load_lifecycle_repeat(gain.context));
    EXPECT_EQ(f["completed"], 0);
    ASSERT_TRUE(f["failure"].is_object());
    EXPECT_EQ(f["failure"]["class"], "");
    EXPECT_EQ(f["failure"]["step"], "LoadLibrary");
    EXPECT_EQ(f["failure"]["iteration"], 1);
    EXPECT_NE(f["failure"]["message"].get<std::string>().find("126"), std::string::npos);
}

TEST(LoadInstances, WellBehavedInstancesStayApart) {
    PluginSession gain("QuarnelGain");
    gain.context.counts.instances = 4;
    // Each instance's creation, its values and its check is a step of its
    // own, so a stop says which instance the test was at.
    std::vector<std::string> steps;
    gain.context.step = [&](std::uint64_t index, std::uint64_t total, std::string_view label) {
        steps.push_back(std::to_string(index) + "/" + std::to_string(total) + " " + std::string(label));
    };
    const Json m = measurements(run_load_instances_many(gain.context));
    const std::vector<std::string> expected = {"1/12 create-1", "2/12 create-2", "3/12 create-3", "4/12 create-4",
                                               "5/12 set-1",    "6/12 set-2",    "7/12 set-3",    "8/12 set-4",
                                               "9/12 check-1",  "10/12 check-2", "11/12 check-3", "12/12 check-4"};
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(m["requested"], 4);
    EXPECT_EQ(m["seed"], 1);
    ASSERT_EQ(m["classes"].size(), 1u);
    const Json& c = m["classes"][0];
    EXPECT_EQ(c["created"], 4);
    EXPECT_EQ(c["released"], 4);
    EXPECT_TRUE(c["failure"].is_null());
    const Json& iso = c["isolation"];
    ASSERT_TRUE(iso.is_object()) << m.dump();
    EXPECT_EQ(iso["checked"], true);
    EXPECT_EQ(iso["reason"], "");
    EXPECT_EQ(iso["instances"], 4);
    EXPECT_EQ(iso["parameters"], 2);  // gain and bypass
    EXPECT_EQ(iso["prepared"], true);
    EXPECT_EQ(iso["process_failures"], 0);
    EXPECT_EQ(iso["thread_violations"], 0);
    EXPECT_EQ(iso["states_unsaved"], 0);
    EXPECT_EQ(iso["mixed_total"], 0) << iso.dump();
}

TEST(LoadInstances, SharedParameterStorageIsFound) {
    PluginSession shared("QuarnelSharedParameters");
    ASSERT_TRUE(shared.loaded.ok);
    shared.context.counts.instances = 6;
    const Json m = measurements(run_load_instances_many(shared.context));
    const Json& iso = m["classes"][0]["isolation"];
    ASSERT_TRUE(iso.is_object()) << m.dump();
    EXPECT_EQ(iso["checked"], true);
    // Every instance but the last sees the values the later ones set:
    // 5 instances x 4 parameters on the controller side.
    EXPECT_GE(iso["mixed_total"].get<int>(), 20);
    ASSERT_EQ(iso["mixed"].size(), 16u);
    EXPECT_EQ(iso["mixed"][0]["instance"], 1);
    EXPECT_EQ(iso["mixed"][0]["where"], "controller");
    EXPECT_NE(iso["mixed"][0]["before_n9"], iso["mixed"][0]["after_n9"]);
    // What they see is what another instance was given: shared, not lagging.
    EXPECT_EQ(iso["mixed"][0]["kind"], "shared") << iso.dump();
    EXPECT_EQ(iso["mixed_lagging"], 0);
    EXPECT_GE(iso["mixed_shared"].get<int>(), 20);
}

TEST(LoadInstances, CreationThatFailsMidway) {
    PluginSession fails("QuarnelFailsFifth");
    ASSERT_TRUE(fails.loaded.ok);
    fails.context.counts.instances = 8;
    const Json m = measurements(run_load_instances_many(fails.context));
    ASSERT_EQ(m["classes"].size(), 1u);
    const Json& c = m["classes"][0];
    EXPECT_EQ(c["created"], 4);
    EXPECT_EQ(c["released"], 4);
    EXPECT_TRUE(c["isolation"].is_null());
    ASSERT_TRUE(c["failure"].is_object());
    EXPECT_EQ(c["failure"]["class"], "QuarnelFailsFifth");
    EXPECT_EQ(c["failure"]["step"], "IComponent::initialize");
    EXPECT_EQ(c["failure"]["result"], 1);
    EXPECT_EQ(c["failure"]["message"], "");
}

TEST(LoadBlockSizes, RendersEveryLengthAndIsReproducible) {
    PluginSession gain("QuarnelGain");
    const Json m = measurements(run_load_block_sizes(gain.context));
    EXPECT_EQ(m["sample_rate"], 48000);
    EXPECT_EQ(m["max_block"], 1024);
    EXPECT_EQ(m["prepared"], true);
    EXPECT_EQ(m["input_buses"], 2);
    EXPECT_EQ(m["output_buses"], 1);
    EXPECT_EQ(m["blocks"], 75);
    EXPECT_EQ(m["flush_blocks"], 3);
    EXPECT_EQ(m["unwritten_samples"], 0);
    EXPECT_EQ(m["input_modified_samples"], 0);
    EXPECT_EQ(m["process_failures"], 0);
    EXPECT_TRUE(m["first_failure"].is_null());
    EXPECT_EQ(m["thread_violations"], 0);
    EXPECT_EQ(m["denormals_are_zero"], true);
    // The random lengths follow the seed only.
    const Json again = measurements(run_load_block_sizes(gain.context));
    EXPECT_EQ(again["samples"], m["samples"]);
    gain.context.seed = 2;
    EXPECT_NE(measurements(run_load_block_sizes(gain.context))["samples"], m["samples"]);

    PluginSession unwritten("QuarnelUnwrittenOutput");
    const Json u = measurements(run_load_block_sizes(unwritten.context));
    EXPECT_EQ(u["unwritten_samples"], u["samples"]);
}

TEST(LoadBlockSizes, ClassThatIsNotAnAudioClass) {
    PluginSession gain("QuarnelGain");
    for (const auto& c : gain.classes) {
        if (c.category != "Audio Module Class") gain.context.class_id = c.cid;
    }
    const TestOutput out = run_load_block_sizes(gain.context);
    EXPECT_EQ(out.measurements,
              R"({"sample_rate":48000,"max_block":1024,"prepared":false,)"
              R"("failure":{"class":"","step":"クラスが見つからない","result":0,"message":""}})");
}

TEST(LoadBlockSizes, AudioThreadThatNeverRunsIsAFailure) {
    PluginSession gain("QuarnelGain");
    gain.executor.refuse = true;
    const Json m = measurements(run_load_block_sizes(gain.context));
    EXPECT_EQ(m["prepared"], false);
    EXPECT_EQ(m["failure"]["step"], std::string(kAudioThreadDidNotRun));
    EXPECT_FALSE(m.contains("blocks"));
}

TEST(LoadBusArrangements, OffersMonoAndStereo) {
    PluginSession gain("QuarnelGain");
    const Json m = measurements(run_load_bus_arrangements(gain.context));
    EXPECT_EQ(m["prepared"], true);
    ASSERT_EQ(m["candidates"].size(), 4u);
    const Json& mono = m["candidates"][0];
    EXPECT_EQ(mono["inputs"], Json::parse(R"(["mono","stereo"])"));
    EXPECT_EQ(mono["outputs"], Json::parse(R"(["mono"])"));
    EXPECT_EQ(mono["accepted"], false);
    const Json& stereo = m["candidates"][3];
    EXPECT_EQ(stereo["inputs"], Json::parse(R"(["stereo","stereo"])"));
    EXPECT_EQ(stereo["accepted"], true);
    EXPECT_EQ(stereo["matches"], true);
    EXPECT_EQ(stereo["prepared"], true);
    EXPECT_EQ(stereo["unwritten_samples"], 0);
    EXPECT_EQ(m["thread_violations"], 0);

    PluginSession keeps("QuarnelKeepsStereo");
    const Json k = measurements(run_load_bus_arrangements(keeps.context));
    ASSERT_EQ(k["candidates"].size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(k["candidates"][i]["accepted"], true);
        EXPECT_EQ(k["candidates"][i]["matches"], false) << i;
    }
    EXPECT_EQ(k["candidates"][3]["matches"], true);

    PluginSession instrument("QuarnelSlowInit");
    const Json s = measurements(run_load_bus_arrangements(instrument.context));
    ASSERT_EQ(s["candidates"].size(), 2u);
    EXPECT_TRUE(s["candidates"][0]["inputs"].empty());
    EXPECT_EQ(s["candidates"][1]["outputs"], Json::parse(R"(["stereo"])"));
}

TEST(LoadUnicodeProfile, RoundsOnlyUnderThePseudoUser) {
    PluginSession gain("QuarnelGain");
    gain.context.user_profile_dir = "C:\\Users\\someone";
    const Json off = measurements(run_load_unicode_profile(gain.context));
    EXPECT_EQ(off["profile_active"], false);
    EXPECT_EQ(off["rounds"], 2);
    EXPECT_EQ(off["rounds_done"], 0);
    EXPECT_EQ(off["state_ok"], true);
    EXPECT_EQ(off["prepared"], true);
    EXPECT_EQ(off["blocks"], 0);

    gain.context.user_profile_dir = "Z:\\vm\\Users\\テスト ユーザー";
    const TestOutput out = run_load_unicode_profile(gain.context);
    const Json on = measurements(out);
    EXPECT_EQ(on["profile_active"], true);
    EXPECT_EQ(on["profile_has_space"], true);
    EXPECT_EQ(on["rounds_done"], 2);
    EXPECT_EQ(on["state_ok"], true);
    EXPECT_EQ(on["blocks"], 94);
    EXPECT_EQ(on["samples"], 48000);
    EXPECT_TRUE(on["evidence_case"].is_null());
    EXPECT_TRUE(out.evidence.empty());
    // The report's own keys come first.
    EXPECT_EQ(out.measurements.rfind(R"({"sample_rate":48000,"block":512,"seed":1,"profile_active":true)", 0), 0u);
}

TEST(DevGainRender, ComparesWithTheGainedSine) {
    PluginSession gain("QuarnelGain");
    const Json m = measurements(run_dev_gain_render(gain.context));
    EXPECT_EQ(m["prepared"], true);
    EXPECT_EQ(m["parameter_found"], true);
    EXPECT_EQ(m["step_sample"], 1500);
    EXPECT_EQ(m["compared"], 8192);
    // The reference plug-in follows the gain exactly: no difference at all.
    EXPECT_EQ(m["difference_cdb"], -20000);
    EXPECT_EQ(m["output_peak_cdb"], -1802);
    EXPECT_EQ(m["blocks"], 8);
    EXPECT_EQ(m["thread_violations"], 0);

    PluginSession plain("QuarnelKeepsStereo");
    const Json p = measurements(run_dev_gain_render(plain.context));
    EXPECT_EQ(p["prepared"], true);
    EXPECT_TRUE(p["failure"].is_null());
    EXPECT_EQ(p["parameter_found"], false);
    EXPECT_FALSE(p.contains("compared"));
}

}  // namespace
}  // namespace quarnel::suite
