// The automation tests that move parameters while audio runs: from two
// threads at once, and at every sample. They only measure; the supervisor
// judges.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "suite/audio_cases.h"
#include "suite/corr_shared.h"
#include "suite/state_shared.h"
#include "suite/runner_test_helpers.h"
#include "suite/runner_test_table.h"

namespace quarnel::suite {
namespace {

using json::Json;

constexpr std::uint64_t kConcurrentSalt = 0x4155544F3034ull;  // "AUTO04"
constexpr std::uint64_t kSweepSalt = 0x4155544F3031ull;       // "AUTO01"
constexpr std::uint64_t kMainSalt = 0x4D41494Eull;            // "MAIN"
constexpr std::size_t kMovedLimit = 256;
constexpr std::size_t kGroupSize = 16;
constexpr std::size_t kSecond = 48000;
constexpr std::uint64_t kAfterSamples = 4800;

double snap_steps_half_away(std::int32_t steps, double v) {
    if (steps >= 1 && steps <= 1048575) v = std::round(steps * v) / steps;
    return std::clamp(v, 0.0, 1.0);
}

// Triangle of period 64 + 38 j and half period 32 + 19 j samples.
std::size_t sweep_period(std::size_t j) { return 64 + 38 * j; }

// The triangle's value `phase` samples into its period.
double sweep_value_at(std::size_t j, std::size_t phase, std::int32_t steps) {
    const std::size_t period = sweep_period(j), half = period / 2;
    const std::size_t t = phase <= half ? phase : period - phase;
    return snap_steps_half_away(steps, static_cast<double>(t) / static_cast<double>(half));
}

double sweep_value(std::size_t j, std::size_t i, std::int32_t steps) {
    return sweep_value_at(j, i % sweep_period(j), steps);
}

}  // namespace

TestOutput run_auto_concurrent_changes(TestContext& context) {
    TestReport report(context, test_id::kAutoConcurrentChanges);
    EvidenceCase evidence;
    std::size_t total = 0, moved = 0;
    std::uint64_t concurrent_blocks = 0, concurrent_non_finite = 0, after_non_finite = 0, main_calls = 0;
    {
        rig::Rig rig(context, report);
        if (rig.open()) {
            PluginInstance& instance = *rig.instance();
            const std::vector<ParameterInfo> all = instance.parameters();
            total = all.size();
            const std::vector<ParameterInfo> chosen =
                pick_parameters(automatable_parameters(context, all), kMovedLimit, context.seed ^ kConcurrentSalt);
            moved = chosen.size();
            if (!chosen.empty() && rig.start(standard_render_setup())) {
                Renderer& renderer = *rig.renderer();
                const BusSignals inputs = main_bus_signal(renderer.input_buses(), sine_signal(kSecond, 48000.0, 1000.0, -12.0));
                ConcurrentOptions options;
                options.block = 512;
                for (const auto& p : chosen)
                    options.movable.push_back({p.id, static_cast<std::int32_t>(std::clamp<std::int64_t>(p.step_count, 0, 1048576))});
                options.seed = context.seed;
                options.min_blocks = 16;
                options.change_every = 1;
                const std::uint64_t duration_ns = context.counts.concurrent_ms * 1000000ull;
                const auto action = [&] {
                    context.progress(1, 2, "changes");
                    SplitMix64 generator{context.seed ^ kMainSalt};
                    const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(duration_ns);
                    while (std::chrono::steady_clock::now() < deadline) {
                        for (const auto& p : chosen) {
                            const double v = snap_steps_half_away(p.step_count, random_unit(generator));
                            instance.set_param_normalized(p.id, v);
                            (void)instance.get_param_normalized(p.id);
                            std::string text;
                            if (instance.param_string_by_value(p.id, v, text) == 0) {
                                double back = 0;
                                (void)instance.param_value_by_string(p.id, text, back);
                            }
                            (void)instance.normalized_to_plain(p.id, v);
                            main_calls += 5;
                        }
                    }
                };
                const ConcurrentResult result = renderer.render_during(inputs, options, action);
                concurrent_blocks = result.blocks;
                concurrent_non_finite = result.non_finite_samples;
                context.progress(2, 2, "after");
                renderer.render(inputs, block_list(kAfterSamples, 512), {});
                after_non_finite = count_non_finite(renderer.outputs(), 0, kAfterSamples);
                if (after_non_finite > 0)
                    evidence = EvidenceCase(48000.0, "処理中のパラメーターの変更のあと", inputs, renderer.outputs());
            }
        }
    }
    Json& m = report.measurements;
    m["parameters_total"] = json_count(total);
    m["parameters_moved"] = json_count(moved);
    m["duration_ms"] = json_count(context.counts.concurrent_ms);
    m["concurrent_non_finite"] = json_count(concurrent_non_finite);
    m["after_non_finite"] = json_count(after_non_finite);
    TestOutput out;
    report.finish(out, evidence);
    Json timings = Json::object();
    timings["concurrent_blocks"] = json_count(concurrent_blocks);
    timings["main_calls"] = json_count(main_calls);
    out.timings = json::write_compact(timings);
    return out;
}
const TestRegistration registered_auto_concurrent_changes{test_id::kAutoConcurrentChanges, &run_auto_concurrent_changes};

TestOutput run_auto_fast_sweep(TestContext& context) {
    TestReport report(context, test_id::kAutoFastSweep);
    EvidenceCase evidence;
    std::size_t total = 0, swept_count = 0;
    Json groups = Json::array();
    {
        rig::Rig rig(context, report);
        if (rig.open()) {
            PluginInstance& instance = *rig.instance();
            const std::vector<ParameterInfo> all = instance.parameters();
            total = all.size();
            const std::vector<ParameterInfo> swept =
                pick_parameters(automatable_parameters(context, all), kMovedLimit, context.seed ^ kSweepSalt);
            swept_count = swept.size();
            RenderSetup setup = standard_render_setup();
            setup.event_points = 16 * 512 + 64;
            if (!swept.empty() && rig.start(setup)) {
                Renderer& renderer = *rig.renderer();
                const Signal sine = sine_signal(kSecond, 48000.0, 1000.0, -12.0);
                const BusSignals inputs = main_bus_signal(renderer.input_buses(), sine);
                const std::vector<std::int32_t> blocks = block_list(kSecond, 512);
                std::vector<RenderEvent> events;
                std::vector<RenderCurve> curves;
                std::uint64_t worst = 0;
                for (std::size_t first = 0; first < swept.size(); first += kGroupSize) {
                    report_item(context, first / kGroupSize, (swept.size() + kGroupSize - 1) / kGroupSize, "group");
                    const std::size_t n = std::min(kGroupSize, swept.size() - first);
                    events.clear();
                    const std::uint64_t p0 = renderer.position();
                    if (first > 0) {
                        for (std::size_t j = first - kGroupSize; j < first; ++j) {
                            const double d = parameter_default_value(swept[j]);
                            instance.set_param_normalized(swept[j].id, d);
                            events.push_back({p0, swept[j].id, d});
                        }
                    }
                    // A point at every sample: each triangle is one period
                    // of values the renderer repeats.
                    curves.resize(n);
                    for (std::size_t j = 0; j < n; ++j) {
                        RenderCurve& c = curves[j];
                        c.position = p0;
                        c.length = kSecond;
                        c.id = swept[first + j].id;
                        c.values.resize(sweep_period(j));
                        for (std::size_t phase = 0; phase < c.values.size(); ++phase)
                            c.values[phase] = sweep_value_at(j, phase, swept[first + j].step_count);
                    }
                    renderer.render(inputs, blocks, events, curves);
                    for (std::size_t j = 0; j < n; ++j)
                        instance.set_param_normalized(swept[first + j].id,
                                                      sweep_value(j, kSecond - 1, swept[first + j].step_count));
                    std::uint64_t non_finite = 0;
                    std::int64_t first_bad = -1;
                    double peak = 0.0;
                    for (const auto& bus : renderer.outputs())
                        for (const Signal& channel : bus) {
                            const SignalView v(channel.data(), std::min(channel.size(), kSecond));
                            // One scan for the count and the peak; the
                            // first bad sample is looked for only if any.
                            const SampleScan scan = scan_samples(v.data(), v.size());
                            non_finite += scan.non_finite;
                            peak = std::max(peak, static_cast<double>(scan.peak));
                            if (scan.non_finite == 0) continue;
                            const NonFiniteSummary s = find_non_finite(v);
                            if (first_bad < 0 || static_cast<std::int64_t>(s.first_index) < first_bad)
                                first_bad = static_cast<std::int64_t>(s.first_index);
                        }
                    Json g = Json::object();
                    g["first"] = json_count(first);
                    g["count"] = json_count(n);
                    g["non_finite"] = json_count(non_finite);
                    g["first_non_finite"] = first_bad;
                    g["peak_cdb"] = std::clamp<std::int64_t>(to_cdb(peak), -20000, 100000);
                    groups.push_back(std::move(g));
                    if (non_finite > worst) {
                        worst = non_finite;
                        evidence = EvidenceCase(48000.0,
                                                std::to_string(first + 1) + "〜" + std::to_string(first + n) + " 個め",
                                                inputs, renderer.outputs());
                    }
                }
            }
        }
    }
    Json& m = report.measurements;
    m["parameters_total"] = json_count(total);
    m["parameters_swept"] = json_count(swept_count);
    m["group_size"] = json_count(kGroupSize);
    m["groups"] = std::move(groups);
    TestOutput out;
    report.finish(out, evidence);
    return out;
}
const TestRegistration registered_auto_fast_sweep{test_id::kAutoFastSweep, &run_auto_fast_sweep};

}  // namespace quarnel::suite
