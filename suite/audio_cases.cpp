#include "suite/audio_cases.h"

#include <algorithm>
#include <cmath>

#include "suite/runner_test_helpers.h"

namespace quarnel::suite {
namespace {

constexpr std::uint64_t kPinkTag = 0x50494E4B;
constexpr std::uint64_t kParameterSetTag = 0x5341464530;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;
constexpr std::uint64_t kJsonCap = 9007199254740992ull;

}  // namespace

void apply_rate_case(const RateCase& rate, TestReport& report) {
    if (rate.label.empty()) return;
    const std::uint64_t hz = rate.sample_rate >= 1.0 ? static_cast<std::uint64_t>(rate.sample_rate) : 0;
    report.measurements["sample_rate"] = std::min(hz, kJsonCap);
    report.evidence_prefix = rate.label;
}

std::vector<NamedSignal> test_signal_set(std::uint64_t seed, const RateCase& rate, std::size_t count) {
    const auto n = static_cast<std::size_t>(rate.second_samples);
    std::vector<NamedSignal> set;
    set.reserve(5);
    if (count > 0) set.push_back({"sine", sine_signal(n, rate.sample_rate, 1000.0, -12.0)});
    if (count > 1) set.push_back({"pink", pink_noise_signal(n, -18.0, seed ^ kPinkTag)});
    if (count > 2) set.push_back({"silence", silence_signal(n)});
    if (count > 3) set.push_back({"impulse", impulse_signal(n, 100, 1.0f)});
    if (count > 4) set.push_back({"sweep", log_sweep_signal(n, rate.sample_rate, 20.0, 20000.0, -12.0)});
    return set;
}

void WindowMeter::add(const BusSignals& outputs, std::uint64_t start) {
    std::size_t index = 0;
    for (std::size_t bi = 0; bi < outputs.size(); ++bi) {
        const auto& bus = outputs[bi];
        const bool level = bi >= level_buses_.size() || level_buses_[bi];
        for (const Signal& channel : bus) {
            if (channels_.size() <= index) channels_.resize(index + 1);
            Channel& acc = channels_[index++];
            const std::uint64_t end = start + channel.size();
            const std::uint64_t b = std::min(end, to_);
            const std::uint64_t a = std::min(std::max(from_, start), b);
            if (a == b) continue;
            const float* v = channel.data() + (a - start);
            const auto n = static_cast<std::size_t>(b - a);
            if (level) acc.count += n;
            const SampleScan scan = scan_samples(v, n);
            if (level) peak_ = std::max(peak_, static_cast<double>(scan.peak));
            non_finite_ += scan.non_finite;
            if (scan.non_finite != 0) {
                for (std::size_t i = 0; i < n; ++i) {
                    if (!is_non_finite(v[i])) continue;
                    const auto at = static_cast<std::int64_t>(a + i - from_);
                    if (first_ < 0 || at < first_) first_ = at;
                    break;
                }
            }
            if (!sums_ || !level) continue;
            // In sample order, as one running sum: the same bits however the
            // window is cut into pieces.
            double sum = acc.sum, squares = acc.squares;
            float lowest = acc.lowest, highest = acc.highest;
            if (scan.non_finite == 0) {
                for (std::size_t i = 0; i < n; ++i) {
                    sum += v[i];
                    squares += static_cast<double>(v[i]) * v[i];
                    lowest = std::min(lowest, v[i]);
                    highest = std::max(highest, v[i]);
                }
            } else {
                for (std::size_t i = 0; i < n; ++i) {
                    if (is_non_finite(v[i])) continue;
                    sum += v[i];
                    squares += static_cast<double>(v[i]) * v[i];
                    lowest = std::min(lowest, v[i]);
                    highest = std::max(highest, v[i]);
                }
            }
            acc.sum = sum;
            acc.squares = squares;
            acc.lowest = lowest;
            acc.highest = highest;
        }
    }
}

double WindowMeter::dc_offset() const {
    double worst = 0.0;
    for (const Channel& c : channels_)
        if (c.count != 0) worst = std::max(worst, std::fabs(c.sum / static_cast<double>(c.count)));
    return worst;
}

double WindowMeter::peak() const { return peak_; }

double WindowMeter::spread() const {
    double widest = 0.0;
    for (const Channel& c : channels_)
        if (c.count != 0 && c.lowest <= c.highest)
            widest = std::max(widest, static_cast<double>(c.highest) - static_cast<double>(c.lowest));
    return widest;
}

double WindowMeter::rms() const {
    double worst = 0.0;
    for (const Channel& c : channels_)
        if (c.count != 0) worst = std::max(worst, std::sqrt(c.squares / static_cast<double>(c.count)));
    return worst;
}

std::vector<double> WindowMeter::channel_rms() const {
    std::vector<double> out;
    out.reserve(channels_.size());
    for (const Channel& c : channels_)
        out.push_back(c.count != 0 ? std::sqrt(c.squares / static_cast<double>(c.count)) : 0.0);
    return out;
}

double max_dc_offset(const BusSignals& outputs, std::uint64_t from, std::uint64_t to) {
    WindowMeter meter(from, to);
    meter.add(outputs);
    return meter.dc_offset();
}

std::uint64_t count_non_finite(const BusSignals& outputs, std::uint64_t from, std::uint64_t to, std::int64_t* first) {
    WindowMeter meter(from, to, false);
    meter.add(outputs);
    if (first != nullptr) *first = meter.first_non_finite();
    return meter.non_finite();
}

double peak_level(const BusSignals& outputs, std::uint64_t from, std::uint64_t to, const std::vector<bool>& level_buses) {
    WindowMeter meter(from, to, false);
    meter.levels_of(level_buses);
    meter.add(outputs);
    return meter.peak();
}

std::vector<bool> audio_level_buses(const std::vector<adapters::vst3::BusInfo>& outputs) {
    std::vector<bool> level(outputs.size(), true);
    for (std::size_t b = 0; b < outputs.size(); ++b) level[b] = !outputs[b].control_voltage;
    return level;
}

std::vector<adapters::vst3::ParameterInfo> automatable_parameters(
    const TestContext& context, const std::vector<adapters::vst3::ParameterInfo>& parameters) {
    return testable_parameters(context, parameters, false);
}

std::vector<RenderEvent> apply_parameter_set(rig::Rig& rig, const std::vector<adapters::vst3::ParameterInfo>& parameters,
                                             std::string_view set, std::uint64_t set_index, std::uint64_t run_seed) {
    std::vector<RenderEvent> events;
    if (set == "default" || rig.instance() == nullptr) return events;
    events.reserve(parameters.size());
    SplitMix64 generator{(set_index * kFnvPrime + kParameterSetTag) ^ run_seed};
    const std::uint64_t position = rig.renderer() != nullptr ? rig.renderer()->position() : 0;
    for (const auto& p : parameters) {
        double value = 0.0;
        if (set == "min") {
            value = 0.0;
        } else if (set == "max") {
            value = 1.0;
        } else {
            const double r = random_unit(generator);
            if (p.step_count >= 1 && p.step_count <= 1048575) {
                const double steps = static_cast<double>(p.step_count);
                value = std::round(r * steps) / steps;
            } else {
                value = r;
            }
        }
        value = std::clamp(value, 0.0, 1.0);
        rig.instance()->set_param_normalized(p.id, value);
        events.push_back({position, p.id, value});
    }
    return events;
}

double parameter_default_value(const adapters::vst3::ParameterInfo& parameter) {
    const double v = parameter.default_normalized.value_or(0.5);
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.5;
}

const std::vector<std::uint64_t>& deep_rates() {
    static const std::vector<std::uint64_t> rates = {44100, 48000, 88200, 96000, 176400, 192000};
    return rates;
}

std::vector<RateCase> rate_cases(const TestContext& context) {
    const std::uint64_t sets = context.counts.safety_random_sets;
    if (!context.deep()) return {RateCase{48000.0, 48000, sets, ""}};
    std::vector<RateCase> cases;
    for (const std::uint64_t r : deep_rates())
        cases.push_back(RateCase{static_cast<double>(r), r, r == 48000 ? sets : std::min<std::uint64_t>(sets, 8),
                                 "r" + std::to_string(r)});
    return cases;
}

TestOutput run_at_rates(TestContext& context, const RateCore& core) {
    const std::vector<RateCase> cases = rate_cases(context);
    if (!context.deep()) return core(cases.front());
    TestOutput out;
    json::Json rates = json::Json::array();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const RateCase& rate = cases[i];
        // The rate is a step of its own; a test that counts its cases names
        // them within it.
        context.progress(i + 1, cases.size(), rate.label);
        TestOutput one = core(rate);
        json::Json entry = json::Json::object();
        entry["sample_rate"] = std::min(rate.second_samples, kJsonCap);
        auto parsed = json::parse(one.measurements);
        entry["measurements"] = parsed ? std::move(*parsed) : json::Json::object();
        rates.push_back(std::move(entry));
        for (std::string& name : one.evidence) out.evidence.push_back(std::move(name));
    }
    json::Json top = json::Json::object();
    top["sample_rate"] = 48000;
    top["block"] = 512;
    top["seed"] = std::min(context.seed, kJsonCap);
    top["rates"] = std::move(rates);
    out.measurements = json::write_compact(top);
    return out;
}

}  // namespace quarnel::suite
