// The state tests that hand the plug-in unusual states: broken state data,
// saves and loads while processing, program switching and a .vstpreset round
// trip. They only measure; the supervisor judges.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "adapters/vst3/preset.h"
#include "core/attribution/attribution.h"
#include "core/platform/text.h"
#include "suite/audio_cases.h"
#include "suite/state_shared.h"
#include "suite/runner_test_helpers.h"
#include "suite/runner_test_table.h"

namespace quarnel::suite {
namespace {
using core::vst3::ParameterFlags::kIsProgramChange;
using core::vst3::ParameterFlags::kIsReadOnly;

using json::Json;
using InputClock = std::chrono::steady_clock;

constexpr std::uint64_t kPresetSalt = 0x5354415445303039ull;  // "STATE009"
constexpr std::uint64_t kControllerSeedMix = 0x4354524Cull;   // "CTRL"
constexpr std::size_t kEvidenceFileCap = 16777216;
constexpr std::uint64_t kToneSamples = 4800;

std::vector<std::uint8_t> as_bytes(const std::string& s) { return {s.begin(), s.end()}; }
std::string as_string(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

}  // namespace

TestOutput run_state_garbage(TestContext& context) {
    TestReport report(context, test_id::kStateGarbage);
    EvidenceCase evidence;
    Json inputs = Json::array();
    const std::uint64_t total = context.counts.garbage_inputs;
    const auto start = InputClock::now();

    SavedState defaults;
    {
        rig::Rig rig(context, report);
        if (rig.open()) defaults = save_state(*rig.instance());
    }
    const Signal tone = short_test_tone();
    const std::vector<std::int32_t> blocks = block_list(kToneSamples, 512);
    const std::vector<std::uint8_t> component_default = as_bytes(defaults.component_state);
    const std::vector<std::uint8_t> controller_default = as_bytes(defaults.controller_state);

    std::uint64_t skipped_count = 0, time_limited_from = 0, worst = 0;
    std::string kept_file;
    BusSignals tone_inputs;
    for (std::uint64_t n = 1; n <= total && !report.has_failure(); ++n) {
        if (in_skip_list(context, n)) {
            ++skipped_count;
            continue;
        }
        if (elapsed_ms(start) > context.counts.garbage_budget_ms) {
            time_limited_from = n;
            break;
        }
        const GarbageState garbage = make_garbage_state(component_default, n, context.seed);
        const std::string data = as_string(garbage.bytes);
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "input-%03llu.bin", static_cast<unsigned long long>(n));
        const std::string file = evidence_file_name(context, test_id::kStateGarbage, suffix);
        const bool file_written =
            write_evidence_file(context, file, std::string_view(data).substr(0, std::min(data.size(), kEvidenceFileCap)));
        if (context.step) context.step(n, total, garbage.kind);
        const std::string label = "壊れた状態 " + std::to_string(n) + " / " + std::to_string(total) + ": " + garbage.kind;

        rig::Rig rig(context, report);
        if (!rig.open()) {
            if (file_written) delete_evidence_file(context, file);
            break;
        }
        PluginInstance& instance = *rig.instance();
        const std::int32_t component_result = instance.set_component_state(data, label);
        std::int32_t sync_result = 0, controller_result = 0;
        if (instance.has_controller() && !instance.single_component()) {
            sync_result = instance.set_controller_component_state(data, label);
            if (defaults.has_controller_state && defaults.controller_result == 0) {
                const GarbageState c = make_garbage_state(controller_default, n, context.seed ^ kControllerSeedMix);
                controller_result = instance.set_controller_state(as_string(c.bytes), label);
            }
        }
        Renderer& renderer = *rig.renderer();
        const bool activated = renderer.start(standard_render_setup());
        OutputCheck check;
        BusSignals outputs;
        if (activated) {
            keep_main_bus_signal(tone_inputs, renderer.input_buses(), tone);
            renderer.render(tone_inputs, blocks, {});
            outputs = renderer.take_outputs();
            check = check_first_samples(outputs, kToneSamples);
        }
        rig.close();

        Json item = Json::object();
        item["index"] = json_count(n);
        item["kind"] = garbage.kind;
        item["bytes"] = json_count(data.size());
        item["component_result"] = component_result;
        item["sync_result"] = sync_result;
        item["controller_result"] = controller_result;
        item["activated"] = activated;
        item["non_finite"] = json_count(check.non_finite);
        item["peak_cdb"] = activated ? to_cdb(check.peak) : -20000;
        inputs.push_back(std::move(item));

        if (check.non_finite > worst) {
            worst = check.non_finite;
            evidence = EvidenceCase(48000.0, std::to_string(n) + " 番（" + garbage.kind + "）", BusSignals(tone_inputs),
                                    std::move(outputs));
            if (!kept_file.empty()) delete_evidence_file(context, kept_file);
            kept_file = file_written ? file : std::string();
        } else if (file_written) {
            delete_evidence_file(context, file);
        }
    }
    Json& m = report.measurements;
    m["total"] = json_count(total);
    m["skipped"] = json_count(skipped_count);
    m["time_limited_from"] = json_count(time_limited_from);
    m["state_bytes"] = json_count(defaults.component_state.size());
    m["controller_state_bytes"] = json_count(defaults.controller_state.size());
    m["inputs"] = std::move(inputs);
    report.write_bus_counts();
    TestOutput out;
    report.finish(out, evidence);
    if (!kept_file.empty()) out.evidence.push_back(kept_file);
    return out;
}
const TestRegistration registered_state_garbage{test_id::kStateGarbage, &run_state_garbage};

TestOutput run_state_during_processing(TestContext& context) {
    TestReport report(context, test_id::kStateDuringProcessing);
    EvidenceCase evidence;
    std::uint64_t completed = 0, save_failures = 0, load_failures = 0;
    std::uint64_t concurrent_failures = 0, after_failures = 0, concurrent_non_finite = 0, after_non_finite = 0;
    std::uint64_t concurrent_blocks = 0, loop_ms = 0;
    core::SlowCalls slow_calls;
    {
        rig::Rig rig(context, report);
        if (rig.open() && rig.start(standard_render_setup())) {
            Renderer& renderer = *rig.renderer();
            PluginInstance& instance = *rig.instance();
            const BusSignals inputs = main_bus_signal(renderer.input_buses(), sine_signal(48000, 48000.0, 1000.0, -12.0));
            const std::uint64_t failures_before = renderer.stats().process_failures;
            ConcurrentOptions options;
            options.block = 512;
            options.change_every = 1;
            options.seed = 1;
            options.min_blocks = 16;
            // Each save and load is timed: a budget the plug-in's own slow
            // state calls used up is a finding, not a run cut short.
            const auto action = [&context, &instance, &completed, &save_failures, &load_failures, &slow_calls,
                                 &loop_ms] {
                const auto begin = InputClock::now();
                for (std::uint64_t i = 0; i < context.counts.state_iterations; ++i) {
                    if (elapsed_ms(begin) > context.counts.state_budget_ms) break;
                    report_item(context, i, context.counts.state_iterations, "iteration");
                    auto call_start = InputClock::now();
                    const SavedState saved = save_state(instance);
                    core::count_slow_call(slow_calls, "保存（getState）", elapsed_ms(call_start));
                    if (saved.component_result != 0) ++save_failures;
                    call_start = InputClock::now();
                    const RestoreResult loaded = restore_state(instance, saved, true);
                    core::count_slow_call(slow_calls, "読み込み（setState）", elapsed_ms(call_start));
                    if (loaded.component_result != 0) ++load_failures;
                    ++completed;
                }
                loop_ms = elapsed_ms(begin);
            };
            const ConcurrentResult concurrent = renderer.render_during(inputs, options, action);
            concurrent_blocks = concurrent.blocks;
            concurrent_non_finite = concurrent.non_finite_samples;
            const std::uint64_t failures_between = renderer.stats().process_failures;
            concurrent_failures = failures_between - failures_before;
            renderer.render(inputs, block_list(kToneSamples, 512), {});
            after_failures = renderer.stats().process_failures - failures_between;
            after_non_finite = count_non_finite(renderer.outputs(), 0, kToneSamples);
            if (after_non_finite != 0) evidence = EvidenceCase("処理中の保存・読み込みのあと", inputs, renderer.outputs());
        }
    }
    Json& m = report.measurements;
    m["concurrent_process_failures"] = json_count(concurrent_failures);
    m["after_process_failures"] = json_count(after_failures);
    m["iterations"] = json_count(context.counts.state_iterations);
    m["completed"] = json_count(completed);
    m["calls_ms"] = json_count(loop_ms);
    m["slow_calls"] = core::slow_calls_json(slow_calls);
    m["save_failures"] = json_count(save_failures);
    m["load_failures"] = json_count(load_failures);
    m["concurrent_non_finite"] = json_count(concurrent_non_finite);
    m["after_non_finite"] = json_count(after_non_finite);
    report.write_bus_counts();
    TestOutput out;
    report.finish(out, evidence);
    Json timings = Json::object();
    timings["concurrent_blocks"] = json_count(concurrent_blocks);
    out.timings = json::write_compact(timings);
    return out;
}
const TestRegistration registered_state_during_processing{test_id::kStateDuringProcessing, &run_state_during_processing};

TestOutput run_state_programs_presets(TestContext& context) {
    TestReport report(context, test_id::kStateProgramsPresets);
    EvidenceCase evidence;
    // No program switched: null (an empty object would read as malformed).
    Json programs = nullptr;
    {
        rig::Rig rig(context, report);
        std::optional<ParameterInfo> program;
        if (rig.open()) {
            for (const auto& p : rig.instance()->parameters()) {
                if ((p.flags & kIsProgramChange) != 0 && (p.flags & kIsReadOnly) == 0 && p.step_count > 0 && !context.skips_parameter(p)) {
                    program = p;
                    break;
                }
            }
        }
        if (program && rig.start(standard_render_setup())) {
            Renderer& renderer = *rig.renderer();
            const BusSignals inputs = main_bus_signal(renderer.input_buses(), short_test_tone());
            const std::vector<std::int32_t> blocks = block_list(kToneSamples, 512);
            const std::uint64_t count = std::min<std::uint64_t>(static_cast<std::uint64_t>(program->step_count) + 1, 128);
            std::uint64_t non_finite = 0, worst = 0;
            std::int64_t first_bad = -1;
            double peak = 0.0;
            for (std::uint64_t i = 0; i < count; ++i) {
                report_item(context, i, count, "program");
                const double value = static_cast<double>(i) / static_cast<double>(program->step_count);
                rig.instance()->set_param_normalized(program->id, value);
                renderer.render(inputs, blocks, {{renderer.position(), program->id, value}});
                const OutputCheck check = check_first_samples(renderer.outputs(), kToneSamples);
                non_finite += check.non_finite;
                if (check.non_finite != 0 && first_bad < 0) first_bad = static_cast<std::int64_t>(i);
                peak = std::max(peak, check.peak);
                if (check.non_finite > worst) {
                    worst = check.non_finite;
                    evidence = EvidenceCase(48000.0, "プログラム " + std::to_string(i + 1), inputs, renderer.outputs());
                }
            }
            programs = Json::object();
            programs["id"] = program->id;
            programs["title"] = utf8_prefix(program->title, 64);
            programs["count"] = json_count(count);
            programs["switched"] = json_count(count);
            programs["non_finite"] = json_count(non_finite);
            programs["first_bad"] = first_bad;
            programs["peak_cdb"] = to_cdb(peak);
        }
    }

    StateCase state_case;
    SavedState saved;
    HeldValues held;
    RestoreResult restored;
    ParameterComparison comparison;
    SecondTrip again;
    std::vector<double> after;
    std::string bytes;
    bool written = false, read = false, class_matches = false;
    std::string kept_file;
    if (!report.has_failure()) {
        bool prepared = false;
        {
            rig::Rig rig(context, report);
            prepared = prepare_state_case(context, rig, kPresetSalt, true, state_case);
            if (prepared) {
                saved = save_state(*rig.instance());
                held = read_back_held_values(*rig.instance(), state_case, saved);
            }
        }
        if (prepared && !report.has_failure()) {
            std::optional<std::string> controller;
            if (saved.has_controller_state && saved.controller_result == 0) controller = saved.controller_state;
            written = adapters::vst3::write_vstpreset(context.class_id, saved.component_state, controller, bytes);
            if (!written) bytes.clear();
        }
        if (written) {
            const std::string name = evidence_file_name(context, test_id::kStateProgramsPresets, "vstpreset");
            std::string usable = bytes;
            bool readable = true;
            if (write_evidence_file(context, name, bytes)) {
                kept_file = name;
                readable = read_file_limited(core::join_path(context.evidence_dir, name), bytes.size(), usable);
            }
            adapters::vst3::PresetContents preset;
            if (readable) preset = adapters::vst3::parse_vstpreset(usable);
            read = readable && preset.ok && preset.has_component_state;
            class_matches = read && preset.class_id == context.class_id;
            if (read) {
                SavedState from_file;
                from_file.component_state = preset.component_state;
                from_file.has_controller_state = preset.has_controller_state;
                from_file.controller_state = preset.controller_state;
                rig::Rig target(context, report);
                if (target.open()) {
                    restored = restore_state(*target.instance(), from_file, true);
                    after = read_parameter_values(*target.instance(), state_case.stored);
                    comparison = compare_parameter_values(state_case.stored, held.values, after);
                    if (held.changed.changed > 0) again.saved = save_state(*target.instance());
                }
            }
        }
        if (held.changed.changed > 0 && !after.empty() && !report.has_failure())
            run_second_trip(context, report, state_case, after, true, again);
    }
    Json preset = Json::object();
    preset["parameters_set"] = json_count(state_case.tested.size());
    preset["parameters_snapped"] = json_count(state_case.snapped);
    preset["shared_id_parameters"] = json_count(state_case.shared_id);
    preset["save"] = saved_state_value(saved);
    preset["written"] = written;
    preset["bytes"] = json_count(bytes.size());
    preset["read"] = read;
    preset["class_matches"] = class_matches;
    preset["load"] = restore_result_value(restored);
    add_comparison(preset, comparison);
    preset["held"] = held_values_value(held);
    preset["reloaded"] = second_trip_value(again);
    preset["source_handler"] = state_case.handler_counts.is_null() ? Json::object() : state_case.handler_counts;
    report.measurements["programs"] = std::move(programs);
    report.measurements["preset"] = std::move(preset);
    TestOutput out;
    report.finish(out, evidence);
    if (!kept_file.empty()) out.evidence.push_back(kept_file);
    return out;
}
const TestRegistration registered_state_programs_presets{test_id::kStateProgramsPresets, &run_state_programs_presets};

}  // namespace quarnel::suite
