#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/platform/files.h"
#include "suite/signals.h"

namespace quarnel::suite {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

TEST(SplitMix64, KnownSequenceAndRanges) {
    SplitMix64 g{0};
    // The reference values of the SplitMix64 generator from state 0.
    EXPECT_EQ(g.next(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(g.next(), 0x6E789E6AA1B965F4ull);
    SplitMix64 same{42};
    const std::uint64_t before = same.state;
    EXPECT_EQ(random_in_range(same, 5, 5), 5u);
    EXPECT_EQ(same.state, before);
    for (int i = 0; i < 1000; ++i) {
        const auto v = random_in_range(same, 1, 1024);
        ASSERT_GE(v, 1u);
        ASSERT_LE(v, 1024u);
        const double u = random_unit(same);
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
    SplitMix64 wide{7}, copy{7};
    EXPECT_EQ(random_in_range(wide, 0, UINT64_MAX), copy.next());
}

TEST(Signals, Generators) {
    const Signal zero_rate = sine_signal(16, 0.0, 1000.0, 0.0);
    for (float v : zero_rate) EXPECT_EQ(v, 0.0f);
    const Signal sine = sine_signal(48000, 48000.0, 1000.0, 0.0);
    EXPECT_NEAR(peak_value(sine), 1.0, 1e-6);
    EXPECT_NEAR(sine_signal(48000, 48000.0, 1000.0, -12.0)[12], std::pow(10.0, -12.0 / 20.0), 1e-6);
    for (float v : log_sweep_signal(64, 48000.0, 100.0, 100.0, 0.0)) EXPECT_EQ(v, 0.0f);
    EXPECT_GT(peak_value(log_sweep_signal(4800, 48000.0, 20.0, 20000.0, 0.0)), 0.9);

    const Signal one_tone = multitone_signal(48000, 48000.0, 1000.0, 2.0, 1, 0.0);
    EXPECT_NEAR(rms_value(one_tone), 1.0, 1e-3);
    EXPECT_NEAR(peak_value(one_tone), std::sqrt(2.0), 1e-3);
    // 24000 * 2^-0 ... the upper tones at or above 0.49 * 48000 (23520 Hz) are dropped.
    const Signal clipped = multitone_signal(4800, 48000.0, 12000.0, 1.0, 3, 0.0);  // 6000, 15000, 24000
    EXPECT_NEAR(rms_value(clipped), 1.0, 2e-2);

    EXPECT_EQ(pink_noise_signal(1, -18.0, 5)[0], 0.0f);
    const Signal pink = pink_noise_signal(24000, -18.0, 1);
    EXPECT_NEAR(rms_value(pink), std::pow(10.0, -18.0 / 20.0), 1e-5);
    EXPECT_NEAR(mean_value(pink), 0.0, 1e-6);
    EXPECT_EQ(pink, pink_noise_signal(24000, -18.0, 1));
    EXPECT_NE(pink, pink_noise_signal(24000, -18.0, 2));

    EXPECT_EQ(std::bit_cast<std::uint32_t>(special_value_signal(2, 0)[1]), 0x7FC00000u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(special_value_signal(1, 3)[0]), 0x7149F2CAu);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(special_value_signal(1, 4)[0]), 0xF149F2CAu);
    EXPECT_EQ(special_value_signal(1, 9)[0], 0.0f);
    EXPECT_EQ(impulse_signal(4, 2, 0.5f), (Signal{0, 0, 0.5f, 0}));
    EXPECT_EQ(impulse_signal(2, 2, 0.5f), (Signal{0, 0}));
}

// Kept sines and sweeps: every request, repeated, interleaved with others
// differing in a single argument, and past the number kept, gives the samples
// computed for its own arguments; changing a copy leaves the kept one alone.
TEST(Signals, KeptSignalsAreTheComputedOnes) {
    struct Request {
        bool sweep;
        std::size_t count;
        double rate, a, b, c;
    };
    const Request requests[] = {
        {false, 48000, 48000.0, 1000.0, -12.0, 0},   {false, 48000, 48000.0, 1000.0, -6.0, 0},
        {false, 48000, 44100.0, 1000.0, -12.0, 0},   {false, 4800, 48000.0, 1000.0, -12.0, 0},
        {false, 48000, 48000.0, 997.0, -12.0, 0},    {true, 48000, 48000.0, 20.0, 20000.0, -12.0},
        {true, 48000, 48000.0, 20.0, 20000.0, -6.0}, {true, 48000, 96000.0, 20.0, 20000.0, -12.0},
        {true, 9600, 48000.0, 20.0, 10000.0, -12.0}, {false, 96000, 48000.0, 1000.0, -12.0, 0},
        {false, 16, 0.0, 1000.0, 0.0, 0},
    };
    const auto asked = [](const Request& r) {
        return r.sweep ? log_sweep_signal(r.count, r.rate, r.a, r.b, r.c) : sine_signal(r.count, r.rate, r.a, r.b);
    };
    const auto computed = [](const Request& r) {
        return r.sweep ? computed_log_sweep_signal(r.count, r.rate, r.a, r.b, r.c)
                       : computed_sine_signal(r.count, r.rate, r.a, r.b);
    };
    for (int round = 0; round < 3; ++round) {
        for (const Request& r : requests) {
            Signal got = asked(r);
            ASSERT_EQ(got, computed(r)) << r.sweep << " " << r.count << " " << r.rate << " " << r.a << " " << r.b;
            if (!got.empty()) got[0] = 5.0f;
        }
        // The first one again right away, after its copy was changed.
        EXPECT_EQ(asked(requests[0]), computed(requests[0]));
    }
}

// The scan that copies on the way: every length around the vector width, with
// NaN, infinities, -0 and a subnormal at every place, copies each sample bit
// for bit and finds what a sample-by-sample count and peak find.
TEST(Measures, CopyAndScanMatchesSampleBySample) {
    const float special[] = {kNaN, -kInf, kInf, -0.0f, 1e-40f, -0.75f};
    for (std::size_t n = 0; n <= 11; ++n) {
        for (std::size_t at = 0; at < std::max<std::size_t>(n, 1); ++at) {
            for (float odd : special) {
                std::vector<float> from(n);
                for (std::size_t i = 0; i < n; ++i) from[i] = 0.01f * static_cast<float>(i) - 0.03f;
                if (at < n) from[at] = odd;
                std::vector<float> to(n + 1, 7.0f);
                const SampleScan got = copy_and_scan(to.data(), from.data(), n);
                std::uint64_t non_finite = 0;
                float peak = 0.0f;
                for (float v : from) {
                    if (std::isfinite(v)) peak = std::max(peak, std::fabs(v));
                    else ++non_finite;
                }
                ASSERT_EQ(got.non_finite, non_finite) << n << " " << at;
                ASSERT_EQ(got.peak, peak) << n << " " << at;
                ASSERT_EQ(std::memcmp(to.data(), from.data(), n * sizeof(float)), 0) << n << " " << at;
                ASSERT_EQ(to[n], 7.0f) << "wrote past the end";
                const SampleScan plain = scan_samples(from.data(), n);
                ASSERT_EQ(plain.non_finite, got.non_finite);
                ASSERT_EQ(plain.peak, got.peak);
            }
        }
    }
}

TEST(Measures, LevelsAndDifferences) {
    EXPECT_EQ(to_db(1e-20), -200.0);
    EXPECT_EQ(to_db(1.0), 0.0);
    EXPECT_EQ(to_db(std::nan("")), -200.0);
    EXPECT_TRUE(std::isinf(to_db(std::numeric_limits<double>::infinity())));
    const Signal mixed{1.0f, kNaN, -3.0f, kInf};
    EXPECT_EQ(peak_value(mixed), 3.0);
    EXPECT_DOUBLE_EQ(rms_value(mixed), std::sqrt(10.0 / 4.0));
    EXPECT_DOUBLE_EQ(mean_value(mixed), -0.5);
    EXPECT_EQ(find_non_finite(mixed).count, 2u);
    EXPECT_EQ(find_non_finite(mixed).first_index, 1u);
    EXPECT_EQ(rms_value({}), 0.0);

    // A NaN is unordered, so it differs from anything, a NaN included.
    EXPECT_EQ(count_different_samples(Signal{kNaN, kNaN, kInf}, Signal{kInf, kNaN, kInf}), 2u);
    EXPECT_EQ(count_different_samples(Signal{1, 2}, Signal{1}), 1u);
    EXPECT_EQ(count_different_samples(Signal{0.0f, 1}, Signal{-0.0f, kNaN}), 1u);

    std::uint64_t compared = 0;
    EXPECT_DOUBLE_EQ(max_difference(Signal{1, 2, 3}, Signal{9, 1, 2.5f, 3}, 1, &compared), 0.5);
    EXPECT_EQ(compared, 3u);
    EXPECT_TRUE(std::isinf(max_difference(Signal{1, 2, 3}, Signal{1, kNaN, 3}, 0, &compared)));
    EXPECT_EQ(compared, 3u);
    EXPECT_EQ(max_difference(Signal{1}, Signal{1}, 5, &compared), 0.0);
    EXPECT_EQ(compared, 0u);

    EXPECT_EQ(last_sample_above(Signal{0.5f, 0.01f, kNaN, 0.0f}, 0.1), 3u);
    EXPECT_EQ(last_sample_above(Signal{0.01f}, 0.1), 0u);
}

TEST(Measures, PeakProfileAndDecay) {
    Signal s(1000, 0.0f);
    s[10] = -1.0f;
    s[11] = 0.8f;
    s[500] = 0.01f;
    const PeakProfile p = peak_and_position(s);
    ASSERT_TRUE(p.found);
    EXPECT_EQ(p.peak_index, 10u);
    EXPECT_EQ(p.near_peak_count, 2u);
    EXPECT_EQ(p.active_end, 501u);
    EXPECT_FLOAT_EQ(static_cast<float>(p.after_peak), 0.8f);
    EXPECT_EQ(p.after_peak_end, 501u);
    EXPECT_FALSE(peak_and_position(Signal(5, 0.0f)).found);

    // Energy falls by 10 dB every 1000 samples; 35 dB are reached before the end.
    Signal decay(6000);
    for (std::size_t i = 0; i < decay.size(); ++i) decay[i] = static_cast<float>(std::pow(10.0, -0.5 * i / 1000.0));
    const DecayTime d = decay_time(decay, 0);
    ASSERT_TRUE(d.found);
    EXPECT_EQ(d.range_db, 30);
    EXPECT_NEAR(d.samples, 6000.0, 20.0);  // 60 dB extrapolated from 30 dB
    EXPECT_FALSE(decay_time(decay, 6000).found);
    EXPECT_FALSE(decay_time(Signal(100, 0.0f), 0).found);

    Signal ring = sine_signal(48000, 48000.0, 1000.0, 0.0);
    for (std::size_t i = 0; i < ring.size(); ++i) ring[i] *= static_cast<float>(std::pow(10.0, -0.5 * i / 2000.0));
    EXPECT_TRUE(band_decay_time(ring, 0, 48000.0, 1000.0).found);
    EXPECT_FALSE(band_decay_time(ring, 0, 48000.0, 30000.0).found);
}

TEST(Garbage, CasesFollowTheCaseNumber) {
    const std::vector<std::uint8_t> reference(10, 0x11);
    EXPECT_EQ(make_garbage_state(reference, 0, 1).kind, "empty");
    EXPECT_TRUE(make_garbage_state(reference, 1, 1).bytes.empty());
    const GarbageState t = make_garbage_state(reference, 2, 1);
    EXPECT_EQ(t.kind, "truncated");
    EXPECT_EQ(t.bytes.size(), 1u);
    const GarbageState l = make_garbage_state(reference, 5, 1);
    EXPECT_EQ(l.kind, "length");
    ASSERT_EQ(l.bytes.size(), 10u);
    EXPECT_EQ(l.bytes[0], 0xFF);
    EXPECT_EQ(l.bytes[3], 0x7F);
    EXPECT_EQ(l.bytes[4], 0x11);
    const GarbageState r = make_garbage_state(reference, 4, 1);
    EXPECT_EQ(r.kind, "random");
    EXPECT_EQ(r.bytes.size(), 1u);
    const GarbageState b = make_garbage_state(reference, 3, 1);
    EXPECT_EQ(b.kind, "bitflip");
    EXPECT_EQ(b.bytes.size(), 10u);
    EXPECT_NE(b.bytes, reference);
    EXPECT_EQ(b.bytes, make_garbage_state(reference, 3, 1).bytes);
    EXPECT_EQ(make_garbage_state({}, 2, 1).kind, "random");
}

// The length cases rewrite fields counted from the start and, from the
// fourth on, the last 8 or 4 bytes where nothing near the end reads as a
// length, whatever the seed.
TEST(Garbage, LengthCasesReachTheEnd) {
    std::vector<std::uint8_t> reference(40);
    for (std::size_t i = 0; i < reference.size(); ++i) reference[i] = static_cast<std::uint8_t>(i);
    struct Case {
        std::uint64_t number;
        std::size_t from, width;
        std::uint8_t top;
    };
    const Case cases[] = {{5, 0, 4, 0x7F},  {9, 0, 4, 0xFF},  {13, 4, 4, 0x7F}, {17, 32, 8, 0x7F},
                          {21, 36, 4, 0x7F}, {25, 4, 4, 0xFF}, {29, 8, 4, 0x7F}, {37, 32, 8, 0xFF}};
    for (const Case& c : cases) {
        for (std::uint64_t seed : {1ull, 2ull, 3ull}) {
            const GarbageState g = make_garbage_state(reference, c.number, seed);
            SCOPED_TRACE(std::to_string(c.number) + " seed " + std::to_string(seed));
            EXPECT_EQ(g.kind, "length");
            ASSERT_EQ(g.bytes.size(), reference.size());
            for (std::size_t i = 0; i < reference.size(); ++i) {
                const bool field = i >= c.from && i < c.from + c.width;
                const std::uint8_t want = !field ? reference[i] : i + 1 == c.from + c.width ? c.top : 0xFF;
                EXPECT_EQ(g.bytes[i], want) << i;
            }
        }
    }
    // Too short for 8 bytes: the last 4.
    const GarbageState shorter = make_garbage_state(std::vector<std::uint8_t>(6, 0x11), 17, 1);
    EXPECT_EQ(shorter.bytes, (std::vector<std::uint8_t>{0x11, 0x11, 0xFF, 0xFF, 0xFF, 0x7F}));
}

// Where a field near the end reads as the length of what precedes it, the
// end cases rewrite that field wherever it sits, whatever the seed: a block,
// its 8-byte length and a 15-byte name after it, as one common framework
// closes its states; a 4-byte length with a version after it.
TEST(Garbage, EndCasesRewriteWhatReadsAsALength) {
    const auto le = [](std::vector<std::uint8_t>& bytes, std::uint64_t value, std::size_t width) {
        for (std::size_t k = 0; k < width; ++k) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
    };
    const auto huge = [](std::vector<std::uint8_t> bytes, std::size_t from, std::size_t width, std::uint8_t top) {
        for (std::size_t i = from; i + 1 < from + width; ++i) bytes[i] = 0xFF;
        bytes[from + width - 1] = top;
        return bytes;
    };
    const std::string name = "QuarnelPrivData";
    // 101 bytes of text, so that the length lands off every 4-byte grid.
    std::vector<std::uint8_t> named(101);
    for (std::size_t i = 0; i < named.size(); ++i) named[i] = static_cast<std::uint8_t>('A' + i % 26);
    le(named, 37, 8);
    named.insert(named.end(), name.begin(), name.end());
    const std::size_t at = 101;
    std::vector<std::uint8_t> versioned(40, 'x');
    le(versioned, 5, 4);
    le(versioned, 1, 4);
    const std::vector<std::uint8_t> versioned_both = huge(huge(versioned, 40, 4, 0x7F), 44, 4, 0x7F);
    struct Case {
        const char* what;
        const std::vector<std::uint8_t>& reference;
        std::uint64_t number;
        std::vector<std::uint8_t> expected;
    };
    const Case cases[] = {
        {"8-byte length before a name", named, 17, huge(named, at, 8, 0x7F)},
        // Its 4-byte halves both read as lengths: the whole length is rewritten.
        {"the same through its 4-byte fields", named, 21, huge(named, at, 8, 0x7F)},
        {"the next round, every byte set", named, 37, huge(named, at, 8, 0xFF)},
        {"length and version, 4 bytes each", versioned, 21, versioned_both},
        // No 8-byte field there reads as a length: the last 8 bytes.
        {"no 8-byte length", versioned, 17, huge(versioned, 40, 8, 0x7F)},
    };
    for (const Case& c : cases) {
        for (std::uint64_t seed : {1ull, 2ull, 3ull, 4ull}) {
            SCOPED_TRACE(std::string(c.what) + ", seed " + std::to_string(seed));
            const GarbageState g = make_garbage_state(c.reference, c.number, seed);
            EXPECT_EQ(g.kind, "length");
            EXPECT_EQ(g.bytes, c.expected);
        }
    }
    EXPECT_EQ(trailing_length_fields(named, 8), (std::vector<std::uint64_t>{at}));
    EXPECT_EQ(trailing_length_fields(versioned, 4), (std::vector<std::uint64_t>{40, 44}));
    // The whole state's size still reads as a length, one more does not, and
    // a length before the last 64 bytes is left alone.
    std::vector<std::uint8_t> bounded(72, 0xEE);
    const auto put = [&](std::size_t at_, std::uint32_t value) {
        for (std::size_t k = 0; k < 4; ++k) bounded[at_ + k] = static_cast<std::uint8_t>(value >> (8 * k));
    };
    put(4, 1);
    put(60, 72);
    put(64, 73);
    EXPECT_EQ(trailing_length_fields(bounded, 4), (std::vector<std::uint64_t>{60}));
}

TEST(Wav, LayoutOfTwoUnevenChannels) {
    const auto bytes = float_wav_file({Signal{1, 2, 3}, Signal{4, 5, 6, 7, 8}}, 48000);
    ASSERT_EQ(bytes.size(), 58u + 24u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(u32_at(bytes, 4), 74u);
    EXPECT_EQ(u32_at(bytes, 16), 18u);
    EXPECT_EQ(bytes[20], 3);
    EXPECT_EQ(bytes[22], 2);
    EXPECT_EQ(u32_at(bytes, 24), 48000u);
    EXPECT_EQ(u32_at(bytes, 28), 384000u);
    EXPECT_EQ(bytes[32], 8);
    EXPECT_EQ(bytes[34], 32);
    EXPECT_EQ(std::string(bytes.begin() + 38, bytes.begin() + 42), "fact");
    EXPECT_EQ(u32_at(bytes, 46), 3u);
    EXPECT_EQ(u32_at(bytes, 54), 24u);
    EXPECT_EQ(u32_at(bytes, 58 + 4), std::bit_cast<std::uint32_t>(4.0f));  // frame 0, channel 1
    EXPECT_TRUE(float_wav_file({}, 48000).empty());
    EXPECT_TRUE(float_wav_file({Signal{1}}, 0).empty());
    EXPECT_TRUE(float_wav_file(std::vector<Signal>(16384, Signal{1}), 48000).empty());
    EXPECT_FALSE(float_wav_file(std::vector<Signal>(16383, Signal{1}), 48000).empty());
    const auto nan_bytes = float_wav_file({Signal{kNaN}}, 44100);
    EXPECT_EQ(u32_at(nan_bytes, 58), std::bit_cast<std::uint32_t>(kNaN));
}

// Written for the outside check (sox) that runs after this program.
TEST(Wav, WritesFilesForTheOutsideReader) {
    const std::string folder = std::string(QUARNEL_TEST_TMP_DIR) + "\\suite-wav";
    std::string error;
    ASSERT_TRUE(platform::create_directories(folder, error)) << error;
    const auto stereo = float_wav_file({sine_signal(4800, 48000.0, 1000.0, -6.0), sine_signal(4800, 48000.0, 500.0, -6.0)}, 48000);
    ASSERT_TRUE(platform::write_file(folder + "\\stereo-48k.wav", stereo, error)) << error;
    std::vector<Signal> six(6, pink_noise_signal(44100, -18.0, 3));
    ASSERT_TRUE(platform::write_file(folder + "\\six-44k.wav", float_wav_file(six, 44100), error)) << error;
}

}  // namespace
}  // namespace quarnel::suite
