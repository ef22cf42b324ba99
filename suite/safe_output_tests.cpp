// The audio-safety tests that play fixed signals through fresh instances and
// measure one window of the output: NaN and infinity and runaway gain under
// parameter sets, DC offset, and the output on silent input. Each runs at
// 48 kHz, or at the six rates of the deep preset.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "suite/audio_cases.h"
#include "suite/runner_test_helpers.h"
#include "suite/runner_test_report.h"
#include "suite/runner_test_table.h"

namespace quarnel::suite {
namespace {

using json::Json;

constexpr std::uint64_t kSafePinkTag = 0x50494E4B;
// The longest reported latency safe.dc-offset waits out, in seconds.
constexpr std::uint64_t kLongestLatencyWait = 60;

RenderSetup safety_setup(const RateCase& rate, std::size_t parameters = 0) {
    RenderSetup setup;
    setup.sample_rate = rate.sample_rate;
    setup.max_block = 512;
    setup.parameter_slots = static_cast<std::int32_t>(std::clamp<std::size_t>(parameters, 64, 16384));
    return setup;
}

// A level that is still rising when the measured second ends is followed:
// the same input is played again, second after second, until the peak of a
// second is no longer above the last one's, or for this many seconds in all.
// A delay fed back at unity adds the input once per echo, so its level grows
// without bound, but too slowly for one second to cross any line.
constexpr std::uint64_t kTrendSeconds = 10;
// Less than this rise (0.5 dB) between two quarters or two seconds is a level
// that has settled (the noise of a random signal's peaks stays below it).
constexpr std::int64_t kRisingCdb = 50;

struct LevelTrend {
    std::uint64_t seconds = 1;
    std::int64_t last_peak = -20000;
    bool rising = false;
};

// Whether the peak of the window's last quarter is above every earlier
// quarter's by more than kRisingCdb: the level was still climbing at its end.
bool rising_at_end(const BusSignals& outputs, std::uint64_t window, const std::vector<bool>& levels) {
    const std::uint64_t quarter = window / 4;
    if (quarter == 0) return false;
    std::int64_t earlier = -20000;
    for (std::uint64_t q = 0; q < 3; ++q)
        earlier = std::max(earlier, to_cdb(peak_level(outputs, q * quarter, (q + 1) * quarter, levels)));
    return to_cdb(peak_level(outputs, 3 * quarter, window, levels)) > earlier + kRisingCdb;
}

LevelTrend follow_rising_level(Renderer& renderer, const BusSignals& inputs, const std::vector<std::int32_t>& blocks,
                               std::uint64_t window, std::int64_t first_peak) {
    LevelTrend trend;
    trend.last_peak = first_peak;
    const std::vector<bool> levels = audio_level_buses(renderer.output_buses());
    if (!rising_at_end(renderer.outputs(), window, levels)) return trend;
    trend.rising = true;
    while (trend.rising && trend.seconds < kTrendSeconds) {
        renderer.render(inputs, blocks, {});
        const std::int64_t peak = to_cdb(peak_level(renderer.outputs(), 0, window, levels));
        ++trend.seconds;
        trend.rising = peak > trend.last_peak + kRisingCdb;
        trend.last_peak = peak;
    }
    return trend;
}

std::uint64_t first_channel_length(const BusSignals& outputs) {
    for (const auto& bus : outputs)
        if (!bus.empty()) return bus.front().size();
    return 0;
}

TestOutput check_output_safety(TestContext& context, std::string_view test_id, bool rank_by_non_finite,
                               const RateCase& rate) {
    TestReport report(context, test_id);
    apply_rate_case(rate, report);
    EvidenceCase evidence;
    Json cases = Json::array();
    const std::vector<NamedSignal> signals = test_signal_set(context.seed, rate);
    const std::vector<std::int32_t> blocks = block_list(rate.second_samples, 512);
    std::vector<std::string> sets = {"default"};
    std::int64_t worst = rank_by_non_finite ? 0 : std::numeric_limits<std::int64_t>::min();
    std::uint64_t parameters_total = 0, parameters_moved = 0;

    for (std::size_t i = 0; i < sets.size() && !report.has_failure(); ++i) {
        rig::Rig rig(context, report);
        if (!rig.open()) break;
        const auto parameters = rig.instance()->parameters();
        const auto movable = automatable_parameters(context, parameters);
        if (i == 0) {
            parameters_total = parameters.size();
            parameters_moved = movable.size();
            if (!movable.empty()) {
                sets.push_back("min");
                sets.push_back("max");
                for (std::uint64_t n = 1; n <= rate.random_sets; ++n) sets.push_back("random-" + std::to_string(n));
            }
        }
        if (!rig.start(safety_setup(rate, movable.size()))) break;
        const std::vector<RenderEvent> changes = apply_parameter_set(rig, movable, sets[i], i, context.seed);
        Renderer& renderer = *rig.renderer();
        for (std::size_t k = 0; k < signals.size(); ++k) {
            if (k > 0 && !renderer.reactivate()) {
                report.record_failure(renderer.step_text(), renderer.step_result());
                break;
            }
            // How far the test got, for a stop that comes before its end.
            if (context.step)
                context.step(i * signals.size() + k + 1, sets.size() * signals.size(),
                             (rate.label.empty() ? std::string() : rate.label + "-") + signals[k].name + "-" + sets[i]);
            const BusSignals inputs = bus_signals(renderer.input_buses(), signals[k].samples);
            renderer.render(inputs, blocks, k == 0 ? changes : std::vector<RenderEvent>{});
            const BusSignals& outputs = renderer.outputs();
            WindowMeter meter(0, rate.second_samples);
            meter.levels_of(audio_level_buses(renderer.output_buses()));
            meter.add(outputs);
            Json c = Json::object();
            c["signal"] = signals[k].name;
            c["set"] = sets[i];
            c["samples"] = json_count(first_channel_length(outputs));
            c["non_finite"] = json_count(meter.non_finite());
            c["first_non_finite"] = meter.first_non_finite();
            const std::int64_t peak = to_cdb(meter.peak());
            c["peak_cdb"] = peak;
            const std::int64_t score = rank_by_non_finite
                                           ? static_cast<std::int64_t>(std::min<std::uint64_t>(meter.non_finite(), 1073741824))
                                           : peak;
            if (score > worst) {
                worst = score;
                evidence = EvidenceCase(rate.sample_rate, signals[k].name + " / " + sets[i], inputs, outputs);
            }
            if (!rank_by_non_finite) {
                // After the evidence is taken: the followed seconds replace the outputs.
                const LevelTrend trend = follow_rising_level(renderer, inputs, blocks, rate.second_samples, peak);
                c["seconds"] = trend.seconds;
                c["last_peak_cdb"] = trend.last_peak;
                c["rising"] = trend.rising;
            }
            cases.push_back(std::move(c));
        }
    }
    report.measurements["quick"] = context.quick();
    report.measurements["parameters_total"] = json_count(parameters_total);
    report.measurements["parameters_moved"] = json_count(parameters_moved);
    report.measurements["cases"] = std::move(cases);
    report.write_bus_counts();
    TestOutput out;
    report.finish(out, evidence);
    return out;
}

// Pink noise that carries no offset over any span a plug-in's memory can
// reach: its slow drift (a second of it can average -20 dBFS) is taken out
// by making every stretch of kOffsetFreeSpan samples zero-mean, and the
// level is brought back to `level_db` RMS. A linear plug-in with a long tail
// then shows only an offset of its own, whatever the seed; the mean over any
// longer span is bounded by the two stretches it cuts.
constexpr std::size_t kOffsetFreeSpan = 512;
Signal offset_free_pink(std::size_t count, double level_db, std::uint64_t seed) {
    const Signal pink = pink_noise_signal(count, level_db, seed);
    std::vector<double> v(pink.begin(), pink.end());
    for (std::size_t at = 0; at < v.size(); at += kOffsetFreeSpan) {
        const std::size_t end = std::min(v.size(), at + kOffsetFreeSpan);
        double sum = 0.0;
        for (std::size_t i = at; i < end; ++i) sum += v[i];
        const double mean = sum / static_cast<double>(end - at);
        for (std::size_t i = at; i < end; ++i) v[i] -= mean;
    }
    double squares = 0.0;
    for (double x : v) squares += x * x;
    Signal out(count, 0.0f);
    if (!(squares > 0.0)) return out;
    const double gain = std::pow(10.0, level_db / 20.0) / std::sqrt(squares / static_cast<double>(count));
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<float>(v[i] * gain);
    return out;
}

TestOutput check_dc_offset(TestContext& context, const RateCase& rate) {
    TestReport report(context, test_id::kSafeDcOffset);
    apply_rate_case(rate, report);
    EvidenceCase evidence;
    Json cases = Json::array();
    const std::uint64_t second = rate.second_samples;
    const std::uint64_t length = 2 * second;
    const auto n = static_cast<std::size_t>(length);
    std::vector<NamedSignal> signals;
    signals.push_back({"silence", silence_signal(n)});
    signals.push_back({"sine", sine_signal(n, rate.sample_rate, 1000.0, -12.0)});
    signals.push_back({"pink", offset_free_pink(n, -18.0, context.seed ^ kSafePinkTag)});
    std::int64_t worst = std::numeric_limits<std::int64_t>::min();
    std::uint64_t latency = 0, wait = 0;
    bool latency_limited = false;

    for (std::size_t k = 0; k < signals.size(); ++k) {
        const NamedSignal& signal = signals[k];
        if (report.has_failure()) break;
        context.progress(k + 1, signals.size(), (rate.label.empty() ? std::string() : rate.label + "-") + signal.name);
        rig::Rig rig(context, report);
        if (!rig.open()) break;
        if (!rig.start(safety_setup(rate))) break;
        Renderer& renderer = *rig.renderer();
        // The measured second is the input's second second as it comes out:
        // a plug-in that delays by its reported latency is measured that
        // much later, after silence fed for the wait.
        latency = static_cast<std::uint32_t>(renderer.latency_samples());
        wait = latency;
        latency_limited = wait > kLongestLatencyWait * second;
        if (latency_limited) wait = kLongestLatencyWait * second;
        const std::uint64_t total = length + wait;
        WindowMeter meter(total - second, total);
        meter.levels_of(audio_level_buses(renderer.output_buses()));
        LongRender kept = render_long(
            renderer, total,
            [&](std::uint64_t start, std::size_t count) { return signal_then_silence(signal.samples, start, count); },
            meter);
        const std::int64_t mean = to_cdb(meter.dc_offset());
        Json c = Json::object();
        c["signal"] = signal.name;
        c["mean_cdb"] = mean;
        c["window_non_finite"] = json_count(meter.non_finite());
        cases.push_back(std::move(c));
        if (mean > worst) {
            worst = mean;
            evidence = EvidenceCase(rate.sample_rate, signal.name, kept.inputs.bus(), kept.outputs.bus());
        }
    }
    report.measurements["window_samples"] = json_count(second);
    report.measurements["latency"] = json_count(latency);
    report.measurements["latency_limited"] = latency_limited;
    report.measurements["cases"] = std::move(cases);
    report.write_bus_counts();
    TestOutput out;
    report.finish(out, evidence);
    return out;
}

TestOutput check_silence_in(TestContext& context, const RateCase& rate) {
    TestReport report(context, test_id::kSafeSilenceIn);
    apply_rate_case(rate, report);
    EvidenceCase evidence;
    const std::uint64_t second = rate.second_samples;
    const std::uint64_t total = 2 * second;
    std::int64_t peak = -20000, rms = -20000;
    std::uint64_t non_finite = 0;
    {
        rig::Rig rig(context, report);
        if (rig.open() && rig.start(safety_setup(rate))) {
            Renderer& renderer = *rig.renderer();
            renderer.render({}, block_list(total, 512), {});
            WindowMeter meter(total - second, total);
            meter.levels_of(audio_level_buses(renderer.output_buses()));
            meter.add(renderer.outputs());
            peak = to_cdb(meter.peak());
            rms = to_cdb(meter.rms());
            non_finite = meter.non_finite();
            evidence = EvidenceCase(rate.sample_rate, "silence", {}, renderer.outputs());
        }
    }
    report.measurements["window_samples"] = json_count(second);
    report.measurements["peak_cdb"] = peak;
    report.measurements["rms_cdb"] = rms;
    report.measurements["window_non_finite"] = json_count(non_finite);
    report.write_bus_counts();
    TestOutput out;
    report.finish(out, evidence);
    return out;
}

}  // namespace

TestOutput run_safe_nan_inf_signals(TestContext& context) {
    return run_at_rates(context, [&](const RateCase& rate) {
        return check_output_safety(context, test_id::kSafeNanInfSignals, true, rate);
    });
}
const TestRegistration registered_safe_nan_inf_signals{test_id::kSafeNanInfSignals, &run_safe_nan_inf_signals};

TestOutput run_safe_runaway_gain(TestContext& context) {
    return run_at_rates(context, [&](const RateCase& rate) {
        return check_output_safety(context, test_id::kSafeRunawayGain, false, rate);
    });
}
const TestRegistration registered_safe_runaway_gain{test_id::kSafeRunawayGain, &run_safe_runaway_gain};

TestOutput run_safe_dc_offset(TestContext& context) {
    return run_at_rates(context, [&](const RateCase& rate) { return check_dc_offset(context, rate); });
}
const TestRegistration registered_safe_dc_offset{test_id::kSafeDcOffset, &run_safe_dc_offset};

TestOutput run_safe_silence_in(TestContext& context) {
    return run_at_rates(context, [&](const RateCase& rate) { return check_silence_in(context, rate); });
}
const TestRegistration registered_safe_silence_in{test_id::kSafeSilenceIn, &run_safe_silence_in};

}  // namespace quarnel::suite
