#include "suite/signals.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <limits>
#include <list>
#include <mutex>
#include <numbers>

namespace quarnel::suite {
namespace {

double amplitude_of(double level_db) { return std::pow(10.0, level_db / 20.0); }

float float_from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

void put_u16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put_u16(out, v & 0xFFFF);
    put_u16(out, v >> 16);
}

void put_tag(std::vector<std::uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// The sines and sweeps the tests ask for again and again (almost every test
// plays the same 1 kHz sine): computing them costs a std::sin per sample,
// several times the plug-in's own processing of the same samples, so the
// latest few are kept and handed out as copies of the same bits.
class SignalMemory {
public:
    struct Key {
        int kind = 0;
        std::size_t count = 0;
        double a = 0.0, b = 0.0, c = 0.0, d = 0.0;
        bool operator==(const Key& o) const {
            return kind == o.kind && count == o.count && same(a, o.a) && same(b, o.b) && same(c, o.c) &&
                   same(d, o.d);
        }
        static bool same(double x, double y) { return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y); }
    };

    template <class Make>
    Signal get(const Key& key, Make make) {
        {
            std::lock_guard lock(mutex_);
            for (auto it = kept_.begin(); it != kept_.end(); ++it) {
                if (!(it->first == key)) continue;
                kept_.splice(kept_.begin(), kept_, it);
                return kept_.front().second;
            }
        }
        Signal made = make();
        const std::size_t bytes = made.size() * sizeof(float);
        if (bytes > kMaxBytes) return made;
        std::lock_guard lock(mutex_);
        kept_.emplace_front(key, made);
        bytes_ += bytes;
        while (kept_.size() > kMaxEntries || bytes_ > kMaxBytes) {
            bytes_ -= kept_.back().second.size() * sizeof(float);
            kept_.pop_back();
        }
        return made;
    }

private:
    static constexpr std::size_t kMaxEntries = 8;
    static constexpr std::size_t kMaxBytes = 16u << 20;
    std::mutex mutex_;
    std::list<std::pair<Key, Signal>> kept_;
    std::size_t bytes_ = 0;
};

SignalMemory& signal_memory() {
    static SignalMemory memory;
    return memory;
}

}  // namespace

std::uint64_t SplitMix64::next() {
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::uint64_t random_in_range(SplitMix64& generator, std::uint64_t lo, std::uint64_t hi) {
    if (lo >= hi) return lo;
    const std::uint64_t draw = generator.next();
    const std::uint64_t span = hi - lo + 1;
    if (span == 0) return lo + draw;
    return lo + draw % span;
}

double random_unit(SplitMix64& generator) {
    return static_cast<double>(generator.next() >> 11) * (1.0 / 9007199254740992.0);
}

bool is_non_finite(float sample) {
    return (std::bit_cast<std::uint32_t>(sample) & 0x7F800000u) == 0x7F800000u;
}

namespace {

// One pass over the samples; with `to`, each is also stored there on the way.
template <bool Copy>
SampleScan scan_pass(const float* samples, float* to, std::size_t n) {
    // On the bits: a magnitude of at least 0x7F800000 is NaN or infinity, and
    // the bits of finite magnitudes order as their values.
    SampleScan scan;
    std::uint32_t peak = 0;
    std::size_t i = 0;
    const __m128i magnitude_mask = _mm_set1_epi32(0x7FFFFFFF);
    const __m128i largest_finite = _mm_set1_epi32(0x7F7FFFFF);
    while (n - i >= 4) {
        // Lane counts stay far below 2^31 within one stretch.
        const std::size_t stretch_end = i + std::min<std::size_t>((n - i) & ~std::size_t{3}, std::size_t{1} << 28);
        __m128i count = _mm_setzero_si128(), top = _mm_setzero_si128();
        for (; i < stretch_end; i += 4) {
            const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i));
            if constexpr (Copy) _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), bits);
            const __m128i a = _mm_and_si128(bits, magnitude_mask);
            const __m128i bad = _mm_cmpgt_epi32(a, largest_finite);
            count = _mm_sub_epi32(count, bad);
            const __m128i finite = _mm_andnot_si128(bad, a);
            const __m128i above = _mm_cmpgt_epi32(finite, top);
            top = _mm_or_si128(_mm_and_si128(above, finite), _mm_andnot_si128(above, top));
        }
        alignas(16) std::uint32_t c[4], t[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(c), count);
        _mm_store_si128(reinterpret_cast<__m128i*>(t), top);
        for (int k = 0; k < 4; ++k) {
            scan.non_finite += c[k];
            peak = std::max(peak, t[k]);
        }
    }
    for (; i < n; ++i) {
        if constexpr (Copy) to[i] = samples[i];
        const std::uint32_t a = std::bit_cast<std::uint32_t>(samples[i]) & 0x7FFFFFFFu;
        if (a >= 0x7F800000u) ++scan.non_finite;
        else peak = std::max(peak, a);
    }
    scan.peak = std::bit_cast<float>(peak);
    return scan;
}

}  // namespace

SampleScan scan_samples(const float* samples, std::size_t n) { return scan_pass<false>(samples, nullptr, n); }

SampleScan copy_and_scan(float* to, const float* samples, std::size_t n) { return scan_pass<true>(samples, to, n); }

Signal silence_signal(std::size_t count) { return Signal(count, 0.0f); }

Signal impulse_signal(std::size_t count, std::size_t index, float value) {
    Signal s(count, 0.0f);
    if (index < count) s[index] = value;
    return s;
}

Signal special_value_signal(std::size_t count, int kind) {
    float v = 0.0f;
    switch (kind) {
        case 0: v = float_from_bits(0x7FC00000u); break;
        case 1: v = std::numeric_limits<float>::infinity(); break;
        case 2: v = -std::numeric_limits<float>::infinity(); break;
        case 3: v = float_from_bits(0x7149F2CAu); break;
        case 4: v = float_from_bits(0xF149F2CAu); break;
        default: break;
    }
    return Signal(count, v);
}

Signal sine_signal(std::size_t count, double sample_rate, double frequency, double level_db) {
    return signal_memory().get({1, count, sample_rate, frequency, level_db, 0.0}, [&] {
        return computed_sine_signal(count, sample_rate, frequency, level_db);
    });
}

Signal computed_sine_signal(std::size_t count, double sample_rate, double frequency, double level_db) {
    Signal s(count);
    const double omega = sample_rate > 0.0 ? frequency * 2.0 * std::numbers::pi / sample_rate : 0.0;
    const double amplitude = amplitude_of(level_db);
    for (std::size_t i = 0; i < count; ++i) {
        s[i] = static_cast<float>(std::sin(static_cast<double>(i) * omega) * amplitude);
    }
    return s;
}

Signal log_sweep_signal(std::size_t count, double sample_rate, double start_frequency, double end_frequency,
                        double level_db) {
    return signal_memory().get({2, count, sample_rate, start_frequency, end_frequency, level_db}, [&] {
        return computed_log_sweep_signal(count, sample_rate, start_frequency, end_frequency, level_db);
    });
}

Signal computed_log_sweep_signal(std::size_t count, double sample_rate, double start_frequency,
                                 double end_frequency, double level_db) {
    Signal s(count, 0.0f);
    if (count == 0 || !(sample_rate > 0.0) || !(start_frequency > 0.0) || !(start_frequency < end_frequency)) {
        return s;
    }
    const double amplitude = amplitude_of(level_db);
    const double t = static_cast<double>(count) / sample_rate;
    const double l = std::log(end_frequency / start_frequency);
    const double k = start_frequency * 2.0 * std::numbers::pi * t / l;
    for (std::size_t i = 0; i < count; ++i) {
        const double x = (static_cast<double>(i) / sample_rate) / t * l;
        s[i] = static_cast<float>(std::sin((std::exp(x) - 1.0) * k) * amplitude);
    }
    return s;
}

Signal multitone_signal(std::size_t count, double sample_rate, double centre_frequency, double octaves,
                        std::uint32_t tones, double level_db) {
    Signal s(count, 0.0f);
    multitone_signal(s, sample_rate, centre_frequency, octaves, tones, level_db);
    return s;
}

void multitone_signal(std::span<float> s, double sample_rate, double centre_frequency, double octaves,
                      std::uint32_t tones, double level_db) {
    const std::size_t count = s.size();
    std::fill(s.begin(), s.end(), 0.0f);
    if (!(sample_rate > 0.0) || !(centre_frequency > 0.0) || tones == 0) return;
    const double low = centre_frequency * std::pow(2.0, -octaves);
    const double high = centre_frequency * std::pow(2.0, octaves);
    const double step = tones >= 2 ? (high - low) / static_cast<double>(tones - 1) : 0.0;
    // Each tone is a rotation instead of a sine per sample, renormalised every
    // 4096 samples so the amplitude does not drift.
    struct Rotor {
        double sn, cs, rs, rc;
    };
    std::vector<Rotor> rotors;
    for (std::uint32_t i = 0; i < tones; ++i) {
        const double frequency = tones == 1 ? centre_frequency : low + static_cast<double>(i) * step;
        if (frequency >= 0.49 * sample_rate) break;
        const double omega = 2.0 * std::numbers::pi * frequency / sample_rate;
        const double phase = -std::numbers::pi * static_cast<double>(i) * static_cast<double>(i) /
                             static_cast<double>(tones);
        rotors.push_back({std::sin(phase), std::cos(phase), std::sin(omega), std::cos(omega)});
    }
    if (rotors.empty()) return;
    const double scale = amplitude_of(level_db) * std::sqrt(2.0 / static_cast<double>(rotors.size()));
    // Blocks of samples small enough to stay in the cache; within a block the
    // tones advance side by side, so their rotations do not wait on each
    // other. Every sample still sums its tones in tone order, as one tone
    // after the other would.
    constexpr std::size_t kBlock = 512;  // divides the renormalisation period
    double sum[kBlock];
    for (std::size_t from = 0; from < count; from += kBlock) {
        const std::size_t n = std::min(kBlock, count - from);
        std::fill_n(sum, n, 0.0);
        std::size_t t = 0;
        for (; t + 4 <= rotors.size(); t += 4) {
            // Two tones to a vector register: the same products and sums per
            // tone as the scalar form, so the same bits.
            using Pair = double __attribute__((vector_size(16)));
            Pair sn0 = {rotors[t].sn, rotors[t + 1].sn}, cs0 = {rotors[t].cs, rotors[t + 1].cs};
            Pair sn1 = {rotors[t + 2].sn, rotors[t + 3].sn}, cs1 = {rotors[t + 2].cs, rotors[t + 3].cs};
            const Pair rs0 = {rotors[t].rs, rotors[t + 1].rs}, rc0 = {rotors[t].rc, rotors[t + 1].rc};
            const Pair rs1 = {rotors[t + 2].rs, rotors[t + 3].rs}, rc1 = {rotors[t + 2].rc, rotors[t + 3].rc};
            for (std::size_t j = 0; j < n; ++j) {
                sum[j] = sum[j] + sn0[0] + sn0[1] + sn1[0] + sn1[1];
                const Pair n0 = sn0 * rc0 + cs0 * rs0, c0 = cs0 * rc0 - sn0 * rs0;
                const Pair n1 = sn1 * rc1 + cs1 * rs1, c1 = cs1 * rc1 - sn1 * rs1;
                sn0 = n0, cs0 = c0, sn1 = n1, cs1 = c1;
            }
            rotors[t].sn = sn0[0], rotors[t + 1].sn = sn0[1], rotors[t].cs = cs0[0], rotors[t + 1].cs = cs0[1];
            rotors[t + 2].sn = sn1[0], rotors[t + 3].sn = sn1[1], rotors[t + 2].cs = cs1[0], rotors[t + 3].cs = cs1[1];
        }
        for (; t < rotors.size(); ++t) {
            Rotor a = rotors[t];
            for (std::size_t j = 0; j < n; ++j) {
                sum[j] += a.sn;
                const double an = a.sn * a.rc + a.cs * a.rs, ac = a.cs * a.rc - a.sn * a.rs;
                a.sn = an, a.cs = ac;
            }
            rotors[t] = a;
        }
        if ((from + n) % 4096 == 0) {
            for (Rotor& r : rotors) {
                const double length = std::sqrt(r.sn * r.sn + r.cs * r.cs);
                if (length > 0.0) {
                    r.sn /= length;
                    r.cs /= length;
                }
            }
        }
        for (std::size_t j = 0; j < n; ++j) s[from + j] = static_cast<float>(sum[j] * scale);
    }
}

Signal pink_noise_signal(std::size_t count, double level_db, std::uint64_t seed) {
    Signal s(count, 0.0f);
    if (count == 0) return s;
    SplitMix64 generator{seed};
    double rows[16];
    double sum = 0.0;
    for (double& row : rows) {
        row = 2.0 * random_unit(generator) - 1.0;
        sum += row;
    }
    std::vector<double> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        const int k = std::min(std::countr_zero(static_cast<std::uint64_t>(i) + 1), 15);
        const double fresh = 2.0 * random_unit(generator) - 1.0;
        sum += fresh - rows[k];
        rows[k] = fresh;
        const double white = 2.0 * random_unit(generator) - 1.0;
        values[i] = white + sum;
    }
    double mean = 0.0;
    for (double v : values) mean += v;
    mean /= static_cast<double>(count);
    double squares = 0.0;
    for (double& v : values) {
        v -= mean;
        squares += v * v;
    }
    const double rms = std::sqrt(squares / static_cast<double>(count));
    if (!(rms > 0.0)) return s;
    const double gain = amplitude_of(level_db) / rms;
    for (std::size_t i = 0; i < count; ++i) s[i] = static_cast<float>(values[i] * gain);
    return s;
}

std::vector<std::uint8_t> float_wav_file(const std::vector<Signal>& channels, std::uint32_t sample_rate) {
    if (channels.empty() || channels.size() * 4 > 65535 || sample_rate == 0) return {};
    std::size_t frames = channels.front().size();
    for (const Signal& c : channels) frames = std::min(frames, c.size());
    const std::uint64_t channel_count = channels.size();
    const std::uint64_t data_size = channel_count * frames * 4;
    if (data_size > 4294967237ull) return {};
    const std::uint64_t byte_rate = channel_count * sample_rate * 4;

    std::vector<std::uint8_t> out;
    out.reserve(58 + data_size);
    put_tag(out, "RIFF");
    put_u32(out, static_cast<std::uint32_t>(50 + data_size));
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    put_u32(out, 18);
    put_u16(out, 3);
    put_u16(out, static_cast<std::uint32_t>(channel_count));
    put_u32(out, sample_rate);
    put_u32(out, byte_rate > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(byte_rate));
    put_u16(out, static_cast<std::uint32_t>(channel_count * 4));
    put_u16(out, 32);
    put_u16(out, 0);
    put_tag(out, "fact");
    put_u32(out, 4);
    put_u32(out, static_cast<std::uint32_t>(frames));
    put_tag(out, "data");
    put_u32(out, static_cast<std::uint32_t>(data_size));
    for (std::size_t f = 0; f < frames; ++f) {
        for (const Signal& c : channels) put_u32(out, std::bit_cast<std::uint32_t>(c[f]));
    }
    return out;
}

double to_db(double x) {
    if (!(x > 0.0)) return -200.0;
    if (std::isinf(x)) return std::numeric_limits<double>::infinity();
    const double db = 20.0 * std::log10(x);
    return db <= -200.0 ? -200.0 : db;
}

double peak_value(SignalView signal) { return scan_samples(signal.data(), signal.size()).peak; }

double rms_value(SignalView signal) {
    if (signal.empty()) return 0.0;
    double sum = 0.0;
    for (float v : signal) {
        if (!is_non_finite(v)) sum += static_cast<double>(v) * static_cast<double>(v);
    }
    return std::sqrt(sum / static_cast<double>(signal.size()));
}

double mean_value(SignalView signal) {
    if (signal.empty()) return 0.0;
    double sum = 0.0;
    for (float v : signal) {
        if (!is_non_finite(v)) sum += v;
    }
    return sum / static_cast<double>(signal.size());
}

NonFiniteSummary find_non_finite(SignalView signal) {
    NonFiniteSummary summary;
    if (scan_samples(signal.data(), signal.size()).non_finite == 0) return summary;
    for (std::size_t i = 0; i < signal.size(); ++i) {
        if (is_non_finite(signal[i])) {
            if (summary.count == 0) summary.first_index = i;
            ++summary.count;
        }
    }
    return summary;
}

std::uint64_t count_different_samples(SignalView a, SignalView b) {
    const std::size_t shorter = std::min(a.size(), b.size());
    std::uint64_t count = std::max(a.size(), b.size()) - shorter;
    // Unordered pairs count too: a NaN differs even from a NaN.
    for (std::size_t i = 0; i < shorter; ++i) {
        if (!(a[i] == b[i])) ++count;
    }
    return count;
}

double max_difference(SignalView a, SignalView b, std::size_t offset, std::uint64_t* compared) {
    const std::size_t planned = offset < b.size() ? std::min(a.size(), b.size() - offset) : 0;
    if (compared != nullptr) *compared = planned;
    double result = 0.0;
    for (std::size_t i = 0; i < planned; ++i) {
        const float x = a[i], y = b[offset + i];
        if (is_non_finite(x) || is_non_finite(y)) return std::numeric_limits<double>::infinity();
        result = std::max(result, std::fabs(static_cast<double>(x) - static_cast<double>(y)));
    }
    return result;
}

std::uint64_t last_sample_above(SignalView signal, double threshold) {
    for (std::size_t i = signal.size(); i > 0; --i) {
        const float v = signal[i - 1];
        if (is_non_finite(v) || std::fabs(static_cast<double>(v)) > threshold) return i;
    }
    return 0;
}

PeakProfile peak_and_position(SignalView signal) {
    PeakProfile p;
    for (std::size_t i = 0; i < signal.size(); ++i) {
        if (is_non_finite(signal[i])) continue;
        const double a = std::fabs(static_cast<double>(signal[i]));
        if (a > p.peak) {
            p.peak = a;
            p.peak_index = i;
        }
    }
    if (!(p.peak > 0.0)) return PeakProfile{};
    p.found = true;
    const double near = p.peak * 0.7079457843841379;
    for (float v : signal) {
        if (!is_non_finite(v) && std::fabs(static_cast<double>(v)) > near) ++p.near_peak_count;
    }
    p.active_end = last_sample_above(signal, p.peak * 0.001);
    for (std::size_t i = p.peak_index + 1; i < signal.size(); ++i) {
        if (!is_non_finite(signal[i])) p.after_peak = std::max(p.after_peak, std::fabs(static_cast<double>(signal[i])));
    }
    p.after_peak_end = p.peak_index + 1;
    if (p.after_peak > p.peak * 0.000001) {
        const double limit = p.after_peak * 0.001;
        for (std::size_t i = signal.size(); i > p.peak_index + 1; --i) {
            const float v = signal[i - 1];
            if (!is_non_finite(v) && std::fabs(static_cast<double>(v)) > limit) {
                p.after_peak_end = i;
                break;
            }
        }
    } else {
        p.after_peak = 0.0;
    }
    return p;
}

namespace {

// The backward-integrated decay of `length` samples that `make_reader` yields
// one by one (each call of it starts the samples again from the first): the
// samples are read twice, for the total energy and for the crossings.
template <class MakeReader>
DecayTime decay_of(std::size_t length, MakeReader make_reader) {
    DecayTime result;
    if (length == 0) return result;
    double total = 0.0;
    {
        auto next = make_reader();
        for (std::size_t i = 0; i < length; ++i) {
            const float v = next();
            if (!is_non_finite(v)) total += static_cast<double>(v) * v;
        }
    }
    if (!(total > 1e-24)) return result;
    std::int64_t a = -1, b = -1, c = -1, d = -1;
    double used = 0.0;
    auto next = make_reader();
    for (std::size_t j = 0; j < length; ++j) {
        const double r = (total - used) / total;
        const auto jj = static_cast<std::int64_t>(j);
        if (a < 0 && r <= 0.31622776601683794) a = jj;
        if (b < 0 && r <= 0.03162277660168379) b = jj;
        if (c < 0 && r <= 0.0031622776601683794) c = jj;
        if (r <= 0.00031622776601683794) {
            d = jj;
            break;
        }
        const float v = next();
        if (!is_non_finite(v)) used += static_cast<double>(v) * v;
    }
    if (a < 0) return result;
    if (d >= 0) {
        result = {true, static_cast<double>(d - a) * 2.0, 30};
    } else if (c >= 0) {
        result = {true, static_cast<double>(c - a) * 3.0, 20};
    } else if (b >= 0) {
        result = {true, static_cast<double>(b - a) * 6.0, 10};
    }
    return result;
}

}  // namespace

DecayTime decay_time(SignalView signal, std::size_t start) {
    if (start >= signal.size()) return {};
    return decay_of(signal.size() - start, [&] { return [p = signal.data() + start]() mutable { return *p++; }; });
}

DecayTime band_decay_time(SignalView signal, std::size_t start, double sample_rate, double frequency) {
    if (!(sample_rate > 0.0) || !(frequency > 0.0) || !(frequency < 0.45 * sample_rate) || start >= signal.size()) {
        return {};
    }
    const double k = std::tan(std::numbers::pi * frequency / sample_rate);
    const double dd = k / 1.4142135623730951;
    const double n = 1.0 / (1.0 + dd + k * k);
    const double b0 = dd * n, a1 = 2.0 * (k * k - 1.0) * n, a2 = (1.0 - dd + k * k) * n;
    // The signal passes the band-pass twice; the two passes run side by side
    // (the second takes the first's double output as it comes), and the
    // filter runs again for each reading instead of storing its output:
    // large fresh buffers cost more than the arithmetic.
    struct Section {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        double step(double v, double b0_, double a1_, double a2_) {
            const double y = b0_ * v - b0_ * x2 - a1_ * y1 - a2_ * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = y;
            return y;
        }
    };
    const auto make_reader = [&] {
        auto reader = [&, first = Section{}, second = Section{}, i = std::size_t{0}]() mutable {
            const float x = signal[i++];
            const double y = second.step(first.step(is_non_finite(x) ? 0.0 : x, b0, a1, a2), b0, a1, a2);
            return static_cast<float>(y);
        };
        for (std::size_t skip = 0; skip < start; ++skip) reader();
        return reader;
    };
    // The decay is a difference of positions, the same from any origin.
    return decay_of(signal.size() - start, make_reader);
}

GarbageState random_garbage(SplitMix64& generator, std::uint64_t length) {
    length = std::clamp<std::uint64_t>(length, 1, 1048576);
    GarbageState g{"random", {}};
    g.bytes.resize(length);
    for (std::uint64_t i = 0; i < length; i += 8) {
        const std::uint64_t draw = generator.next();
        for (std::uint64_t k = 0; k < 8 && i + k < length; ++k) {
            g.bytes[i + k] = static_cast<std::uint8_t>(draw >> (8 * k));
        }
    }
    return g;
}

std::vector<std::uint64_t> trailing_length_fields(const std::vector<std::uint8_t>& bytes, std::uint64_t width) {
    std::vector<std::uint64_t> fields;
    const std::uint64_t c = bytes.size();
    if (width == 0 || width > 8 || c < width) return fields;
    // Every byte position, not only every fourth: the framework that ends
    // with a 15-byte name leaves its length on a grid of its own.
    for (std::uint64_t p = c > kTrailingLengthSpan ? c - kTrailingLengthSpan : 0; p + width <= c; ++p) {
        std::uint64_t value = 0;
        for (std::uint64_t k = 0; k < width; ++k) value |= static_cast<std::uint64_t>(bytes[p + k]) << (8 * k);
        if (value <= c) fields.push_back(p);
    }
    return fields;
}

GarbageState make_garbage_state(const std::vector<std::uint8_t>& reference, std::uint64_t n, std::uint64_t seed) {
    SplitMix64 generator{(0x47415242414745ull + n * 0x9E3779B97F4A7C15ull) ^ seed};
    if (n <= 1) return {"empty", {}};
    const std::uint64_t c = reference.size();
    const std::uint64_t k = (n - 2) % 4, e = (n - 2) / 4;
    if (k == 0) {
        if (c < 2) return random_garbage(generator, 3 * e + 1);
        std::uint64_t length = 0;
        switch (e) {
            case 0: length = 1; break;
            case 1: length = c - 1; break;
            case 2: length = c / 2; break;
            case 3: length = std::min<std::uint64_t>(c - 1, 4); break;
            default: length = random_in_range(generator, 1, c - 1); break;
        }
        length = std::clamp<std::uint64_t>(length, 1, c - 1);
        return {"truncated", std::vector<std::uint8_t>(reference.begin(), reference.begin() + static_cast<std::ptrdiff_t>(length))};
    }
    if (k == 1) {
        if (c == 0) return random_garbage(generator, e + 4);
        GarbageState g{"bitflip", reference};
        const std::uint64_t flips = e % 4 + 1;
        for (std::uint64_t f = 0; f < flips; ++f) {
            const std::uint64_t r = generator.next();
            const std::uint64_t position =
                (r & 1) != 0 && c > 64 ? random_in_range(generator, 0, 63) : random_in_range(generator, 0, c - 1);
            const std::uint64_t bit = random_in_range(generator, 0, 7);
            g.bytes[position] ^= static_cast<std::uint8_t>(1u << bit);
        }
        return g;
    }
    if (k == 2) {
        const std::uint64_t lengths[10] = {1, 4, 16, 64, 256, 1024, 4096, std::max<std::uint64_t>(c, 8), 65536,
                                           std::max<std::uint64_t>(2 * c, 32)};
        return random_garbage(generator, lengths[e % 10]);
    }
    if (c < 4) return random_garbage(generator, e + 8);
    GarbageState g{"length", reference};
    // Of every five length cases, three rewrite a 32-bit field counted from
    // the start and two what reads as a length near the end: many formats
    // close a state with a block and its length, and one common framework
    // puts a 15-byte name after that length, so the field sits wherever the
    // block and the name leave it. The fourth case rewrites every 8-byte
    // field of the last bytes that reads as such a length, the fifth every
    // 4-byte one, all at once and whatever the seed; a reader that trusts
    // any of them reads from wherever it says.
    const std::uint64_t q = e / 5, r = e % 5;
    const std::uint8_t top = q % 2 == 0 ? 0x7F : 0xFF;
    if (r >= 3) {
        const std::uint64_t width = r == 3 && c >= 8 ? 8 : 4;
        std::vector<std::uint64_t> fields = trailing_length_fields(reference, width);
        // Nothing there reads as a length (a text state): the last bytes.
        if (fields.empty()) fields.push_back(c - width);
        // In position order, so that where fields overlap the one nearest
        // the end keeps its whole value.
        for (const std::uint64_t p : fields) {
            for (std::uint64_t i = p; i + 1 < p + width; ++i) g.bytes[i] = 0xFF;
            g.bytes[p + width - 1] = top;
        }
        return g;
    }
    const std::uint64_t f = 3 * q + r;
    const std::uint64_t p = std::min((c - 4) / 4 * 4, (f / 2) * 4);
    g.bytes[p] = g.bytes[p + 1] = g.bytes[p + 2] = 0xFF;
    g.bytes[p + 3] = f % 2 == 0 ? 0x7F : 0xFF;
    return g;
}

}  // namespace quarnel::suite
