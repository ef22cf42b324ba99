// deep.random-calls' overhead on the plug-in's own work, in process: the
// test on QuarnelGain (4 x 500 calls, seed 42) beside what any host pays for
// the same: per sequence one bare instance lifecycle (create, set up,
// activate, process, deactivate, destroy) with the same process calls of the
// same block sizes on plain buffers.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "core/suite_driver/random_calls.h"
#include "suite/runner_test_table.h"
#include "suite/tests/inprocess.h"

using namespace quarnel;
using namespace quarnel::suite;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The block sizes of every process call of one sequence (0 for a flush).
std::vector<std::int32_t> process_calls(std::uint64_t seed, std::uint64_t sequence, const core::RandomCallCaps& caps) {
    std::vector<std::int32_t> calls;
    for (const core::RandomCallStep& s : core::generate_random_call_sequence(seed, sequence, 500, caps)) {
        if (s.kind == core::RandomCallStepKind::process)
            calls.insert(calls.end(), s.blocks, static_cast<std::int32_t>(s.block_samples));
        if (s.kind == core::RandomCallStepKind::flush) calls.push_back(0);
    }
    return calls;
}

double bare_sequence_seconds(testing::PluginSession& s, const std::vector<std::int32_t>& calls) {
    const auto t = std::chrono::steady_clock::now();
    auto instance = s.create();
    adapters::vst3::ProcessingSetup setup;
    setup.max_block = 4096;
    setup.offline = false;
    instance.setup_processing(setup);
    instance.set_active(true);
    instance.set_processing(true);
    std::vector<float> plain(6 * 4096, 0.1f);
    float* ins[2] = {plain.data(), plain.data() + 4096};
    float* aux[2] = {plain.data() + 2 * 4096, plain.data() + 3 * 4096};
    float* outs[2] = {plain.data() + 4 * 4096, plain.data() + 5 * 4096};
    adapters::vst3::BusChannels in_buses[2] = {{2, ins, nullptr, 0}, {2, aux, nullptr, 3}};
    adapters::vst3::BusChannels out_buses[1] = {{2, outs, nullptr, 0}};
    const std::function<void()> task = [&] {
        adapters::vst3::BlockRequest request;
        request.input_buses = in_buses;
        request.input_bus_count = 2;
        request.output_buses = out_buses;
        request.output_bus_count = 1;
        std::int64_t position = 0;
        for (std::int32_t n : calls) {
            request.sample_count = n;
            request.position_samples = position;
            instance.process(*s.context.audio_observer, request);
            position += n;
        }
    };
    s.executor.run(task);
    instance.set_processing(false);
    instance.set_active(false);
    instance.destroy();
    return seconds_since(t);
}

}  // namespace

int main() {
    testing::PluginSession s("QuarnelGain");
    if (!s.loaded.ok) {
        std::printf("cannot load QuarnelGain: %s\n", s.loaded.message.c_str());
        return 1;
    }
    s.context.seed = 42;
    s.context.counts.random_call_sequences = 4;
    s.context.counts.random_call_length = 500;
    double test = 1e30, bare = 1e30;
    core::RandomCallCaps caps;
    for (int round = 0; round < 3; ++round) {
        const auto t = std::chrono::steady_clock::now();
        const TestOutput out = run_deep_random_calls(s.context);
        test = std::min(test, seconds_since(t));
        if (auto m = json::parse(out.measurements)) {
            const json::Json& c = (*m)["caps"];
            caps = core::RandomCallCaps{c.value("editor", false), c.value("bypass", false),
                                        c.value("program_steps", 0u), c.value("movable", 0u)};
        }
    }
    std::uint64_t calls = 0;
    for (int round = 0; round < 3; ++round) {
        double total = 0.0;
        for (std::uint64_t k = 1; k <= 4; ++k) {
            const auto list = process_calls(42, k, caps);
            calls += round == 0 ? list.size() : 0;
            total += bare_sequence_seconds(s, list);
        }
        bare = std::min(bare, total);
    }
    const double ratio = test / bare;
    std::printf("random_calls: deep.random-calls 4 x 500 on QuarnelGain %.3f s, the same %llu process calls with one "
                "bare instance per sequence %.3f s: %.2f x (target <= 1.5 x)\n",
                test, static_cast<unsigned long long>(calls), bare, ratio);
    return ratio <= 1.5 ? 0 : 2;
}
