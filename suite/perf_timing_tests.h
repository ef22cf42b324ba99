#pragma once
// The timing pieces of the performance tests: the statistics objects the
// supervisor reads from a block-time histogram, one back-to-back timed run of
// a started renderer, and the main thread's wait that keeps window messages
// flowing.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/json/json.h"
#include "suite/renderer.h"
#include "suite/runner_test_context.h"
#include "suite/runner_test_report.h"

namespace quarnel::suite {

// Blocks of one timed case: just under two seconds at 48 kHz.
inline constexpr std::uint64_t kBlocksPerCase = 187;

// "calls", "mean_us", "p99_us", "max_us", "long_calls" ([band of 100 us, count]
// for calls of 1 ms and more).
void call_timing_json(json::Json& object, const ProcessTiming& timing);
// call_timing_json, then "period_us", "misses", "max_late_us", "pro_audio".
void realtime_timing_json(json::Json& object, const ProcessTiming& timing, const ConcurrentResult& result);
// At least kBlocksPerCase blocks of 512 samples processed back to back; the
// flush-to-zero mode is set for the run when given.
ProcessTiming time_case(rig::Rig& rig, const BusSignals& signals, std::optional<bool> flush,
                        const std::vector<ConcurrentOptions::Held>& held);
// Pink noise scaled into the denormal range.
Signal tiny_signal(std::uint64_t seed);
// Lets `ms` pass on the main thread: through the editor desk's message pump
// when the context has one, else by sleeping.
void wait_on_main_thread(TestContext& context, std::uint64_t ms);
// The base signal of the performance tests: one second of pink noise at -18 dB.
Signal performance_noise(std::uint64_t seed);
// The instance counts of sys.threads-per-instance: the powers of two below n,
// then n itself.
std::vector<std::uint64_t> instance_steps(std::uint64_t n);
// Asks the supervisor for a checkpoint; false when it was not confirmed.
bool request_checkpoint(TestContext& context, std::string_view name);

}  // namespace quarnel::suite
