// vst3.parameter-flush: one audible parameter change delivered in a
// zero-sample process call (parameter changes only) against the same change
// delivered with the first ordinary block; every render on its own instance.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "suite/audio_cases.h"
#include "suite/runner_test_helpers.h"
#include "suite/runner_test_report.h"
#include "suite/runner_test_table.h"
#include "suite/vst3_bus_tests.h"

namespace quarnel::suite {
namespace {

constexpr std::uint64_t kShuffleSeed = 0x464C5553;
constexpr std::uint64_t kSignalSeed = 0x464C5554;
constexpr std::int64_t kAudibleLimitCdb = -9000;
constexpr std::size_t kMaxTried = 8;
constexpr std::uint64_t kFlushLength = 48000;

struct Change {
    std::uint32_t id = 0;
    double value = 0.0;
};

// The output of one render on a new instance; empty when it was not made
// (the failure is then in the report).
BusSignals render_with_change(TestContext& context, TestReport& report, const Signal& signal,
                              const std::vector<std::int32_t>& normal, const std::vector<std::int32_t>& flush,
                              std::optional<Change> change, bool flush_render, std::uint64_t* zero_calls,
                              BusSignals* inputs_used) {
    rig::Rig rig(context, report);
    if (!rig.open()) return {};
    RenderSetup setup;
    setup.max_block = 512;
    if (!rig.start(setup)) return {};
    Renderer& renderer = *rig.renderer();
    std::vector<RenderEvent> events;
    if (change) {
        rig.instance()->set_param_normalized(change->id, change->value);
        events.push_back({0, change->id, change->value});
    }
    const BusSignals inputs = bus_signals(renderer.input_buses(), signal);
    renderer.render(inputs, flush_render ? flush : normal, events);
    if (zero_calls != nullptr) *zero_calls = renderer.stats().flush_blocks;
    if (inputs_used != nullptr) *inputs_used = inputs;
    return renderer.outputs();
}

double snap(const adapters::vst3::ParameterInfo& p, double x) {
    double v = x;
    if (p.step_count >= 1 && p.step_count <= 1048575) {
        const double s = static_cast<double>(p.step_count);
        v = std::round(x * s) / s;  // halves away from zero
    }
    return std::clamp(v, 0.0, 1.0);
}

}  // namespace

TestOutput run_vst3_parameter_flush(TestContext& context) {
    TestReport report(context, test_id::kVst3ParameterFlush);
    std::vector<adapters::vst3::ParameterInfo> candidates;
    {
        rig::Rig probe(context, report);
        if (probe.open()) candidates = automatable_parameters(context, probe.instance()->parameters());
    }
    SplitMix64 state{context.seed ^ kShuffleSeed};
    for (std::size_t j = 0; j + 1 < candidates.size(); ++j) {
        const auto k = static_cast<std::size_t>(random_in_range(state, j, candidates.size() - 1));
        std::swap(candidates[j], candidates[k]);
    }
    const Signal noise = pink_noise_signal(kFlushLength, -18.0, context.seed ^ kSignalSeed);
    const std::vector<std::int32_t> normal = block_list(kFlushLength, 512);
    std::vector<std::int32_t> flush{0};
    flush.insert(flush.end(), normal.begin(), normal.end());

    json::Json tried = json::Json::array();
    json::Json chosen = nullptr;
    EvidenceCase evidence;
    for (const auto& p : candidates) {
        if (tried.size() >= kMaxTried || report.has_failure() || !chosen.is_null()) break;
        const double start = std::clamp(p.default_normalized && std::isfinite(*p.default_normalized)
                                             ? *p.default_normalized
                                             : 0.5,
                                         0.0, 1.0);
        double target = start >= 0.5 ? snap(p, 0.1) : snap(p, 0.9);
        if (std::fabs(target - start) < 1e-6) target = start >= 0.5 ? snap(p, 0.0) : snap(p, 1.0);
        if (std::fabs(target - start) < 1e-6) continue;
        context.progress(tried.size() + 1, std::min(kMaxTried, candidates.size()), "parameter-" + std::to_string(tried.size() + 1));

        const BusSignals base = render_with_change(context, report, noise, normal, flush, std::nullopt, false,
                                                   nullptr, nullptr);
        BusSignals inputs;
        const BusSignals ref = render_with_change(context, report, noise, normal, flush, Change{p.id, target}, false,
                                                  nullptr, &inputs);
        if (base.empty() || ref.empty()) break;
        json::Json item = json::Json::object();
        item["id"] = p.id;
        item["title"] = utf8_prefix(p.title, 64);
        item["value_n9"] = to_n9(target);
        item["default_n9"] = to_n9(start);
        const std::int64_t audible = to_cdb(output_difference_peak(ref, base, 0, kFlushLength));
        item["audible_cdb"] = audible;
        if (audible <= kAudibleLimitCdb) {
            item["difference_cdb"] = nullptr;
            item["flush_blocks"] = 0;
            tried.push_back(std::move(item));
            continue;
        }
        std::uint64_t zero_calls = 0;
        const BusSignals flushed = render_with_change(context, report, noise, normal, flush, Change{p.id, target},
                                                      true, &zero_calls, nullptr);
        if (flushed.empty()) break;
        const double difference = output_difference_peak(flushed, ref, 0, kFlushLength);
        item["difference_cdb"] = to_cdb(difference);
        item["flush_blocks"] = json_count(zero_calls);
        if (difference > 0.0) {
            evidence = EvidenceCase("サンプル数 0 の呼び出しで変えた（ref は、処理の先頭で変えた）", inputs, flushed,
                                    ref, 48000);
        }
        chosen = json_count(tried.size());
        tried.push_back(std::move(item));
    }
    report.measurements["candidates"] = json_count(candidates.size());
    report.measurements["tried"] = std::move(tried);
    report.measurements["chosen"] = std::move(chosen);
    TestOutput out;
    report.finish(out, evidence);
    return out;
}
const TestRegistration registered_vst3_parameter_flush{test_id::kVst3ParameterFlush, &run_vst3_parameter_flush};

}  // namespace quarnel::suite
