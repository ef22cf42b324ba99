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
// The late blocks of a paced run whose own call reached `line_pct` of the
// period.
std::uint64_t late_from_line(const ConcurrentResult& result, std::uint64_t line_pct);
// Whether the plug-in's late blocks of that kind lie so near what the
// stand-in's beside them explain that the run is measured again.
bool late_blocks_near_line(const ProcessTiming& paced, const ConcurrentResult& result, const PacedReference& reference,
                           std::uint64_t line_pct);
// Adds a further paced run of the same plug-in to the first: the members the
// real-time timing object is written from.
void add_paced_run(ConcurrentResult& into, const ConcurrentResult& more);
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
