#pragma once
// The vocabulary the runner's audio tests share beyond the frame: the sample
// rate a safety test runs at, the five standard test signals, window
// measures over rendered output (also gathered piece by piece over a long
// render), the parameters a test may move and the named parameter sets of
// the output-safety tests, and the driver that runs a safety test once or at
// the six rates of the deep preset.
#include <cstdint>
#include <limits>
#include <functional>
#include <string>
#include <vector>

#include "adapters/vst3/instance.h"
#include "suite/renderer.h"
#include "suite/signals.h"
#include "suite/runner_test_context.h"
#include "suite/runner_test_report.h"

namespace quarnel::suite {

// One sample rate of a safety test.
struct RateCase {
    double sample_rate = 48000.0;
    std::uint64_t second_samples = 48000;  // samples in one second at the rate
    std::uint64_t random_sets = 0;         // random parameter sets of the output-safety tests
    std::string label;                     // empty at one rate, else "r" + second_samples
};

// Writes the case's rate over the report's "sample_rate" (kept first) and
// makes its label the evidence label; nothing for an unlabelled case.
void apply_rate_case(const RateCase& rate, TestReport& report);

struct NamedSignal {
    std::string name;
    Signal samples;
};

// "sine", "pink", "silence", "impulse", "sweep", one second each; the first
// `count` of them for a test that plays only those.
std::vector<NamedSignal> test_signal_set(std::uint64_t seed, const RateCase& rate, std::size_t count = 5);

// Measures of one window [from, to) of every channel of every bus, gathered
// from one render or from the consecutive pieces of a long one.
class WindowMeter {
public:
    // Without `sums`, the meter counts only the peak and the non-finite
    // samples; dc_offset and rms then read 0.
    WindowMeter(std::uint64_t from, std::uint64_t to, bool sums = true) : from_(from), to_(to), sums_(sums) {}
    // Levels (peak, mean, RMS) only of the buses marked true; the others
    // still count their non-finite samples. Every bus counts without it.
    void levels_of(std::vector<bool> buses) { level_buses_ = std::move(buses); }
    // `outputs` hold the samples from position `start` on.
    void add(const BusSignals& outputs, std::uint64_t start = 0);

    double dc_offset() const;  // the largest absolute channel mean
    double peak() const;       // the largest finite magnitude
    double rms() const;        // the largest channel RMS
    // Each channel's RMS, every bus's channels in order (0 for a channel
    // whose level is not measured).
    std::vector<double> channel_rms() const;
    // The largest distance between a channel's lowest and highest finite
    // sample: near 0 for a channel that holds one value, however loud.
    double spread() const;
    std::uint64_t non_finite() const { return non_finite_; }
    // The smallest index of a non-finite sample from the window's start, or -1.
    std::int64_t first_non_finite() const { return first_; }

private:
    struct Channel {
        double sum = 0.0;
        double squares = 0.0;
        std::uint64_t count = 0;
        float lowest = std::numeric_limits<float>::infinity();
        float highest = -std::numeric_limits<float>::infinity();
    };
    std::uint64_t from_, to_;
    bool sums_;
    std::vector<bool> level_buses_;
    std::vector<Channel> channels_;
    double peak_ = 0.0;
    std::uint64_t non_finite_ = 0;
    std::int64_t first_ = -1;
};

// The input of samples [start, start + count) of one long render.
using InputPiece = std::function<Signal(std::uint64_t start, std::size_t count)>;

// The last kEvidenceTailSamples of every channel of the first bus of a
// sequence of pieces.
class TailKeeper {
public:
    void add(const BusSignals& piece);
    // One bus holding the kept tails.
    BusSignals bus() const;

private:
    std::vector<Signal> channels_;
};

struct LongRender {
    TailKeeper inputs;
    TailKeeper outputs;
};

// Renders `total` samples in blocks of 512 (the last one shorter), piece by
// piece, feeding every input channel of every bus the piece's input; the
// window measures gather in `meter`. A wait of a minute at 192 kHz on many
// channels stays small this way.
LongRender render_long(Renderer& renderer, std::uint64_t total, const InputPiece& input, WindowMeter& meter);
// The same, going on with the tails `kept` holds: a render that continues
// an earlier one keeps the last of both as one recording.
void render_long(Renderer& renderer, std::uint64_t total, const InputPiece& input, WindowMeter& meter, LongRender& kept);
// Samples [start, start + count) of `signal` followed by zeros.
Signal signal_then_silence(const Signal& signal, std::uint64_t start, std::size_t count);

double max_dc_offset(const BusSignals& outputs, std::uint64_t from, std::uint64_t to);
std::uint64_t count_non_finite(const BusSignals& outputs, std::uint64_t from, std::uint64_t to,
                               std::int64_t* first = nullptr);
double peak_level(const BusSignals& outputs, std::uint64_t from, std::uint64_t to,
                  const std::vector<bool>& level_buses = {});
// Per output bus, whether its level is an audio level: every bus but a
// control-voltage one, whose held values are control, not sound. The
// audio-level safety tests measure levels only where this is true.
std::vector<bool> audio_level_buses(const std::vector<adapters::vst3::BusInfo>& outputs);

// Parameters that can be automated and are neither read-only, the program
// change nor the bypass, and that the run's skip list does not name; the
// first 4096 of them.
std::vector<adapters::vst3::ParameterInfo> automatable_parameters(
    const TestContext& context, const std::vector<adapters::vst3::ParameterInfo>& parameters);

// Sets "min", "max" or a random set on the rig's instance and returns the
// same values as changes at the renderer's position; "default" changes
// nothing. The values depend only on the set, its index and the run seed.
std::vector<RenderEvent> apply_parameter_set(rig::Rig& rig, const std::vector<adapters::vst3::ParameterInfo>& parameters,
                                             std::string_view set, std::uint64_t set_index, std::uint64_t run_seed);
// The parameter's default, 0.5 without one, within 0..1.
double parameter_default_value(const adapters::vst3::ParameterInfo& parameter);

// 44100, 48000, 88200, 96000, 176400, 192000.
const std::vector<std::uint64_t>& deep_rates();
// The rate cases the run asks for: 48000 Hz alone, or the six deep rates.
std::vector<RateCase> rate_cases(const TestContext& context);

using RateCore = std::function<TestOutput(const RateCase&)>;
// One rate: the core's output unchanged. Deep preset: every rate, wrapped in
// {"sample_rate", "block", "seed", "rates": [{"sample_rate", "measurements"}]}.
TestOutput run_at_rates(TestContext& context, const RateCore& core);

}  // namespace quarnel::suite
