// The audio-safety tests that wait out the plug-in's own latency and tail
// before they measure: the output must fall silent once the input stops,
// and must come back finite and sane after a burst of extreme input values.
// A wait can be a minute at 192 kHz on many channels, so these render in
// pieces with the same blocks as one long render and keep only what the
// measured window and the evidence tail need.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/words/level_recovery.h"
#include "suite/audio_cases.h"
#include "suite/safe_tests.h"
#include "suite/runner_test_helpers.h"
#include "suite/runner_test_report.h"
#include "suite/runner_test_table.h"

namespace quarnel::suite {
namespace {

using json::Json;

constexpr std::uint32_t kInfiniteTail = 0xFFFFFFFFu;
constexpr std::size_t kPieceBlocks = 128;  // 65536 samples of 512

RenderSetup setup_at(double rate) {
    RenderSetup setup;
    setup.sample_rate = rate;
    setup.max_block = 512;
    setup.parameter_slots = 64;
    return setup;
}

}  // namespace

void TailKeeper::add(const BusSignals& piece) {
    if (piece.empty()) return;
    const auto& bus = piece.front();
    if (channels_.size() < bus.size()) channels_.resize(bus.size());
    for (std::size_t c = 0; c < bus.size(); ++c) {
        Signal& kept = channels_[c];
        kept.insert(kept.end(), bus[c].begin(), bus[c].end());
        if (kept.size() > 2 * kEvidenceTailSamples)
            kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(kEvidenceTailSamples));
    }
}

BusSignals TailKeeper::bus() const {
    BusSignals out;
    if (channels_.empty()) return out;
    out.emplace_back(channels_);
    for (Signal& channel : out.front())
        if (channel.size() > kEvidenceTailSamples)
            channel.erase(channel.begin(), channel.end() - static_cast<std::ptrdiff_t>(kEvidenceTailSamples));
    return out;
}

namespace {

// bus_signals into the storage `out` already has.
void fill_bus_signals(BusSignals& out, const std::vector<adapters::vst3::BusInfo>& buses, const Signal& signal) {
    out.resize(buses.size());
    for (std::size_t b = 0; b < buses.size(); ++b) {
        out[b].resize(static_cast<std::size_t>(bus_channel_count(buses[b])));
        for (Signal& channel : out[b]) channel.assign(signal.begin(), signal.end());
    }
}

}  // namespace

LongRender render_long(Renderer& renderer, std::uint64_t total, const InputPiece& input, WindowMeter& meter) {
    LongRender kept;
    render_long(renderer, total, input, meter, kept);
    return kept;
}

void render_long(Renderer& renderer, std::uint64_t total, const InputPiece& input, WindowMeter& meter, LongRender& kept) {
    const std::vector<std::int32_t> blocks = block_list(total, 512);
    BusSignals in;
    std::uint64_t start = 0;
    for (std::size_t first = 0; first < blocks.size(); first += kPieceBlocks) {
        const std::size_t last = std::min(blocks.size(), first + kPieceBlocks);
        const std::vector<std::int32_t> piece(blocks.begin() + static_cast<std::ptrdiff_t>(first),
                                              blocks.begin() + static_cast<std::ptrdiff_t>(last));
        std::uint64_t count = 0;
        for (std::int32_t b : piece) count += static_cast<std::uint64_t>(b);
        // One input buffer serves every piece: fresh memory for each would
        // cost more than the blocks.
        fill_bus_signals(in, renderer.input_buses(), input(start, static_cast<std::size_t>(count)));
        renderer.render(in, piece, {});
        meter.add(renderer.outputs(), start);
        kept.inputs.add(in);
        kept.outputs.add(renderer.outputs());
        start += count;
    }
}

Signal signal_then_silence(const Signal& signal, std::uint64_t start, std::size_t count) {
    Signal s(count, 0.0f);
    for (std::size_t i = 0; i < count && start + i < signal.size(); ++i) s[i] = signal[static_cast<std::size_t>(start + i)];
    return s;
}

TestOutput check_returns_to_silence(TestContext& context, const RateCase& rate) {
    TestReport report(context, test_id::kSafeReturnsToSilence);
    apply_rate_case(rate, report);
    EvidenceCase evidence;
    Json cases = Json::array();
    const std::vector<NamedSignal> signals = test_signal_set(context.seed, rate, 2);
    const std::uint64_t second = rate.second_samples;
    const auto factor = static_cast<std::uint32_t>(std::clamp(context.tail_wait_factor, 1, 4));
    std::int64_t worst = std::numeric_limits<std::int64_t>::min();
    std::uint64_t latency = 0, tail = 0, wait = 0;
    bool tail_infinite = false, tail_too_long = false;

    for (std::size_t k = 0; k < 2 && !report.has_failure(); ++k) {
        context.progress(k + 1, 2, (rate.label.empty() ? std::string() : rate.label + "-") + signals[k].name);
        rig::Rig rig(context, report);
        if (!rig.open()) break;
        if (!rig.start(setup_at(rate.sample_rate))) break;
        Renderer& renderer = *rig.renderer();
        latency = static_cast<std::uint32_t>(renderer.latency_samples());
        tail = static_cast<std::uint32_t>(renderer.tail_samples());
        if (tail == kInfiniteTail) {
            tail_infinite = true;
            break;
        }
        // 64-bit sums: a latency and a tail near 2^32 must not wrap.
        wait = scaled_budget(latency, tail, 512, factor, 30 * second);
        if (wait > 60 * second) {
            tail_too_long = true;
            break;
        }
        const std::uint64_t total = wait + 2 * second;
        const Signal& signal = signals[k].samples;
        WindowMeter meter(total - second, total);
        meter.levels_of(audio_level_buses(renderer.output_buses()));
        LongRender kept = render_long(
            renderer, total, [&](std::uint64_t start, std::size_t count) { return signal_then_silence(signal, start, count); },
            meter);
        Json c = Json::object();
        c["signal"] = signals[k].name;
        const std::int64_t peak = to_cdb(meter.peak());
        c["window_peak_cdb"] = peak;
        c["window_non_finite"] = json_count(meter.non_finite());
        // A held value spreads over nothing: that tells a constant offset
        // from a sound that goes on.
        c["window_spread_cdb"] = to_cdb(meter.spread());
        cases.push_back(std::move(c));
        const std::int64_t score = meter.non_finite() != 0 ? 200000 : peak;
        if (score > worst) {
            worst = score;
            evidence = EvidenceCase(rate.sample_rate, signals[k].name, kept.inputs.bus(), kept.outputs.bus());
        }
    }
    report.measurements["latency"] = json_count(latency);
    report.measurements["tail"] = json_count(tail);
    report.measurements["tail_infinite"] = tail_infinite;
    report.measurements["tail_too_long"] = tail_too_long;
    report.measurements["wait_samples"] = json_count(wait);
    report.measurements["tail_wait_factor"] = factor;
    report.measurements["window_samples"] = json_count(second);
    report.measurements["cases"] = std::move(cases);
    report.write_bus_counts();
    TestOutput out;
    report.finish(out, evidence);
    return out;
}

namespace {

struct BadValue {
    const char* name;
    int kind;  // special_value_signal's kind
};
constexpr BadValue kBadInputValues[] = {{"nan", 0}, {"+inf", 1}, {"-inf", 2}, {"+1e30", 3}, {"-1e30", 4}};
// The longest a case that has not come back is played on after its first
// window: ten seconds, twenty windows of 0.5 s.
constexpr std::uint64_t kRecoveryFollowSamples = 480000;

}  // namespace

TestOutput run_safe_returns_to_silence(TestContext& context) {
    return run_at_rates(context, [&](const RateCase& rate) { return check_returns_to_silence(context, rate); });
}
const TestRegistration registered_safe_returns_to_silence{test_id::kSafeReturnsToSilence, &run_safe_returns_to_silence};

TestOutput run_safe_recovers_from_bad_input(TestContext& context) {
    TestReport report(context, test_id::kSafeRecoversFromBadInput);
    EvidenceCase evidence;
    Json cases = Json::array();
    constexpr std::uint64_t kLeadIn = 24000, kBurst = 512, kWindow = 24000, kLongestWait = 2880000;
    std::int64_t worst = std::numeric_limits<std::int64_t>::min();
    std::uint64_t latency = 0, tail = 0, wait = 0;
    bool tail_infinite = false, wait_limited = false;
    // Every case plays the start of the same sine: the kept one when an
    // earlier test asked for as many samples.
    Signal sine;
    // Recovered means back to what a fresh instance gives for the same
    // input: the first render is such an instance given the sine alone, and
    // each channel's level in its window is what a case is held against.
    std::vector<std::int64_t> fresh_levels;
    bool fresh_done = false;
    constexpr std::size_t kLevelChannels = 128;
    const auto channel_levels = [&](const WindowMeter& meter) {
        std::vector<std::int64_t> levels;
        const std::vector<double> rms = meter.channel_rms();
        for (std::size_t c = 0; c < rms.size() && c < kLevelChannels; ++c) levels.push_back(to_cdb(rms[c]));
        return levels;
    };
    const auto back = [&](const WindowMeter& meter) {
        return meter.non_finite() == 0 && core::levels_recovered(channel_levels(meter), fresh_levels, context.silence_cdb);
    };
    const std::uint64_t steps = std::size(kBadInputValues) + 1;

    for (std::size_t index = 0; index < steps; ++index) {
        if (report.has_failure()) break;
        const bool fresh = index == 0;
        const BadValue& value = kBadInputValues[fresh ? 0 : index - 1];
        // How far the test got, for a stop that comes before its end.
        // A step's label is a-z, 0-9 and "-": the sign is spelt out.
        std::string label = fresh ? std::string("fresh") : std::string(value.name);
        if (label.front() == '+') label = "plus-" + label.substr(1);
        if (label.front() == '-') label = "minus-" + label.substr(1);
        context.progress(index + 1, steps, label);
        rig::Rig rig(context, report);
        if (!rig.open()) break;
        if (!rig.start(setup_at(48000.0))) break;
        Renderer& renderer = *rig.renderer();
        latency = static_cast<std::uint32_t>(renderer.latency_samples());
        tail = static_cast<std::uint32_t>(renderer.tail_samples());
        if (tail == kInfiniteTail) {
            tail_infinite = true;
            wait = 240000;
        } else {
            tail_infinite = false;
            wait = latency + tail + 48000;  // 64-bit: never wraps
            if (wait > kLongestWait) {
                wait = kLongestWait;
                wait_limited = true;
            }
        }
        const std::uint64_t total = wait + kLeadIn + kBurst + kWindow;
        if (sine.size() < total + kRecoveryFollowSamples)
            sine = sine_signal(static_cast<std::size_t>(total + kRecoveryFollowSamples), 48000.0, 1000.0, -12.0);
        const float bad = special_value_signal(1, value.kind).front();
        const auto sine_from = [&](std::uint64_t offset) {
            return [&, offset](std::uint64_t start, std::size_t count) {
                const auto from = static_cast<std::ptrdiff_t>(offset + start);
                Signal s(sine.begin() + from, sine.begin() + from + static_cast<std::ptrdiff_t>(count));
                for (std::size_t i = 0; i < count && !fresh; ++i)
                    if (offset + start + i >= kLeadIn && offset + start + i < kLeadIn + kBurst) s[i] = bad;
                return s;
            };
        };
        WindowMeter meter(total - kWindow, total);
        LongRender kept = render_long(renderer, total, sine_from(0), meter);
        if (fresh) {
            fresh_levels = channel_levels(meter);
            fresh_done = true;
            continue;
        }
        // Not back yet: the sine goes on, window after window, until the
        // output is back where the fresh instance has it or the longest
        // follow is over. A limiter's release from hundreds of decibels
        // above full scale takes seconds, and is no stuck state.
        std::uint64_t followed = 0;
        while (!back(meter) && followed < kRecoveryFollowSamples) {
            meter = WindowMeter(0, kWindow);
            render_long(renderer, kWindow, sine_from(total + followed), meter, kept);
            followed += kWindow;
        }
        Json c = Json::object();
        c["input"] = value.name;
        c["window_non_finite"] = json_count(meter.non_finite());
        const std::int64_t peak = to_cdb(meter.peak());
        c["window_peak_cdb"] = peak;
        Json levels = Json::array();
        for (const std::int64_t level : channel_levels(meter)) levels.push_back(level);
        c["window_rms_cdb"] = std::move(levels);
        c["followed_samples"] = json_count(followed);
        cases.push_back(std::move(c));
        const std::int64_t score =
            meter.non_finite() != 0 ? 200000 + static_cast<std::int64_t>(std::min<std::uint64_t>(meter.non_finite(), 1048576))
                                    : peak;
        if (score > worst) {
            worst = score;
            evidence = EvidenceCase(48000.0, value.name, kept.inputs.bus(), kept.outputs.bus());
        }
    }
    report.measurements["latency"] = json_count(latency);
    report.measurements["tail"] = json_count(tail);
    report.measurements["tail_infinite"] = tail_infinite;
    report.measurements["wait_limited"] = wait_limited;
    report.measurements["wait_samples"] = json_count(wait);
    report.measurements["window_samples"] = json_count(kWindow);
    if (fresh_done) {
        Json levels = Json::array();
        for (const std::int64_t level : fresh_levels) levels.push_back(level);
        report.measurements["fresh_window_rms_cdb"] = std::move(levels);
    }
    report.measurements["cases"] = std::move(cases);
    report.write_bus_counts();
    TestOutput out;
    report.finish(out, evidence);
    return out;
}
const TestRegistration registered_safe_recovers_from_bad_input{test_id::kSafeRecoversFromBadInput, &run_safe_recovers_from_bad_input};

}  // namespace quarnel::suite
