#pragma once
// The toolkit of the audio-correctness tests: a seeded choice of parameters,
// the bypass parameter, the two correctness signals, seeded irregular block
// lengths, renders through a freshly created instance, sample-by-sample and
// delay-aligned comparisons, and the impulse measure of a plug-in's delay.
// Other groups use pick_parameters and find_bypass_parameter too.
#include <cstdint>
#include <optional>
#include <vector>

#include "adapters/vst3/instance.h"
#include "core/json/json.h"
#include "suite/audio_cases.h"
#include "suite/renderer.h"
#include "suite/runner_test_context.h"
#include "suite/runner_test_report.h"

namespace quarnel::suite {

struct FreshRenderSettings {
    FreshRenderSettings();
    RenderSetup setup;
    std::vector<std::int32_t> blocks;
    // Moves up to four parameters in the second half of every render.
    bool automate_parameters = false;
    // When non-zero, every render goes on past `blocks` for the latency the
    // instance reports (at most this many samples), fed silence: a plug-in
    // that delays by its latency gives back the whole signal.
    std::uint64_t latency_cover_limit = 0;
};

struct OutputDifference {
    double max_difference = 0.0;
    std::uint64_t compared = 0;
    std::uint64_t different = 0;
};

struct ImpulseLatency {
    std::uint64_t latency = 0;
    bool too_long = false;
    std::int64_t measured = 0;
    std::int64_t peak_cdb = -20000;
    std::uint64_t strong_samples = 0;
};

// The longest reported latency that is still measured (ten seconds at 48 kHz).
inline constexpr std::uint64_t kLongestLatency = 480000;
// Where the impulse sits in the impulse signal.
inline constexpr std::uint64_t kImpulsePosition = 1000;

// A seeded choice of `count` parameters that keeps the list's order.
std::vector<adapters::vst3::ParameterInfo> pick_parameters(std::vector<adapters::vst3::ParameterInfo> parameters,
                                                           std::size_t count, std::uint64_t seed);
// The first writable parameter with the bypass flag.
std::optional<adapters::vst3::ParameterInfo> find_bypass_parameter(
    const std::vector<adapters::vst3::ParameterInfo>& parameters);

// "pink" (-18 dB, seeded) and "sweep" (20 Hz to 20 kHz at 48 kHz, -12 dB).
std::vector<NamedSignal> correctness_signal_set(std::uint64_t seed, std::size_t length);
// `groups` groups of blocks of 1 to 400 samples, each group 1024 samples long.
std::vector<std::int32_t> irregular_block_list(std::uint64_t groups, std::uint64_t seed);

// Renders every signal through one new instance (reactivated between
// signals); false after a failure recorded in the report. `latency`, when
// given, gets the latency the instance reported after its start.
bool render_with_fresh_instance(TestContext& context, TestReport& report, const FreshRenderSettings& settings,
                                const std::vector<NamedSignal>& signals, std::vector<BusSignals>& inputs,
                                std::vector<BusSignals>& outputs, std::uint64_t* automated = nullptr,
                                std::uint64_t* latency = nullptr);

OutputDifference output_difference(const BusSignals& reference, const BusSignals& outputs, std::uint64_t from,
                                   std::uint64_t to);
// The first output bus shifted by `offset` against the first reference bus
// (a mono reference serves every output channel).
OutputDifference aligned_difference(const BusSignals& reference, const BusSignals& outputs, std::uint64_t offset);

void engage_bypass(rig::Rig& rig, std::uint32_t parameter_id);
ImpulseLatency measure_impulse_latency(rig::Rig& rig, std::uint64_t latency, BusSignals& inputs);
json::Json impulse_latency_json(const ImpulseLatency& result);

}  // namespace quarnel::suite
