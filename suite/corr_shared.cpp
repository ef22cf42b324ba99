#include "suite/corr_shared.h"

#include <algorithm>
#include <numeric>

#include "suite/signals.h"
#include "suite/runner_test_helpers.h"

namespace quarnel::suite {
namespace {
using core::vst3::ParameterFlags::kIsBypass;
using core::vst3::ParameterFlags::kIsReadOnly;

constexpr std::uint64_t kCorrPinkTag = 0x50494E4B;
constexpr std::uint64_t kBlockTag = 0x424C4F434B;
constexpr std::uint64_t kStrongCap = 1073741824;  // 2^30
// Automation of a fresh render: four moves away from the default in the
// second half of a 98304-sample render, and back; every position is a
// multiple of 4096 from the render's start, so it begins a block in every
// block configuration the tests use.
constexpr std::uint64_t kAutomationAway = 49152;
constexpr std::uint64_t kAutomationBack = 65536;
constexpr std::uint64_t kAutomationStep = 4096;
constexpr std::size_t kAutomatedMost = 4;

SignalView window_of(const Signal& channel, std::uint64_t from, std::uint64_t to) {
    const std::uint64_t e = std::min<std::uint64_t>(to, channel.size());
    const std::uint64_t a = std::min(from, e);
    return SignalView(channel.data() + a, static_cast<std::size_t>(e - a));
}

}  // namespace

FreshRenderSettings::FreshRenderSettings() { setup.max_block = 512; }

std::vector<adapters::vst3::ParameterInfo> pick_parameters(std::vector<adapters::vst3::ParameterInfo> parameters,
                                                           std::size_t count, std::uint64_t seed) {
    const std::size_t n = parameters.size();
    if (count >= n) return parameters;
    std::vector<std::size_t> positions(n);
    std::iota(positions.begin(), positions.end(), std::size_t{0});
    SplitMix64 generator{seed};
    for (std::size_t j = 0; j < count; ++j) {
        const auto r = static_cast<std::size_t>(random_in_range(generator, j, n - 1));
        std::swap(positions[j], positions[r]);
    }
    positions.resize(count);
    std::sort(positions.begin(), positions.end());
    std::vector<adapters::vst3::ParameterInfo> chosen;
    chosen.reserve(count);
    for (std::size_t p : positions) chosen.push_back(std::move(parameters[p]));
    return chosen;
}

std::optional<adapters::vst3::ParameterInfo> find_bypass_parameter(
    const std::vector<adapters::vst3::ParameterInfo>& parameters) {
    for (const auto& p : parameters) {
        if ((p.flags & (kIsBypass | kIsReadOnly)) == kIsBypass) return p;
    }
    return std::nullopt;
}

std::vector<NamedSignal> correctness_signal_set(std::uint64_t seed, std::size_t length) {
    std::vector<NamedSignal> signals;
    signals.push_back({"pink", pink_noise_signal(length, -18.0, seed ^ kCorrPinkTag)});
    signals.push_back({"sweep", log_sweep_signal(length, 48000.0, 20.0, 20000.0, -12.0)});
    return signals;
}

std::vector<std::int32_t> irregular_block_list(std::uint64_t groups, std::uint64_t seed) {
    SplitMix64 generator{seed ^ kBlockTag};
    std::vector<std::int32_t> blocks;
    for (std::uint64_t g = 0; g < groups; ++g) {
        std::uint64_t remaining = 1024;
        while (remaining != 0) {
            const std::uint64_t length = random_in_range(generator, 1, std::min<std::uint64_t>(remaining, 400));
            blocks.push_back(static_cast<std::int32_t>(length));
            remaining -= length;
        }
    }
    return blocks;
}

bool render_with_fresh_instance(TestContext& context, TestReport& report, const FreshRenderSettings& settings,
                                const std::vector<NamedSignal>& signals, std::vector<BusSignals>& inputs,
                                std::vector<BusSignals>& outputs, std::uint64_t* automated, std::uint64_t* latency) {
    // The buffers of an earlier call are reused: touching fresh memory costs
    // more than rendering into it.
    std::vector<BusSignals> spare_inputs = std::move(inputs);
    std::vector<BusSignals> spare_outputs = std::move(outputs);
    inputs.clear();
    outputs.clear();
    rig::Rig rig(context, report);
    if (!rig.open()) return false;
    const auto movable = automatable_parameters(context, rig.instance()->parameters());
    if (!rig.start(settings.setup)) return false;
    Renderer& renderer = *rig.renderer();
    const std::uint64_t reported = static_cast<std::uint32_t>(renderer.latency_samples());
    if (latency != nullptr) *latency = reported;
    // Past the end of its signal an input is fed silence.
    std::vector<std::int32_t> blocks = settings.blocks;
    if (settings.latency_cover_limit != 0) {
        const std::vector<std::int32_t> more = block_list(std::min(reported, settings.latency_cover_limit), 512);
        blocks.insert(blocks.end(), more.begin(), more.end());
    }
    for (std::size_t i = 0; i < signals.size(); ++i) {
        if (i > 0 && !renderer.reactivate()) {
            report.record_failure(renderer.step_text(), renderer.step_result());
            return false;
        }
        std::vector<RenderEvent> events;
        if (settings.automate_parameters) {
            const std::size_t n = std::min(kAutomatedMost, movable.size());
            const std::uint64_t start = renderer.position();
            std::vector<double> defaults(n);
            for (std::size_t k = 0; k < n; ++k) {
                defaults[k] = std::clamp(movable[k].default_normalized.value_or(0.5), 0.0, 1.0);
                events.push_back({start + kAutomationAway + kAutomationStep * k, movable[k].id,
                                  defaults[k] >= 0.5 ? 0.0 : 1.0});
            }
            for (std::size_t k = 0; k < n; ++k) {
                events.push_back({start + kAutomationBack + kAutomationStep * k, movable[k].id, defaults[k]});
            }
            // The controller follows the processor and ends at the defaults.
            for (const RenderEvent& e : events) rig.instance()->set_param_normalized(e.id, e.value);
            if (automated != nullptr) *automated = n;
        }
        BusSignals in = i < spare_inputs.size() ? std::move(spare_inputs[i]) : BusSignals{};
        assign_main_bus_signal(in, renderer.input_buses(), signals[i].samples);
        if (i < spare_outputs.size()) renderer.reuse_output_storage(std::move(spare_outputs[i]));
        renderer.render(in, blocks, events);
        inputs.push_back(std::move(in));
        outputs.push_back(renderer.take_outputs());
    }
    return true;
}

OutputDifference output_difference(const BusSignals& reference, const BusSignals& outputs, std::uint64_t from,
                                   std::uint64_t to) {
    OutputDifference d;
    const std::size_t buses = std::min(reference.size(), outputs.size());
    for (std::size_t b = 0; b < buses; ++b) {
        const std::size_t channels = std::min(reference[b].size(), outputs[b].size());
        for (std::size_t c = 0; c < channels; ++c) {
            const SignalView x = window_of(reference[b][c], from, to);
            const SignalView y = window_of(outputs[b][c], from, to);
            std::uint64_t compared = 0;
            d.max_difference = std::max(d.max_difference, max_difference(x, y, 0, &compared));
            d.compared += compared;
            d.different += count_different_samples(x, y);
        }
    }
    return d;
}

OutputDifference aligned_difference(const BusSignals& reference, const BusSignals& outputs, std::uint64_t offset) {
    OutputDifference d;
    if (reference.empty() || outputs.empty() || reference[0].empty()) return d;
    const auto& ref = reference[0];
    for (std::size_t i = 0; i < outputs[0].size(); ++i) {
        const Signal& r = ref[std::min(i, ref.size() - 1)];
        const Signal& o = outputs[0][i];
        std::uint64_t compared = 0;
        const double m = offset < o.size() ? max_difference(r, o, static_cast<std::size_t>(offset), &compared) : 0.0;
        d.max_difference = std::max(d.max_difference, m);
        d.compared += compared;
    }
    return d;
}

void engage_bypass(rig::Rig& rig, std::uint32_t parameter_id) {
    rig.instance()->set_param_normalized(parameter_id, 1.0);
    Renderer& renderer = *rig.renderer();
    renderer.render({}, block_list(24000, 512), {{renderer.position(), parameter_id, 1.0}});
}

ImpulseLatency measure_impulse_latency(rig::Rig& rig, std::uint64_t latency, BusSignals& inputs) {
    ImpulseLatency result;
    result.latency = latency;
    if (latency > kLongestLatency) {
        result.too_long = true;
        return result;
    }
    Renderer& renderer = *rig.renderer();
    const std::uint64_t length = latency + 17384;
    inputs = main_bus_signal(renderer.input_buses(),
                             impulse_signal(static_cast<std::size_t>(length), kImpulsePosition, 0.5f));
    renderer.render(inputs, block_list(length, 512), {});
    const Signal* response = nullptr;
    for (const auto& bus : renderer.outputs()) {
        if (!bus.empty()) {
            response = &bus[0];
            break;
        }
    }
    if (response == nullptr) return result;
    const PeakProfile peak = peak_and_position(*response);
    if (!peak.found) return result;
    result.measured = static_cast<std::int64_t>(peak.peak_index) - static_cast<std::int64_t>(kImpulsePosition);
    result.peak_cdb = to_cdb(peak.peak);
    result.strong_samples = std::min(peak.near_peak_count, kStrongCap);
    return result;
}

json::Json impulse_latency_json(const ImpulseLatency& result) {
    json::Json v = json::Json::object();
    v["latency"] = json_count(result.latency);
    v["too_long"] = result.too_long;
    v["measured"] = result.measured;
    v["peak_cdb"] = result.peak_cdb;
    v["strong_samples"] = json_count(result.strong_samples);
    return v;
}

}  // namespace quarnel::suite
