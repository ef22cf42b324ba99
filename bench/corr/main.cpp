// The correctness tests in process on QuarnelGain: each run function's wall
// time (best of five, the machine may be shared) beside the plug-in's own process calls for the same
// number of blocks and samples on plain buffers, on the same audio thread.
// The plug-in's blocks are the test's total samples spread evenly over its
// number of process calls.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "suite/runner_test_table.h"
#include "suite/tests/inprocess.h"

using namespace quarnel;
using namespace quarnel::suite;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Seconds of bare process calls: `blocks` calls that together process `samples`.
double plugin_seconds(testing::PluginSession& s, std::uint64_t blocks, std::uint64_t samples, double rate) {
    if (blocks == 0) return 0.0;
    auto instance = s.create();
    adapters::vst3::ProcessingSetup setup;
    const std::uint64_t longest = (samples + blocks - 1) / blocks;
    setup.max_block = static_cast<std::int32_t>(std::max<std::uint64_t>(longest, 1));
    setup.sample_rate = rate;
    instance.setup_processing(setup);
    instance.set_active(true);
    instance.set_processing(true);
    const std::size_t n = static_cast<std::size_t>(setup.max_block);
    std::vector<float> plain(6 * n, 0.1f);
    float* ins[2] = {plain.data(), plain.data() + n};
    float* aux[2] = {plain.data() + 2 * n, plain.data() + 3 * n};
    float* outs[2] = {plain.data() + 4 * n, plain.data() + 5 * n};
    adapters::vst3::BusChannels in_buses[2] = {{2, ins, nullptr, 0}, {2, aux, nullptr, 3}};
    adapters::vst3::BusChannels out_buses[1] = {{2, outs, nullptr, 0}};
    double elapsed = 0;
    const std::function<void()> task = [&] {
        adapters::vst3::BlockRequest request;
        request.input_buses = in_buses;
        request.input_bus_count = 2;
        request.output_buses = out_buses;
        request.output_bus_count = 1;
        const auto t = std::chrono::steady_clock::now();
        std::uint64_t done = 0;
        for (std::uint64_t i = 0; i < blocks; ++i) {
            const std::uint64_t next = samples * (i + 1) / blocks;
            request.sample_count = static_cast<std::int32_t>(next - done);
            request.position_samples = static_cast<std::int64_t>(done);
            instance.process(*s.context.audio_observer, request);
            done = next;
        }
        elapsed = seconds_since(t);
    };
    s.executor.run(task);
    instance.set_processing(false);
    instance.set_active(false);
    instance.destroy();
    return elapsed;
}

struct Timed {
    double test = 1e30;
    double plugin = 1e30;
};

Timed time_test(testing::PluginSession& s, RunFunction run) {
    Timed best;
    for (int round = 0; round < 5; ++round) {
        const auto t = std::chrono::steady_clock::now();
        const TestOutput out = run(s.context);
        best.test = std::min(best.test, seconds_since(t));
        const auto m = json::parse(out.measurements);
        const std::uint64_t blocks = m ? m->value("blocks", std::uint64_t{0}) : 0;
        const std::uint64_t samples = m ? m->value("samples", std::uint64_t{0}) : 0;
        best.plugin = std::min(best.plugin, plugin_seconds(s, blocks, samples, 48000.0));
    }
    return best;
}

}  // namespace

int main() {
    testing::PluginSession session("QuarnelGain");
    if (!session.loaded.ok) {
        std::printf("cannot load QuarnelGain: %s\n", session.loaded.message.c_str());
        return 1;
    }
    struct Entry {
        const char* id;
        RunFunction run;
    };
    const Entry eight[] = {
        {"corr.bypass-null", run_corr_bypass_null},
        {"corr.latency-reported", run_corr_latency_reported},
        {"corr.latency-change-notified", run_corr_latency_change_notified},
        {"corr.block-size-independent", run_corr_block_size_independent},
        {"corr.deterministic", run_corr_deterministic},
        {"corr.left-right", run_corr_left_right},
        {"corr.tail-reported", run_corr_tail_reported},
        {"corr.double-precision", run_corr_double_precision},
    };
    double tests = 0, plugin = 0;
    for (const Entry& e : eight) {
        const Timed t = time_test(session, e.run);
        std::printf("corr: %-30s %8.1f ms, the plug-in alone %7.1f ms (%.1fx)\n", e.id, t.test * 1000, t.plugin * 1000,
                    t.plugin > 0 ? t.test / t.plugin : 0.0);
        tests += t.test;
        plugin += t.plugin;
    }
    const double ratio = plugin > 0 ? tests / plugin : 0.0;
    std::printf("corr: the eight together %.1f ms, the plug-in alone %.1f ms: %.1fx (target at most 10x)\n",
                tests * 1000, plugin * 1000, ratio);
    double rates = 1e30;
    for (int round = 0; round < 3; ++round) {
        const auto t = std::chrono::steady_clock::now();
        run_corr_sample_rates(session.context);
        rates = std::min(rates, seconds_since(t));
    }
    std::printf("corr: corr.sample-rates %.3f s (target under 0.5 s; best of 3)\n", rates);
    return ratio <= 10.0 && rates < 0.5 ? 0 : 2;
}
