// The correctness tests that look at the sound itself: gains and decay at
// every common sample rate, the tail after the input stops (and after a
// restart or a reactivation), and the two channels of a stereo plug-in.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "suite/corr_shared.h"
#include "suite/runner_test_helpers.h"
#include "suite/runner_test_table.h"

namespace quarnel::suite {
namespace {

using json::Json;

constexpr std::uint64_t kSignalPinkTag = 0x50494E4B;

// --- corr.sample-rates
constexpr std::uint32_t kRates[] = {44100, 48000, 88200, 96000, 176400, 192000};
constexpr std::uint32_t kBandCentres[] = {100, 1000, 5000, 10000};
constexpr std::uint32_t kDecayBands[] = {1000, 4000};
constexpr std::uint32_t kTones = 128;
constexpr double kHalfOctave = 0.5;
constexpr double kMultitoneDb = -15.0;

// --- corr.tail-reported
constexpr double kSilence = 3.1622776601683795e-05;  // -90 dB
constexpr std::int64_t kSilenceCdb = -9000;
constexpr std::uint64_t kNoiseSamples = 48000;
constexpr std::uint64_t kExtraWait = 96000;
constexpr std::uint64_t kInfiniteTailWait = 480000;
constexpr std::uint64_t kLongestWait = 960000;
constexpr std::uint64_t kCorrInfiniteTail = 0xFFFFFFFFu;
constexpr std::uint64_t kEvidenceMargin = 512;
// A channel that holds one value (within the silence threshold) over its last
// 100 ms holds a constant offset: that is no sound that decays, so the end of
// the sound is looked for in what varies around it.
constexpr std::uint64_t kOffsetHold = 4800;

double held_offset(const Signal& s, std::uint64_t from, std::uint64_t to) {
    const std::uint64_t end = std::min<std::uint64_t>(to, s.size());
    if (end < from + kOffsetHold) return 0.0;
    const float last = s[static_cast<std::size_t>(end - 1)];
    if (is_non_finite(last) || std::fabs(static_cast<double>(last)) <= kSilence) return 0.0;
    for (std::uint64_t i = end - kOffsetHold; i < end; ++i) {
        const float v = s[static_cast<std::size_t>(i)];
        if (is_non_finite(v) || std::fabs(static_cast<double>(v) - last) > kSilence) return 0.0;
    }
    return last;
}

struct TailReading {
    std::uint64_t end = 0;  // after the last sample above the threshold, NaN or infinite
    double peak = 0.0;      // within the window, apart from the held offset
    double offset = 0.0;    // the largest constant offset held at the end
};

// Every channel of every audio bus (`level_buses`, as audio_level_buses
// marks them): the end of the sound (counted from the start of the channel)
// and its peak in [from, to), each apart from the offset the channel holds
// at the end of the window.
TailReading read_tail(const BusSignals& outputs, std::uint64_t from, std::uint64_t to,
                      const std::vector<bool>& level_buses) {
    TailReading r;
    for (std::size_t b = 0; b < outputs.size(); ++b) {
        if (b < level_buses.size() && !level_buses[b]) continue;
        for (const Signal& channel : outputs[b]) {
            const double held = held_offset(channel, from, to);
            r.offset = std::max(r.offset, std::fabs(held));
            const std::uint64_t end = std::min<std::uint64_t>(to, channel.size());
            for (std::uint64_t i = end; i > 0; --i) {
                const float v = channel[static_cast<std::size_t>(i - 1)];
                if (is_non_finite(v) || std::fabs(static_cast<double>(v) - held) > kSilence) {
                    r.end = std::max(r.end, i);
                    break;
                }
            }
            for (std::uint64_t i = std::min(from, end); i < end; ++i) {
                const float v = channel[static_cast<std::size_t>(i)];
                if (!is_non_finite(v)) r.peak = std::max(r.peak, std::fabs(static_cast<double>(v) - held));
            }
        }
    }
    return r;
}

RenderSetup signal_setup_at(double rate) {
    RenderSetup setup;
    setup.sample_rate = rate;
    setup.max_block = 512;
    return setup;
}

// 20·log10 of a ratio in hundredths of a decibel, clamped to ±200 dB, half to even.
std::int64_t gain_cdb(double output, double input) {
    if (!(output > 0.0) || !(input > 0.0)) return -20000;
    const double x = std::clamp(20.0 * std::log10(output / input), -200.0, 200.0) * 100.0;
    const double floor = std::floor(x);
    const double frac = x - floor;
    double rounded = floor;
    if (frac > 0.5 || (frac == 0.5 && std::fmod(floor, 2.0) != 0.0)) rounded = floor + 1.0;
    return static_cast<std::int64_t>(rounded);
}

SignalView signal_window_of(const Signal& s, std::uint64_t from, std::uint64_t to) {
    const std::uint64_t b = std::min<std::uint64_t>(to, s.size());
    const std::uint64_t a = std::min(from, b);
    return SignalView(s.data() + a, static_cast<std::size_t>(b - a));
}

std::uint64_t microseconds_rounded(double samples, std::uint32_t rate) {
    return static_cast<std::uint64_t>(std::floor(samples * 1000000.0 / rate + 0.5));
}

// The first channel of the first audio bus.
const Signal* first_channel(const BusSignals& outputs, const std::vector<bool>& level_buses) {
    for (std::size_t b = 0; b < outputs.size(); ++b) {
        if (b < level_buses.size() && !level_buses[b]) continue;
        if (!outputs[b].empty()) return &outputs[b][0];
    }
    return nullptr;
}

// The first (with `last`, the last) sample of every channel of the
// control-voltage buses (those `level_buses` leaves out), in bus and
// channel order.
std::vector<float> control_values(const BusSignals& outputs, const std::vector<bool>& level_buses, bool last) {
    std::vector<float> values;
    for (std::size_t b = 0; b < outputs.size() && b < level_buses.size(); ++b) {
        if (level_buses[b]) continue;
        for (const Signal& channel : outputs[b])
            values.push_back(channel.empty() ? 0.0f : last ? channel.back() : channel.front());
    }
    return values;
}

// The largest control value that a reset carried over: a channel whose first
// value after the reset is the last one before it, which is no value the
// fresh instance started with. 0 when none.
double carried_control_value(const std::vector<float>& fresh, const std::vector<float>& before,
                             const std::vector<float>& after) {
    double carried = 0.0;
    for (std::size_t i = 0; i < fresh.size() && i < before.size() && i < after.size(); ++i) {
        const double f = fresh[i], b = before[i], a = after[i];
        if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(f)) continue;
        if (std::fabs(b) <= kSilence || std::fabs(a - b) > kSilence || std::fabs(a - f) <= kSilence) continue;
        carried = std::max(carried, std::fabs(a));
    }
    return carried;
}

struct RateCapture {
    std::uint32_t rate = 0;
    std::vector<std::int64_t> gains;
    std::uint64_t non_finite = 0;
    BusSignals inputs;
    BusSignals outputs;
};

// The largest input of the test: four seconds at 192 kHz.
constexpr std::size_t kLongestRender = 4 * 192000;

// Buffers passed round between the rates. Fresh memory is costly to touch,
// so every channel is reserved for the longest render once and then reused.
class BufferPool {
public:
    BusSignals take(const std::vector<adapters::vst3::BusInfo>& buses) {
        BusSignals b;
        if (!free_.empty()) {
            b = std::move(free_.back());
            free_.pop_back();
        }
        b.resize(buses.size());
        for (std::size_t i = 0; i < buses.size(); ++i) {
            b[i].resize(static_cast<std::size_t>(bus_channel_count(buses[i])));
            for (Signal& channel : b[i]) channel.reserve(kLongestRender);
        }
        return b;
    }
    void give(BusSignals&& b) { free_.push_back(std::move(b)); }

private:
    std::vector<BusSignals> free_;
};

std::int64_t rate_deviation(const RateCapture& c, const std::vector<std::int64_t>* reference) {
    std::int64_t deviation = c.non_finite != 0 ? 1000000 : 0;
    if (reference != nullptr) {
        for (std::size_t i = 0; i < c.gains.size() && i < reference->size(); ++i) {
            deviation = std::max(deviation, std::abs(c.gains[i] - (*reference)[i]));
        }
    }
    return deviation;
}

}  // namespace

TestOutput run_corr_sample_rates(TestContext& context) {
    TestReport report(context, test_id::kCorrSampleRates);
    Json rates = Json::array();
    BufferPool pool;
    Signal multitone;
    multitone.reserve(kLongestRender);
    BusSignals impulse_inputs;
    // The evidence is the rate that strays furthest from 48 kHz: until that
    // rate has been tried every capture is a candidate, afterwards only the
    // strongest so far is kept (the earlier one on a tie).
    std::vector<RateCapture> candidates;
    std::vector<std::int64_t> reference_gains;
    bool reference_found = false, reference_settled = false;
    const auto prune = [&] {
        if (candidates.size() < 2) return;
        const std::vector<std::int64_t>* reference = reference_found ? &reference_gains : nullptr;
        std::size_t best = 0;
        std::int64_t best_deviation = rate_deviation(candidates[0], reference);
        for (std::size_t i = 1; i < candidates.size(); ++i) {
            const std::int64_t d = rate_deviation(candidates[i], reference);
            if (d > best_deviation) {
                best = i;
                best_deviation = d;
            }
        }
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (i == best) continue;
            pool.give(std::move(candidates[i].inputs));
            pool.give(std::move(candidates[i].outputs));
        }
        RateCapture kept = std::move(candidates[best]);
        candidates.clear();
        candidates.push_back(std::move(kept));
    };

    for (std::size_t ri = 0; ri < std::size(kRates); ++ri) {
        const std::uint32_t rate = kRates[ri];
        if (report.has_failure()) break;
        const std::string rate_label = "r" + std::to_string(rate);
        context.progress(2 * ri + 1, 2 * std::size(kRates), rate_label + "-multitone");
        rig::Rig rig(context, report);
        if (!rig.open()) break;
        Json element = Json::object();
        element["rate"] = rate;
        if (rate == 48000) reference_settled = true;
        if (!rig.renderer()->start(signal_setup_at(rate))) {
            // A refused rate is the measurement itself, not the test's failure.
            element["prepared"] = false;
            element["step"] = rig.renderer()->step_text();
            element["result"] = rig.renderer()->step_result();
            rates.push_back(std::move(element));
            if (reference_settled) prune();
            continue;
        }
        Renderer& renderer = *rig.renderer();
        element["prepared"] = true;
        element["step"] = "";
        element["result"] = 0;
        element["latency"] = json_count(static_cast<std::uint32_t>(renderer.latency_samples()));

        // Four one-second multitone bursts, one per band centre.
        const std::size_t length = static_cast<std::size_t>(rate) * 4;
        multitone.resize(length);
        for (std::size_t i = 0; i < std::size(kBandCentres); ++i) {
            multitone_signal(std::span<float>(multitone).subspan(i * rate, rate), rate, kBandCentres[i], kHalfOctave,
                             kTones, kMultitoneDb);
        }
        RateCapture capture;
        capture.rate = rate;
        capture.inputs = pool.take(renderer.input_buses());
        assign_main_bus_signal(capture.inputs, renderer.input_buses(), multitone);
        renderer.reuse_output_storage(pool.take(renderer.output_buses()));
        renderer.render(capture.inputs, block_list(length, 512), {});
        capture.outputs = renderer.take_outputs();
        Json gains = Json::array();
        // Control values are held on purpose, no sound: the gains and the
        // response are those of the audio buses.
        const std::vector<bool> levels = audio_level_buses(renderer.output_buses());
        for (std::size_t i = 0; i < std::size(kBandCentres); ++i) {
            const std::uint64_t from = i * rate + rate / 2, to = (i + 1) * rate;
            const double in = rms_value(signal_window_of(multitone, from, to));
            double out = 0.0;
            for (std::size_t b = 0; b < capture.outputs.size(); ++b) {
                if (b < levels.size() && !levels[b]) continue;
                for (const Signal& channel : capture.outputs[b])
                    out = std::max(out, rms_value(signal_window_of(channel, from, to)));
            }
            const std::int64_t gain = gain_cdb(out, in);
            capture.gains.push_back(gain);
            Json g = Json::object();
            g["hz"] = kBandCentres[i];
            g["gain_cdb"] = gain;
            gains.push_back(std::move(g));
        }

        std::int64_t impulse_peak_cdb = -20000;
        std::uint64_t decay_us = 0, t30_us = 0;
        std::int32_t decay_range_db = 0;
        Json bands = Json::array();
        // The impulse meets a cleared plug-in.
        context.progress(2 * ri + 2, 2 * std::size(kRates), rate_label + "-impulse");
        if (!renderer.reactivate()) {
            report.record_failure(renderer.step_text(), renderer.step_result());
        } else {
            if (impulse_inputs.empty()) impulse_inputs = pool.take(renderer.input_buses());
            Signal impulse(std::move(multitone));
            std::fill(impulse.begin(), impulse.end(), 0.0f);
            impulse[rate / 100] = 0.5f;
            assign_main_bus_signal(impulse_inputs, renderer.input_buses(), impulse);
            multitone = std::move(impulse);
            renderer.reuse_output_storage(pool.take(renderer.output_buses()));
            renderer.render(impulse_inputs, block_list(length, 512), {});
            const Signal* response = first_channel(renderer.outputs(), levels);
            const Signal none;
            const PeakProfile peak = peak_and_position(response != nullptr ? *response : none);
            if (peak.found) {
                impulse_peak_cdb = to_cdb(peak.peak);
                if (peak.after_peak_end > peak.peak_index + 1) {
                    decay_us = (peak.after_peak_end - peak.peak_index - 1) * 1000000 / rate;
                }
                const std::size_t start = static_cast<std::size_t>(peak.peak_index) + std::max<std::size_t>(1, rate / 2000);
                const DecayTime decay = decay_time(*response, start);
                if (decay.found) {
                    t30_us = microseconds_rounded(decay.samples, rate);
                    decay_range_db = decay.range_db;
                }
                for (const std::uint32_t hz : kDecayBands) {
                    const DecayTime band = band_decay_time(*response, start, rate, hz);
                    Json b = Json::object();
                    b["hz"] = hz;
                    b["t30_us"] = json_count(band.found ? microseconds_rounded(band.samples, rate) : 0);
                    b["range_db"] = band.found ? band.range_db : 0;
                    bands.push_back(std::move(b));
                }
            }
            pool.give(renderer.take_outputs());
        }
        if (bands.empty()) {
            for (const std::uint32_t hz : kDecayBands) {
                Json b = Json::object();
                b["hz"] = hz;
                b["t30_us"] = 0;
                b["range_db"] = 0;
                bands.push_back(std::move(b));
            }
        }
        capture.non_finite = renderer.stats().non_finite_samples;
        element["non_finite"] = json_count(renderer.stats().non_finite_samples);
        element["process_failures"] = json_count(renderer.stats().process_failures);
        element["gains"] = std::move(gains);
        element["impulse_peak_cdb"] = impulse_peak_cdb;
        element["decay_us"] = json_count(decay_us);
        element["t30_us"] = json_count(t30_us);
        element["decay_range_db"] = decay_range_db;
        element["t30_bands"] = std::move(bands);
        rates.push_back(std::move(element));
        if (rate == 48000) {
            reference_found = true;
            reference_gains = capture.gains;
        }
        candidates.push_back(std::move(capture));
        if (reference_settled) prune();
    }
    prune();

    EvidenceCase evidence;
    if (!candidates.empty()) {
        const RateCapture& chosen = candidates.front();
        evidence = EvidenceCase(static_cast<double>(chosen.rate), std::to_string(chosen.rate) + " Hz", chosen.inputs,
                                chosen.outputs);
    }
    Json band = Json::object();
    band["tones"] = kTones;
    band["octaves"] = 1;
    report.measurements["gain_band"] = std::move(band);
    report.measurements["rates"] = std::move(rates);
    report.write_bus_counts();
    TestOutput out;
    report.finish(out, evidence);
    return out;
}
const TestRegistration registered_corr_sample_rates{test_id::kCorrSampleRates, &run_corr_sample_rates};

TestOutput run_corr_tail_reported(TestContext& context) {
    TestReport report(context, test_id::kCorrTailReported);
    EvidenceCase evidence;
    const Signal noise = pink_noise_signal(kNoiseSamples, -18.0, context.seed ^ kSignalPinkTag);
    // The end of the sound is measured with the same two signals that
    // safe.returns-to-silence plays: a plug-in whose ring-down only a tone
    // sets off (a dynamic band, a resonance) must not read as ending at once.
    const std::vector<NamedSignal> signals{{"sine", sine_signal(kNoiseSamples, 48000.0, 1000.0, -12.0)},
                                           {"pink", noise}};
    std::uint64_t latency = 0, tail = 0, wait = 0, measured = 0, tail_non_finite = 0;
    bool infinite = false, too_long = false, still_sounding = false, rendered = false;
    double offset = 0.0;
    std::string tail_signal = signals.front().name;
    for (std::size_t k = 0; k < signals.size() && !too_long && !report.has_failure(); ++k) {
        context.progress(k + 1, signals.size(), signals[k].name);
        rig::Rig rig(context, report);
        if (!rig.open() || !rig.start(signal_setup_at(48000.0))) break;
        Renderer& renderer = *rig.renderer();
        if (k == 0) {
            latency = static_cast<std::uint32_t>(renderer.latency_samples());
            tail = static_cast<std::uint32_t>(renderer.tail_samples());
            infinite = tail == kCorrInfiniteTail;
            wait = infinite ? kInfiniteTailWait : latency + tail + kExtraWait;
            too_long = wait > kLongestWait;
            if (too_long) break;
        }
        Signal input = signals[k].samples;
        input.resize(static_cast<std::size_t>(wait + kNoiseSamples), 0.0f);
        const BusSignals inputs = main_bus_signal(renderer.input_buses(), input);
        renderer.render(inputs, block_list(input.size(), 512), {});
        const TailReading reading = read_tail(renderer.outputs(), kNoiseSamples, wait + kNoiseSamples,
                                              audio_level_buses(renderer.output_buses()));
        const std::uint64_t end = reading.end;
        const std::uint64_t this_tail = end > latency + kNoiseSamples ? end - (latency + kNoiseSamples) : 0;
        offset = std::max(offset, reading.offset);
        tail_non_finite += count_non_finite(renderer.outputs(), kNoiseSamples, wait + kNoiseSamples);
        // The longest tail decides; on a tie the earlier signal stays.
        if (!rendered || this_tail > measured) {
            measured = this_tail;
            still_sounding = end >= wait + kNoiseSamples;
            tail_signal = signals[k].name;
            evidence = EvidenceCase("tail / " + signals[k].name, inputs, renderer.outputs());
        }
        rendered = true;
    }
    // A tail clearly longer than reported is the finding; keep its audio.
    const bool tail_evidence_stays = measured >= tail && measured - tail >= kEvidenceMargin;

    Json resets = Json::array();
    for (const char* mode : {"restart", "reactivate"}) {
        if (!rendered || infinite || report.has_failure()) break;
        rig::Rig rig(context, report);
        if (!rig.open() || !rig.start(signal_setup_at(48000.0))) break;
        Renderer& renderer = *rig.renderer();
        const std::vector<bool> levels = audio_level_buses(renderer.output_buses());
        renderer.render(main_bus_signal(renderer.input_buses(), noise), block_list(kNoiseSamples, 512), {});
        // A control value is held on purpose, so it is no tail; but one that
        // a reset carries over is what was there before coming out after.
        const std::vector<float> fresh = control_values(renderer.outputs(), levels, false);
        const std::vector<float> before = control_values(renderer.outputs(), levels, true);
        if (std::string_view(mode) == "restart") {
            renderer.restart_processing();
        } else if (!renderer.reactivate()) {
            report.record_failure(renderer.step_text(), renderer.step_result());
            break;
        }
        renderer.render({}, block_list(kNoiseSamples, 512), {});
        const TailReading reading = read_tail(renderer.outputs(), 0, kNoiseSamples, levels);
        const std::int64_t after = to_cdb(reading.peak);
        const std::int64_t carried =
            to_cdb(carried_control_value(fresh, before, control_values(renderer.outputs(), levels, false)));
        const std::uint64_t non_finite = count_non_finite(renderer.outputs(), 0, kNoiseSamples);
        Json r = Json::object();
        r["mode"] = mode;
        r["after_peak_cdb"] = after;
        r["after_offset_cdb"] = to_cdb(reading.offset);
        r["control_carried_cdb"] = carried;
        r["non_finite"] = json_count(non_finite);
        resets.push_back(std::move(r));
        if ((after > kSilenceCdb || carried > kSilenceCdb || non_finite != 0) && !tail_evidence_stays) {
            evidence = EvidenceCase(std::string("after ") + mode, BusSignals{}, renderer.outputs());
        }
    }

    report.measurements["latency"] = json_count(latency);
    report.measurements["tail"] = json_count(tail);
    report.measurements["tail_infinite"] = infinite;
    report.measurements["tail_too_long"] = too_long;
    report.measurements["wait_samples"] = json_count(wait);
    report.measurements["level_cdb"] = kSilenceCdb;
    report.measurements["tail_signal"] = tail_signal;
    report.measurements["measured_tail"] = json_count(measured);
    report.measurements["still_sounding"] = still_sounding;
    report.measurements["offset_cdb"] = to_cdb(offset);
    report.measurements["tail_non_finite"] = json_count(tail_non_finite);
    report.measurements["resets"] = std::move(resets);
    report.write_bus_counts();
    TestOutput out;
    report.finish(out, evidence);
    return out;
}
const TestRegistration registered_corr_tail_reported{test_id::kCorrTailReported, &run_corr_tail_reported};

TestOutput run_corr_left_right(TestContext& context) {
    TestReport report(context, test_id::kCorrLeftRight);
    EvidenceCase evidence;
    const std::vector<NamedSignal> signals{
        {"sine", sine_signal(48000, 48000.0, 1000.0, -12.0)},
        {"pink", pink_noise_signal(192000, -18.0, context.seed ^ kSignalPinkTag)},
    };
    const char* const sides[] = {"left", "right", "both"};
    bool stereo = true;
    bool ended = false;
    std::int64_t worst = std::numeric_limits<std::int64_t>::min();
    std::string worst_name;
    // Buffers passed round from case to case (fresh memory is costly to
    // touch); the worst case's buffers are set aside for the evidence.
    BusSignals inputs(1, std::vector<Signal>(2)), worst_inputs, worst_outputs, spare_outputs;
    for (Signal& channel : inputs[0]) channel.reserve(signals.back().samples.size());
    Json cases = Json::array();
    std::uint64_t case_number = 0;
    for (const NamedSignal& signal : signals) {
        if (ended || !stereo || report.has_failure()) break;
        const Signal silence = silence_signal(signal.samples.size());
        for (const char* side : sides) {
            context.progress(++case_number, signals.size() * std::size(sides), signal.name + "-" + side);
            rig::Rig rig(context, report);
            if (!rig.open() || !rig.start(signal_setup_at(48000.0))) {
                ended = true;
                break;
            }
            Renderer& renderer = *rig.renderer();
            const std::string_view s(side);
            inputs.resize(1);
            inputs[0].resize(2);
            const Signal& left_in = s == "right" ? silence : signal.samples;
            const Signal& right_in = s == "left" ? silence : signal.samples;
            inputs[0][0].assign(left_in.begin(), left_in.end());
            inputs[0][1].assign(right_in.begin(), right_in.end());
            if (!spare_outputs.empty()) renderer.reuse_output_storage(std::move(spare_outputs));
            renderer.render(inputs, block_list(signal.samples.size(), 512), {});
            BusSignals outputs = renderer.take_outputs();
            if (renderer.input_buses().empty() || renderer.output_buses().empty() ||
                bus_channel_count(renderer.input_buses()[0]) != 2 || outputs.empty() || outputs[0].size() != 2) {
                stereo = false;
                break;
            }
            const std::uint64_t length = signal.samples.size();
            const std::uint64_t from = length > 48000 ? 48000 : length / 2;
            const std::int64_t left = to_cdb(rms_value(signal_window_of(outputs[0][0], from, length)));
            const std::int64_t right = to_cdb(rms_value(signal_window_of(outputs[0][1], from, length)));
            Json c = Json::object();
            c["signal"] = signal.name;
            c["side"] = side;
            c["left_cdb"] = left;
            c["right_cdb"] = right;
            cases.push_back(std::move(c));
            const std::int64_t deviation = s == "left" ? right - left : s == "right" ? left - right : std::abs(left - right);
            if (deviation > worst) {
                worst = deviation;
                worst_name = signal.name + " / " + side;
                std::swap(inputs, worst_inputs);
                std::swap(outputs, worst_outputs);
            }
            spare_outputs = std::move(outputs);
        }
    }
    if (!worst_name.empty()) evidence = EvidenceCase(worst_name, worst_inputs, worst_outputs);
    report.measurements["stereo"] = stereo;
    report.measurements["cases"] = std::move(cases);
    report.write_bus_counts();
    TestOutput out;
    report.finish(out, evidence);
    return out;
}
const TestRegistration registered_corr_left_right{test_id::kCorrLeftRight, &run_corr_left_right};

}  // namespace quarnel::suite
