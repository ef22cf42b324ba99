// Renderer overhead per block: the same blocks of the gain plug-in rendered
// through the Renderer (guarded buffers, sentinels, input and output checks)
// and through bare process calls on plain buffers, both on one audio thread.
// Prints, per block size, both costs and their difference; then the time of
// load.block-sizes on the same plug-in.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "suite/guarded_buffer/guarded_buffer.h"
#include "suite/renderer.h"
#include "suite/runner_test_report.h"
#include "suite/runner_test_table.h"
#include "suite/tests/inprocess.h"

using namespace quarnel;
using namespace quarnel::suite;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// ns per block through the renderer.
double renderer_ns(testing::PluginSession& s, std::int32_t block, std::size_t blocks) {
    auto instance = s.create();
    Renderer renderer(s.context, instance);
    RenderSetup setup;
    setup.max_block = std::max(block, 512);
    renderer.start(setup);
    const Signal input = sine_signal(static_cast<std::size_t>(block) * blocks, 48000.0, 1000.0, -12.0);
    const BusSignals inputs = main_bus_signal(renderer.input_buses(), input);
    const std::vector<std::int32_t> list(blocks, block);
    // Renders of about 64k samples each, as the tests make them: the hand-over
    // to the audio thread is paid once per render, not per block.
    const std::size_t per_render = 65536 / static_cast<std::size_t>(block);
    const Signal chunk(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(per_render * static_cast<std::size_t>(block)));
    const BusSignals chunk_inputs = main_bus_signal(renderer.input_buses(), chunk);
    const std::vector<std::int32_t> chunk_list(per_render, block);
    renderer.render(chunk_inputs, chunk_list, {});  // warm up
    const auto t = std::chrono::steady_clock::now();
    for (std::size_t done = 0; done < blocks; done += per_render) renderer.render(chunk_inputs, chunk_list, {});
    const double elapsed = seconds_since(t);
    (void)list;
    (void)inputs;
    renderer.deactivate();
    instance.destroy();
    return elapsed * 1e9 / static_cast<double>(blocks);
}

// ns per block of bare process calls with the same setup, on plain buffers
// or on guarded ones placed as the renderer places them.
double plugin_ns(testing::PluginSession& s, std::int32_t block, std::size_t blocks, bool guarded) {
    auto instance = s.create();
    adapters::vst3::ProcessingSetup setup;
    setup.max_block = std::max(block, 512);
    instance.setup_processing(setup);
    instance.set_active(true);
    instance.set_processing(true);
    const std::size_t n = static_cast<std::size_t>(block);
    std::vector<float> plain(6 * n, 0.1f);
    std::vector<std::unique_ptr<platform::GuardedBuffer>> buffers;
    float* channel[6];
    for (int c = 0; c < 6; ++c) {
        channel[c] = plain.data() + c * n;
        if (guarded) {
            std::string error;
            buffers.push_back(platform::make_guarded_buffer(n * 4, 0x7000000u + static_cast<std::uint32_t>(c), error));
            channel[c] = static_cast<float*>(buffers.back()->data(n * 4, 0));
            std::fill_n(channel[c], n, 0.1f);
        }
    }
    float* ins[2] = {channel[0], channel[1]};
    float* aux[2] = {channel[2], channel[3]};
    float* outs[2] = {channel[4], channel[5]};
    adapters::vst3::BusChannels in_buses[2] = {{2, ins, nullptr, 0}, {2, aux, nullptr, 3}};
    adapters::vst3::BusChannels out_buses[1] = {{2, outs, nullptr, 0}};
    double elapsed = 0;
    const std::function<void()> task = [&] {
        adapters::vst3::BlockRequest request;
        request.sample_count = block;
        request.input_buses = in_buses;
        request.input_bus_count = 2;
        request.output_buses = out_buses;
        request.output_bus_count = 1;
        for (int i = 0; i < 64; ++i) instance.process(*s.context.audio_observer, request);
        const auto t = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < blocks; ++i) {
            request.position_samples = static_cast<std::int64_t>(i * n);
            instance.process(*s.context.audio_observer, request);
        }
        elapsed = seconds_since(t);
    };
    s.executor.run(task);
    instance.set_processing(false);
    instance.set_active(false);
    instance.destroy();
    return elapsed * 1e9 / static_cast<double>(blocks);
}

}  // namespace

int main() {
    testing::PluginSession session("QuarnelGain");
    if (!session.loaded.ok) {
        std::printf("cannot load QuarnelGain: %s\n", session.loaded.message.c_str());
        return 1;
    }
    bool ok = true;
    for (const std::int32_t block : {32, 64, 512}) {
        const std::size_t blocks = block == 512 ? 4096 : 32768;
        // The machine is shared: the best of three rounds of each, alternating.
        double best_renderer = 1e30, best_plugin = 1e30, best_guarded = 1e30;
        for (int round = 0; round < 3; ++round) {
            best_renderer = std::min(best_renderer, renderer_ns(session, block, blocks));
            best_plugin = std::min(best_plugin, plugin_ns(session, block, blocks, false));
            best_guarded = std::min(best_guarded, plugin_ns(session, block, blocks, true));
        }
        // The renderer's own work is what it adds to the plug-in's calls on the
        // same guarded buffers; the plain-buffer figure shows what the buffer
        // placement itself costs the plug-in.
        const double overhead_us = (best_renderer - best_guarded) / 1000.0;
        std::printf("renderer: %3d samples, stereo 48 kHz: through the renderer %.2f us/block, plug-in alone "
                    "%.2f us/block on guarded buffers (%.2f on plain ones), renderer overhead %.2f us/block%s\n",
                    block, best_renderer / 1000.0, best_guarded / 1000.0, best_plugin / 1000.0, overhead_us,
                    block == 64 ? " (target < 2 us)" : "");
        if (block == 64 && overhead_us >= 2.0) ok = false;
    }
    double best = 1e30;
    for (int round = 0; round < 3; ++round) {
        const auto t = std::chrono::steady_clock::now();
        const TestOutput out = run_load_block_sizes(session.context);
        best = std::min(best, seconds_since(t));
        if (out.measurements.find("\"prepared\":true") == std::string::npos) {
            std::printf("load.block-sizes did not prepare: %s\n", out.measurements.c_str());
            return 1;
        }
    }
    std::printf("renderer: load.block-sizes on QuarnelGain %.3f s (target < 3 s; best of 3)\n", best);
    if (best >= 3.0) ok = false;
    return ok ? 0 : 2;
}
