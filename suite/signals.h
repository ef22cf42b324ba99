#pragma once
// Test signals, the seeded random generator, level and difference measures,
// the decay-time measure, malformed state data and the float WAV encoder.
// Every function is deterministic: the same arguments give the same bits.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quarnel::suite {

using Signal = std::vector<float>;
using SignalView = std::span<const float>;

struct SplitMix64 {
    std::uint64_t state = 0;
    std::uint64_t next();
};

// lo + (draw mod (hi - lo + 1)); lo without drawing when lo >= hi.
std::uint64_t random_in_range(SplitMix64& generator, std::uint64_t lo, std::uint64_t hi);
// A double in [0, 1) from one draw.
double random_unit(SplitMix64& generator);

bool is_non_finite(float sample);

struct SampleScan {
    std::uint64_t non_finite = 0;
    float peak = 0.0f;  // the largest finite magnitude
};
// NaN and infinities and the largest finite magnitude of `n` samples, on
// whole vector registers: the measures every render and window needs.
SampleScan scan_samples(const float* samples, std::size_t n);
// The same while copying the samples bit for bit to `to` (not overlapping).
SampleScan copy_and_scan(float* to, const float* samples, std::size_t n);

Signal silence_signal(std::size_t count);
Signal impulse_signal(std::size_t count, std::size_t index, float value);
// 0 quiet NaN, 1 +inf, 2 -inf, 3 1e30, 4 -1e30, else 0.
Signal special_value_signal(std::size_t count, int kind);
// The latest few sines and sweeps asked for are kept: a repeated request is
// a copy of the same samples.
Signal sine_signal(std::size_t count, double sample_rate, double frequency, double level_db);
Signal log_sweep_signal(std::size_t count, double sample_rate, double start_frequency, double end_frequency,
                        double level_db);
// The same, computed anew.
Signal computed_sine_signal(std::size_t count, double sample_rate, double frequency, double level_db);
Signal computed_log_sweep_signal(std::size_t count, double sample_rate, double start_frequency,
                                 double end_frequency, double level_db);
Signal multitone_signal(std::size_t count, double sample_rate, double centre_frequency, double octaves,
                        std::uint32_t tones, double level_db);
// The same into existing storage of `count` samples.
void multitone_signal(std::span<float> out, double sample_rate, double centre_frequency, double octaves,
                      std::uint32_t tones, double level_db);
Signal pink_noise_signal(std::size_t count, double level_db, std::uint64_t seed);

// 32-bit float WAV file bytes; empty when it cannot be written.
std::vector<std::uint8_t> float_wav_file(const std::vector<Signal>& channels, std::uint32_t sample_rate);

struct NonFiniteSummary {
    std::uint64_t count = 0;
    std::uint64_t first_index = 0;
};

struct DecayTime {
    bool found = false;
    double samples = 0.0;
    std::int32_t range_db = 0;
};

struct PeakProfile {
    bool found = false;
    std::uint64_t peak_index = 0;
    double peak = 0.0;
    std::uint64_t near_peak_count = 0;
    std::uint64_t active_end = 0;
    double after_peak = 0.0;
    std::uint64_t after_peak_end = 0;
};

double to_db(double x);
double peak_value(SignalView signal);
double rms_value(SignalView signal);
double mean_value(SignalView signal);
NonFiniteSummary find_non_finite(SignalView signal);
std::uint64_t count_different_samples(SignalView a, SignalView b);
double max_difference(SignalView a, SignalView b, std::size_t offset, std::uint64_t* compared = nullptr);
std::uint64_t last_sample_above(SignalView signal, double threshold);
PeakProfile peak_and_position(SignalView signal);
DecayTime decay_time(SignalView signal, std::size_t start);
DecayTime band_decay_time(SignalView signal, std::size_t start, double sample_rate, double frequency);

struct GarbageState {
    std::string kind;  // "empty", "truncated", "bitflip", "length", "random"
    std::vector<std::uint8_t> bytes;
};

GarbageState make_garbage_state(const std::vector<std::uint8_t>& reference, std::uint64_t case_number,
                                std::uint64_t seed);
GarbageState random_garbage(SplitMix64& generator, std::uint64_t length);

// How far from the end the length cases look for a trailing length.
inline constexpr std::uint64_t kTrailingLengthSpan = 64;
// The positions, in order, of the little-endian fields of `width` bytes
// within the last kTrailingLengthSpan bytes whose value is no larger than
// the whole: what a reader could take for the length of a block before it.
std::vector<std::uint64_t> trailing_length_fields(const std::vector<std::uint8_t>& bytes, std::uint64_t width);

}  // namespace quarnel::suite
