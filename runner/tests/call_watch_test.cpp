// The call watch end to end inside one process: the runner's hooks, its audio
// thread and observer, the adapter and the test frame's renderer processing
// real test plug-ins.
#include <gtest/gtest.h>

#include "adapters/vst3/instance.h"
#include "adapters/vst3/module.h"
#include "core/platform/text.h"
#include "runner/audio_thread.h"
#include "runner/tests/test_supervisor.h"
#include "suite/renderer.h"
#include "suite/signals.h"
#include "suite/runner_test_report.h"

namespace qr = quarnel::runner;
namespace v = quarnel::adapters::vst3;
using quarnel::json::Json;

namespace {

Json watch(const std::string& name) {
    qr::install_call_hooks();
    qr::CallRecord main_record, audio_record;
    qr::AudioThread audio(main_record, audio_record);
    v::PluginModule module(v::quiet_observer());
    const std::string path = quarnel::runner::testing::plugin_path(name);
    const v::StepFailure loaded = module.load(path);
    EXPECT_TRUE(loaded.ok) << loaded.message;
    if (!loaded.ok) return Json();
    v::FactoryInfo info;
    std::vector<v::ScanClass> classes;
    EXPECT_TRUE(module.read_factory(info, classes).ok);
    v::StepFailure failure;
    v::PluginInstance instance = module.create_instance(0, failure);
    EXPECT_TRUE(instance) << failure.message;
    quarnel::suite::TestContext context;
    context.module = &module;
    context.classes = &classes;
    context.plugin_path = path;
    context.executor = &audio;
    context.audio_observer = &audio.observer();
    Json value;
    {
        quarnel::suite::Renderer renderer(context, instance);
        EXPECT_TRUE(renderer.start(quarnel::suite::RenderSetup{})) << renderer.step_text();
        EXPECT_TRUE(audio.arm_call_watch(quarnel::platform::to_wide(path), 1));
        const auto input = quarnel::suite::sine_signal(4096, 48000.0, 1000.0, -12.0);
        renderer.render(quarnel::suite::bus_signals(renderer.input_buses(), input), {512, 512, 512, 512, 512}, {});
        value = audio.collect_call_watch().value;
        renderer.deactivate();
    }
    instance.destroy();
    module.unload();
    return value;
}

}  // namespace

TEST(CallWatch, UnsafePluginHasEveryKindCounted) {
    const Json r = watch("QuarnelRealtimeUnsafe");
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(r["installed"], true);
    const Json& k = r["found"];
    // Block 1 is warm-up; blocks 2 to 5 count: per block one allocation and
    // one free, one lock, one wait, a file opened and written, one debug line.
    EXPECT_GE(k["allocation"]["count"].get<std::uint64_t>(), 8u) << k.dump();
    EXPECT_GE(k["lock"]["count"].get<std::uint64_t>(), 4u);
    EXPECT_GE(k["wait"]["count"].get<std::uint64_t>(), 4u);
    EXPECT_GE(k["file"]["count"].get<std::uint64_t>(), 8u);
    EXPECT_EQ(k["debug_output"]["count"], 4u);
    EXPECT_EQ(k["debug_output"]["warmup"], 1u);
    EXPECT_EQ(k["network"]["count"], 0u);
    EXPECT_EQ(k["debug_output"]["first_block"], 2u);
    // Attributed to the plug-in's own module, named from the module list,
    // with call sites inside it; the listed counts and the rest add up.
    const Json& top = k["allocation"]["modules"];
    ASSERT_FALSE(top.empty());
    EXPECT_EQ(top[0]["name"], "QuarnelRealtimeUnsafe.vst3");
    EXPECT_EQ(top[0]["kind"], "plugin");
    std::uint64_t listed = k["allocation"]["other_modules"].get<std::uint64_t>();
    for (const Json& m : top) listed += m["count"].get<std::uint64_t>();
    EXPECT_EQ(listed, k["allocation"]["count"].get<std::uint64_t>());
    ASSERT_FALSE(k["allocation"]["sites"].empty());
    EXPECT_EQ(k["allocation"]["sites"][0]["module"], "QuarnelRealtimeUnsafe.vst3");
    EXPECT_GE(r["wait"]["max_single_ns"].get<std::uint64_t>(), 500000u);
    const Json& t = r["wait_timeouts"];
    EXPECT_EQ(t["zero"].get<std::uint64_t>() + t["yield"].get<std::uint64_t>() + t["finite"].get<std::uint64_t>() +
                  t["infinite"].get<std::uint64_t>(),
              k["wait"]["count"].get<std::uint64_t>());
}

TEST(CallWatch, CleanPluginCountsZero) {
    const Json r = watch("QuarnelGain");
    ASSERT_TRUE(r.is_object());
    for (const char* kind : {"allocation", "lock", "wait", "file", "network", "debug_output"})
        EXPECT_EQ(r["found"][kind]["count"], 0u) << kind << " " << r["found"][kind].dump();
}
