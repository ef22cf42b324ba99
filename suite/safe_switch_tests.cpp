// The audio-safety tests around one moment: the first block after an
// activation, a sidechain the host does not feed, and switching bypass,
// parameters, processing and programs while a sine runs.
#include <algorithm>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "suite/audio_cases.h"
#include "suite/runner_test_helpers.h"
#include "suite/runner_test_report.h"
#include "suite/runner_test_table.h"

namespace quarnel::suite {
namespace {

using adapters::vst3::ParameterInfo;
using core::vst3::ParameterFlags::kIsBypass;
using core::vst3::ParameterFlags::kIsProgramChange;
using core::vst3::ParameterFlags::kIsReadOnly;
using json::Json;

constexpr std::uint64_t kSwitchTag = 0x5357495443;

RenderSetup setup_48k() {
    RenderSetup setup;
    setup.sample_rate = 48000.0;
    setup.max_block = 512;
    setup.parameter_slots = 64;
    return setup;
}

struct TransientSwitch {
    std::string kind;
    std::uint32_t id = 0;
    std::string title;
    std::string to;
    double value = 0.0;
};

}  // namespace

TestOutput run_safe_first_block(TestContext& context) {
    TestReport report(context, test_id::kSafeFirstBlock);
    EvidenceCase evidence;
    Json cases = Json::array();
    const std::vector<std::int32_t> silent_blocks = block_list(96000, 512);
    std::int64_t worst = std::numeric_limits<std::int64_t>::min();
    {
        rig::Rig rig(context, report);
        if (rig.open() && rig.start(setup_48k())) {
            Renderer& renderer = *rig.renderer();
            for (int pass = 0; pass < 2; ++pass) {
                const char* when = pass == 0 ? "activate" : "reactivate";
                context.progress(static_cast<std::uint64_t>(pass + 1), 2, when);
                if (pass == 1) {
                    const Signal sine = sine_signal(48000, 48000.0, 1000.0, -12.0);
                    renderer.render(bus_signals(renderer.input_buses(), sine), block_list(48000, 512), {});
                    if (!renderer.reactivate()) {
                        report.record_failure(renderer.step_text(), renderer.step_result());
                        break;
                    }
                }
                renderer.render({}, silent_blocks, {});
                WindowMeter first(0, 512), settled(48000, 96000);
                first.levels_of(audio_level_buses(renderer.output_buses()));
                settled.levels_of(audio_level_buses(renderer.output_buses()));
                first.add(renderer.outputs());
                settled.add(renderer.outputs());
                Json c = Json::object();
                c["when"] = when;
                const std::int64_t peak = to_cdb(first.peak());
                c["first_block_peak_cdb"] = peak;
                c["first_block_non_finite"] = json_count(first.non_finite());
                c["settled_peak_cdb"] = to_cdb(settled.peak());
                cases.push_back(std::move(c));
                const std::int64_t score = first.non_finite() != 0 ? 200000 : peak;
                if (score > worst) {
                    worst = score;
                    evidence = EvidenceCase(48000.0, when, {}, renderer.outputs());
                }
            }
        }
    }
    report.measurements["first_block_samples"] = 512;
    report.measurements["cases"] = std::move(cases);
    report.write_bus_counts();
    TestOutput out;
    report.finish(out, evidence);
    return out;
}
const TestRegistration registered_safe_first_block{test_id::kSafeFirstBlock, &run_safe_first_block};

TestOutput run_safe_sidechain_missing(TestContext& context) {
    TestReport report(context, test_id::kSafeSidechainMissing);
    EvidenceCase evidence;
    Json cases = Json::array();
    const Signal sine = sine_signal(48000, 48000.0, 1000.0, -12.0);
    const std::vector<std::int32_t> blocks = block_list(48000, 512);
    std::int64_t worst = std::numeric_limits<std::int64_t>::min();
    std::uint64_t side_buses = 0;
    for (int pass = 0; pass < 2 && !report.has_failure(); ++pass) {
        context.progress(static_cast<std::uint64_t>(pass + 1), 2, pass == 0 ? "inactive" : "silent");
        rig::Rig rig(context, report);
        if (!rig.open()) break;
        RenderSetup setup = setup_48k();
        setup.aux_inputs_off = pass == 0;
        if (!rig.start(setup)) break;
        Renderer& renderer = *rig.renderer();
        const std::size_t input_buses = renderer.input_buses().size();
        side_buses = input_buses < 2 ? 0 : input_buses - 1;
        if (input_buses < 2) break;
        // The side buses are given explicitly without channels: silent, not
        // fed with the main bus's signal.
        BusSignals inputs = main_bus_signal(renderer.input_buses(), sine);
        inputs.resize(input_buses);
        renderer.render(inputs, blocks, {});
        WindowMeter meter(0, 48000);
        meter.add(renderer.outputs());
        const char* sidechain = pass == 0 ? "inactive" : "silent";
        Json c = Json::object();
        c["sidechain"] = sidechain;
        c["non_finite"] = json_count(meter.non_finite());
        const std::int64_t peak = to_cdb(meter.peak());
        c["peak_cdb"] = peak;
        cases.push_back(std::move(c));
        const std::int64_t score =
            meter.non_finite() != 0 ? 200000 + static_cast<std::int64_t>(std::min<std::uint64_t>(meter.non_finite(), 1048576))
                                    : peak;
        if (score > worst) {
            worst = score;
            evidence = EvidenceCase(48000.0, sidechain, inputs, renderer.outputs());
        }
    }
    report.measurements["side_buses"] = json_count(side_buses);
    report.measurements["cases"] = std::move(cases);
    report.write_bus_counts();
    TestOutput out;
    report.finish(out, evidence);
    return out;
}
const TestRegistration registered_safe_sidechain_missing{test_id::kSafeSidechainMissing, &run_safe_sidechain_missing};

TestOutput run_safe_switching_transients(TestContext& context) {
    TestReport report(context, test_id::kSafeSwitchingTransients);
    EvidenceCase evidence;
    Json switches = Json::array();
    std::int64_t steady = -20000;
    std::uint64_t total = 0, tested = 0, steady_samples = 0;
    {
        rig::Rig rig(context, report);
        if (rig.open()) {
            const std::vector<ParameterInfo> all = rig.instance()->parameters();
            std::vector<ParameterInfo> candidates = automatable_parameters(context, all);
            total = candidates.size();
            if (candidates.size() > 64) {
                // 64 of them chosen by the seed, kept in list order.
                SplitMix64 generator{context.seed ^ kSwitchTag};
                std::vector<std::size_t> order(candidates.size());
                std::iota(order.begin(), order.end(), 0);
                for (std::size_t i = 0; i < 64; ++i) {
                    const auto j = static_cast<std::size_t>(random_in_range(generator, i, order.size() - 1));
                    std::swap(order[i], order[j]);
                }
                order.resize(64);
                std::sort(order.begin(), order.end());
                std::vector<ParameterInfo> kept;
                for (std::size_t i : order) kept.push_back(candidates[i]);
                candidates = std::move(kept);
            }
            tested = candidates.size();

            std::vector<TransientSwitch> plan;
            for (const ParameterInfo& p : all) {
                if ((p.flags & kIsBypass) == 0 || (p.flags & kIsReadOnly) != 0) continue;
                const std::string title = utf8_prefix(p.title, 64);
                plan.push_back({"bypass", p.id, title, "on", 1.0});
                plan.push_back({"bypass", p.id, title, "off", 0.0});
                break;
            }
            for (const ParameterInfo& p : candidates) {
                const std::string title = utf8_prefix(p.title, 64);
                plan.push_back({"parameter", p.id, title, "max", 1.0});
                plan.push_back({"parameter", p.id, title, "min", 0.0});
                plan.push_back({"parameter", p.id, title, "default", parameter_default_value(p)});
            }
            plan.push_back({"restart", 0, "", "", 0.0});
            for (const ParameterInfo& p : all) {
                if ((p.flags & kIsProgramChange) == 0 || (p.flags & kIsReadOnly) != 0) continue;
                if (context.skip_parameters.contains(p.id, p.title)) continue;
                const std::string title = utf8_prefix(p.title, 64);
                plan.push_back({"program", p.id, title, "last", 1.0});
                plan.push_back({"program", p.id, title, "default", parameter_default_value(p)});
                break;
            }

            if (rig.start(setup_48k())) {
                Renderer& renderer = *rig.renderer();
                const std::vector<bool> levels = audio_level_buses(renderer.output_buses());
                const Signal sine = sine_signal(9600, 48000.0, 1000.0, -12.0);
                const BusSignals inputs = bus_signals(renderer.input_buses(), sine);
                const std::vector<std::int32_t> blocks = block_list(9600, 512);
                // A class without audio input makes its own sound, which may
                // come in beats: its steady level is taken over two seconds.
                const std::uint64_t steady_end = renderer.input_buses().empty() ? 4800 + 96000 : 9600;
                renderer.render(inputs, block_list(steady_end, 512), {});
                steady = to_cdb(peak_level(renderer.outputs(), 4800, steady_end, levels));
                steady_samples = steady_end - 4800;
                std::int64_t before = steady;
                std::int64_t best = std::numeric_limits<std::int64_t>::min();
                for (std::size_t k = 0; k < plan.size(); ++k) {
                    const TransientSwitch& s = plan[k];
                    report_item(context, k, plan.size(), "switch");
                    std::vector<RenderEvent> events;
                    if (s.kind == "restart") {
                        renderer.restart_processing();
                    } else {
                        rig.instance()->set_param_normalized(s.id, s.value);
                        events.push_back({renderer.position(), s.id, s.value});
                    }
                    renderer.render(inputs, blocks, events);
                    const BusSignals& outputs = renderer.outputs();
                    const std::int64_t peak = to_cdb(peak_level(outputs, 0, 4800, levels));
                    const std::int64_t settled = to_cdb(peak_level(outputs, 4800, 9600, levels));
                    const std::uint64_t non_finite = count_non_finite(outputs, 0, 9600);
                    Json e = Json::object();
                    e["kind"] = s.kind;
                    e["id"] = s.id;
                    e["title"] = s.title;
                    e["to"] = s.to;
                    e["before_peak_cdb"] = before;
                    e["peak_cdb"] = peak;
                    e["settled_peak_cdb"] = settled;
                    e["non_finite"] = json_count(non_finite);
                    switches.push_back(std::move(e));
                    before = settled;
                    const std::int64_t score = non_finite > 0 ? 200000 : peak;
                    if (score > best) {
                        best = score;
                        const std::string name =
                            s.kind == "restart" ? std::string("restart") : s.kind + " " + std::to_string(s.id) + " " + s.to;
                        evidence = EvidenceCase(48000.0, name, inputs, outputs);
                    }
                }
            }
        }
    }
    report.measurements["window_samples"] = 4800;
    report.measurements["parameters_total"] = json_count(total);
    report.measurements["parameters_tested"] = json_count(tested);
    report.measurements["steady_peak_cdb"] = steady;
    report.measurements["steady_samples"] = json_count(steady_samples);
    report.measurements["switches"] = std::move(switches);
    report.write_bus_counts();
    TestOutput out;
    report.finish(out, evidence);
    return out;
}
const TestRegistration registered_safe_switching_transients{test_id::kSafeSwitchingTransients, &run_safe_switching_transients};

}  // namespace quarnel::suite
