// The state and automation tests' overhead on their own work, in process:
// (1) one state.garbage case and one deep.presets.sweep item on QuarnelGain
// beside a bare instance lifecycle (create, connect, activate, destroy) plus
// the plug-in's own process calls for the same samples; (2) auto.fast-sweep
// over 256 parameters (16 groups of 768,000 points) beside the same 16 s of
// audio rendered without points.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"
#include "suite/renderer.h"
#include "suite/signals.h"
#include "suite/runner_test_helpers.h"
#include "suite/runner_test_report.h"
#include "suite/runner_test_table.h"
#include "suite/tests/inprocess.h"

using namespace quarnel;
using namespace quarnel::suite;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Create, connect, set up, activate, `blocks` process calls of 512 samples on
// plain buffers, deactivate, destroy: what any host pays for one instance.
double bare_instance_seconds(testing::PluginSession& s, std::uint64_t blocks) {
    const auto t = std::chrono::steady_clock::now();
    auto instance = s.create();
    adapters::vst3::ProcessingSetup setup;
    setup.max_block = 512;
    setup.offline = false;
    instance.setup_processing(setup);
    instance.set_active(true);
    instance.set_processing(true);
    std::vector<float> plain(6 * 512, 0.1f);
    float* ins[2] = {plain.data(), plain.data() + 512};
    float* aux[2] = {plain.data() + 1024, plain.data() + 1536};
    float* outs[2] = {plain.data() + 2048, plain.data() + 2560};
    adapters::vst3::BusChannels in_buses[2] = {{2, ins, nullptr, 0}, {2, aux, nullptr, 3}};
    adapters::vst3::BusChannels out_buses[1] = {{2, outs, nullptr, 0}};
    const std::function<void()> task = [&] {
        adapters::vst3::BlockRequest request;
        request.sample_count = 512;
        request.input_buses = in_buses;
        request.input_bus_count = 2;
        request.output_buses = out_buses;
        request.output_bus_count = 1;
        for (std::uint64_t i = 0; i < blocks; ++i) {
            request.position_samples = static_cast<std::int64_t>(i * 512);
            instance.process(*s.context.audio_observer, request);
        }
    };
    s.executor.run(task);
    instance.set_processing(false);
    instance.set_active(false);
    instance.destroy();
    return seconds_since(t);
}

// Best of three of one run function, and the blocks it reported.
// `from_first_item` is the best time from the test's first item on (its
// step report) to its end: the items without what the test prepares once.
double best_run(testing::PluginSession& s, RunFunction run, std::uint64_t& blocks, double* from_first_item = nullptr) {
    double best = 1e30, items = 1e30;
    std::chrono::steady_clock::time_point first;
    bool seen = false;
    s.context.step = [&](std::uint64_t, std::uint64_t, std::string_view) {
        if (!seen) first = std::chrono::steady_clock::now();
        seen = true;
    };
    for (int round = 0; round < 3; ++round) {
        seen = false;
        const auto t = std::chrono::steady_clock::now();
        const TestOutput out = run(s.context);
        best = std::min(best, seconds_since(t));
        if (seen) items = std::min(items, seconds_since(first));
        const auto m = json::parse(out.measurements);
        blocks = m ? m->value("blocks", 0ull) : 0;
    }
    s.context.step = nullptr;
    if (from_first_item != nullptr) *from_first_item = items;
    return best;
}

// The target is judged on the whole test shared out over its items; the
// items alone are printed beside it.
int per_item(const char* what, testing::PluginSession& s, RunFunction run, std::uint64_t items, bool& ok) {
    std::uint64_t blocks = 0;
    double from_first_item = 0;
    const double test = best_run(s, run, blocks, &from_first_item) / static_cast<double>(items);
    const double item = from_first_item / static_cast<double>(items);
    double bare = 1e30;
    for (int round = 0; round < 3; ++round) bare = std::min(bare, bare_instance_seconds(s, blocks / items));
    const double ratio = test / bare;
    std::printf("state: %-30s %8.2f ms per item, a bare instance with the same %llu blocks %8.2f ms: %.2f x (target <= 1.3 x);"
                " the items alone %.2f ms: %.2f x\n",
                what, test * 1e3, static_cast<unsigned long long>(blocks / items), bare * 1e3, ratio, item * 1e3,
                item / bare);
    if (ratio > 1.3) ok = false;
    return 0;
}

}  // namespace

int main() {
    bool ok = true;
    {
        testing::PluginSession s("QuarnelGain");
        if (!s.loaded.ok) {
            std::printf("cannot load QuarnelGain: %s\n", s.loaded.message.c_str());
            return 1;
        }
        s.context.counts.garbage_inputs = 40;
        // One garbage case: its instance, its state call, 10 blocks. The
        // default-state instance is shared by all 40 and left in the average.
        per_item("state.garbage (per case)", s, run_state_garbage, 40, ok);
        per_item("deep.presets.sweep (per item)", s, run_deep_presets_sweep, 3, ok);
    }
    {
        testing::PluginSession s("AutomationFaults");
        for (const auto& c : s.classes)
            if (c.name == "ManyParameters") s.context.class_id = c.cid;
        std::uint64_t blocks = 0;
        const double sweep = best_run(s, run_auto_fast_sweep, blocks);
        // The same 16 s of audio through the same frame, without any points.
        double plain = 1e30;
        for (int round = 0; round < 3; ++round) {
            TestReport report(s.context, "bench");
            rig::Rig rig(s.context, report);
            RenderSetup setup(256);
            setup.event_points = 16 * 512 + 64;
            if (!rig.open() || !rig.start(setup)) return 1;
            const BusSignals inputs =
                main_bus_signal(rig.renderer()->input_buses(), sine_signal(48000, 48000.0, 1000.0, -12.0));
            const auto t = std::chrono::steady_clock::now();
            for (int g = 0; g < 16; ++g) rig.renderer()->render(inputs, block_list(48000, 512), {});
            plain = std::min(plain, seconds_since(t));
        }
        const double ratio = sweep / plain;
        std::printf("state: auto.fast-sweep, 256 parameters, %llu blocks: %.1f ms, the same 16 s without points %.1f ms: "
                    "%.2f x (target <= 3 x)\n",
                    static_cast<unsigned long long>(blocks), sweep * 1e3, plain * 1e3, ratio);
        if (ratio > 3.0) ok = false;
    }
    return ok ? 0 : 2;
}
