// The audio-safety tests in process at 48 kHz on the gain plug-in: each run
// function's wall time beside the plug-in's own process calls for the same
// samples and blocks on plain buffers, in the same run. With an argument
// ("tail0" or "tail59"), instead one rate of safe.returns-to-silence at
// 192 kHz on a class reporting a tail of 0 or of 59 seconds, and the
// process's peak working set.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "suite/audio_cases.h"
#include "suite/safe_tests.h"
#include "suite/runner_test_table.h"
#include "suite/tests/inprocess.h"

using namespace quarnel;
using namespace quarnel::suite;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Seconds of bare process calls of the gain plug-in on plain stereo buffers:
// `blocks` blocks holding `samples` samples between them.
double process_seconds(testing::PluginSession& s, std::uint64_t blocks, std::uint64_t samples) {
    if (blocks == 0) return 0.0;
    auto instance = s.create();
    adapters::vst3::ProcessingSetup setup;
    setup.max_block = 512;
    instance.setup_processing(setup);
    instance.set_active(true);
    instance.set_processing(true);
    const std::int32_t block = static_cast<std::int32_t>(std::clamp<std::uint64_t>(samples / blocks, 1, 512));
    std::vector<float> plain(6 * 512, 0.1f);
    float* ins[2] = {plain.data(), plain.data() + 512};
    float* aux[2] = {plain.data() + 1024, plain.data() + 1536};
    float* outs[2] = {plain.data() + 2048, plain.data() + 2560};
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
        const auto t = std::chrono::steady_clock::now();
        for (std::uint64_t i = 0; i < blocks; ++i) {
            request.position_samples = static_cast<std::int64_t>(i * static_cast<std::uint64_t>(block));
            instance.process(*s.context.audio_observer, request);
        }
        elapsed = seconds_since(t);
    };
    s.executor.run(task);
    instance.set_processing(false);
    instance.set_active(false);
    instance.destroy();
    return elapsed;
}

std::uint64_t peak_working_set() {
    PROCESS_MEMORY_COUNTERS c{};
    c.cb = sizeof c;
    return GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c) ? c.PeakWorkingSetSize : 0;
}

int tail_case(const std::string& which) {
    testing::PluginSession s("QuarnelSafetyFaults");
    const std::string name = which == "tail59" ? "RingsTail59s" : "RingsTail0";
    for (const auto& c : s.classes)
        if (c.name == name) s.context.class_id = c.cid;
    const std::uint64_t before = peak_working_set();
    const auto t = std::chrono::steady_clock::now();
    const TestOutput out = check_returns_to_silence(s.context, RateCase{192000.0, 192000, 0, "r192000"});
    const double took = seconds_since(t);
    const auto m = json::parse(out.measurements);
    const std::uint64_t wait = m ? m->value("wait_samples", 0ull) : 0;
    std::printf("safety: returns-to-silence at 192 kHz, %s: wait %llu samples, %.2f s, peak working set %.1f MB "
                "(%.1f MB before the test)\n",
                name.c_str(), static_cast<unsigned long long>(wait), took, peak_working_set() / 1048576.0,
                before / 1048576.0);
    return m ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) return tail_case(argv[1]);
    testing::PluginSession session("QuarnelGain");
    if (!session.loaded.ok) {
        std::printf("cannot load QuarnelGain: %s\n", session.loaded.message.c_str());
        return 1;
    }
    struct Test {
        const char* id;
        RunFunction run;
    } tests[] = {
        {"safe.nan-inf.signals", run_safe_nan_inf_signals},
        {"safe.runaway-gain", run_safe_runaway_gain},
        {"safe.returns-to-silence", run_safe_returns_to_silence},
        {"safe.first-block", run_safe_first_block},
        {"safe.switching-transients", run_safe_switching_transients},
        {"safe.recovers-from-bad-input", run_safe_recovers_from_bad_input},
        {"safe.dc-offset", run_safe_dc_offset},
        {"safe.silence-in", run_safe_silence_in},
        {"safe.sidechain-missing", run_safe_sidechain_missing},
    };
    bool ok = true;
    for (const Test& test : tests) {
        // The machine is shared: the best of three rounds of each.
        double best_test = 1e30, best_plugin = 1e30;
        std::uint64_t blocks = 0, samples = 0;
        for (int round = 0; round < 3; ++round) {
            const auto t = std::chrono::steady_clock::now();
            const TestOutput out = test.run(session.context);
            best_test = std::min(best_test, seconds_since(t));
            const auto m = json::parse(out.measurements);
            blocks = m ? m->value("blocks", 0ull) : 0;
            samples = m ? m->value("samples", 0ull) : 0;
            best_plugin = std::min(best_plugin, process_seconds(session, blocks, samples));
        }
        const double ratio = best_plugin > 0 ? best_test / best_plugin : 0.0;
        std::printf("safety: %-30s %8.5f s, the plug-in's own process calls %8.5f s (%llu blocks, %llu samples): "
                    "%.1f x (target <= 5 x, < 1 s)\n",
                    test.id, best_test, best_plugin, static_cast<unsigned long long>(blocks),
                    static_cast<unsigned long long>(samples), ratio);
        if (best_test >= 1.0 || ratio > 5.0) ok = false;
    }
    return ok ? 0 : 2;
}
