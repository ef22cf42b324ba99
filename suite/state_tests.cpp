// The state round trips: the parameter values and the controller's
// synchronisation through a saved state, the sound before saving and after
// loading, and the size of a new instance's state. They only measure; the
// supervisor judges.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "suite/audio_cases.h"
#include "suite/state_shared.h"
#include "suite/runner_test_table.h"

namespace quarnel::suite {
namespace {

using json::Json;

constexpr std::uint64_t kParamsSalt = 0x5354415445303031ull;  // "STATE001"
constexpr std::uint64_t kSoundSalt = 0x5354415445303032ull;   // "STATE002"
constexpr std::uint64_t kSyncSalt = 0x5354415445303131ull;    // "STATE011"

constexpr std::size_t kSoundInputSamples = 120000;
constexpr std::size_t kSettleSamples = 24000;
constexpr std::size_t kSectionSamples = 48000;

TestOutput check_state_roundtrip(TestContext& context, std::string_view test_id, std::uint64_t salt,
                                 bool load_controller_state) {
    TestReport report(context, test_id);
    StateCase state_case;
    SavedState saved;
    HeldValues held;
    RestoreResult restored;
    ParameterComparison comparison;
    SecondTrip again;
    std::vector<double> after;
    bool prepared = false;
    {
        context.progress(1, 2, "saved");
        rig::Rig a(context, report);
        prepared = prepare_state_case(context, a, salt, true, state_case);
        if (prepared) {
            saved = save_state(*a.instance());
            held = read_back_held_values(*a.instance(), state_case, saved);
        }
    }
    if (prepared && !report.has_failure()) {
        context.progress(2, 2, "restored");
        rig::Rig b(context, report);
        if (b.open()) {
            restored = restore_state(*b.instance(), saved, load_controller_state);
            after = read_parameter_values(*b.instance(), state_case.stored);
            comparison = compare_parameter_values(state_case.stored, held.values, after);
            // Values the plug-in held other than the host sent are its own
            // only when they survive a save and a load of their own.
            if (held.changed.changed > 0) again.saved = save_state(*b.instance());
        }
    }
    if (held.changed.changed > 0 && !after.empty() && !report.has_failure()) {
        context.progress(2, 2, "restored-again");
        run_second_trip(context, report, state_case, after, load_controller_state, again);
    }
    Json& m = report.measurements;
    m["parameters_total"] = json_count(state_case.all.size());
    m["parameters_set"] = json_count(state_case.tested.size());
    m["parameters_snapped"] = json_count(state_case.snapped);
    m["shared_id_parameters"] = json_count(state_case.shared_id);
    m["save"] = saved_state_value(saved);
    m["load"] = restore_result_value(restored);
    add_comparison(m, comparison);
    m["held"] = held_values_value(held);
    m["reloaded"] = second_trip_value(again);
    m["source_handler"] = state_case.handler_counts.is_null() ? Json::object() : state_case.handler_counts;
    TestOutput out;
    report.finish(out, EvidenceCase{});
    return out;
}

// What the instances of state.roundtrip-sound share.
struct SoundRun {
    TestContext& context;
    TestReport& report;
    Signal input;
    std::vector<std::int32_t> blocks;
    BusSignals inputs;
    // Kept from instance A.
    StateCase kept;
    std::vector<double> values_at_save;
    Json changed_during_render;
    Json handler_at_save;
};

bool render_state_case(SoundRun& run, BusSignals& outputs, SavedState* saved) {
    run.context.progress(saved != nullptr ? 1 : 2, 3, saved != nullptr ? "saved" : "again");
    rig::Rig rig(run.context, run.report);
    StateCase state_case;
    if (!prepare_state_case(run.context, rig, kSoundSalt, false, state_case)) return false;
    Renderer& renderer = *rig.renderer();
    run.inputs = main_bus_signal(renderer.input_buses(), run.input);
    renderer.render(run.inputs, run.blocks, {});
    outputs = renderer.take_outputs();
    if (saved != nullptr) {
        PluginInstance& instance = *rig.instance();
        run.values_at_save = read_parameter_values(instance, state_case.stored);
        run.changed_during_render = comparison_value(
            compare_parameter_values(state_case.stored, state_case.values_before_saving, run.values_at_save));
        run.handler_at_save = handler_counts_value(instance);
        *saved = save_state(instance);
        run.kept = std::move(state_case);
    }
    return true;
}

}  // namespace

double max_window_difference(const BusSignals& x, const BusSignals& y, std::size_t start, std::size_t end,
                             std::uint64_t& compared) {
    double largest = 0.0;
    for (std::size_t b = 0; b < x.size() && b < y.size(); ++b) {
        for (std::size_t c = 0; c < x[b].size() && c < y[b].size(); ++c) {
            const Signal& p = x[b][c];
            const Signal& q = y[b][c];
            const std::size_t pa = std::min(start, p.size()), pb = std::min(end, p.size());
            const std::size_t qa = std::min(start, q.size()), qb = std::min(end, q.size());
            std::uint64_t n = 0;
            const double d = max_difference(SignalView(p.data() + pa, pb - pa), SignalView(q.data() + qa, qb - qa), 0, &n);
            compared += n;
            largest = std::max(largest, d);
        }
    }
    return largest;
}

TestOutput run_state_roundtrip_params(TestContext& context) {
    return check_state_roundtrip(context, test_id::kStateRoundtripParams, kParamsSalt, true);
}
const TestRegistration registered_state_roundtrip_params{test_id::kStateRoundtripParams, &run_state_roundtrip_params};

TestOutput run_state_controller_sync(TestContext& context) {
    return check_state_roundtrip(context, test_id::kStateControllerSync, kSyncSalt, false);
}
const TestRegistration registered_state_controller_sync{test_id::kStateControllerSync, &run_state_controller_sync};

TestOutput run_state_roundtrip_sound(TestContext& context) {
    TestReport report(context, test_id::kStateRoundtripSound);
    EvidenceCase evidence;
    Json cases = Json::array();

    SoundRun run{context, report, silence_signal(kSoundInputSamples), block_list(kSoundInputSamples, 512), {}, {}, {},
                 Json::object(), Json::object()};
    const Signal pink = pink_noise_signal(kSectionSamples, -18.0, context.seed ^ 0x50494E4Bull);
    const Signal sweep = log_sweep_signal(kSectionSamples, 48000.0, 20.0, 20000.0, -12.0);
    std::copy(pink.begin(), pink.end(), run.input.begin() + kSettleSamples);
    std::copy(sweep.begin(), sweep.end(), run.input.begin() + kSettleSamples + kSectionSamples);

    BusSignals out_a, out_b, out_c;
    SavedState saved;
    RestoreResult restored;
    ParameterComparison restored_values;
    bool c_rendered = false;
    if (render_state_case(run, out_a, &saved) && render_state_case(run, out_b, nullptr)) {
        context.progress(3, 3, "restored");
        rig::Rig c(context, report);
        if (c.open()) {
            PluginInstance& instance = *c.instance();
            restored = restore_state(instance, saved, true);
            restored_values = compare_parameter_values(run.kept.stored, run.values_at_save,
                                                       read_parameter_values(instance, run.kept.stored));
            if (c.start(RenderSetup(run.kept.tested.size()))) {
                c.renderer()->render({}, {512}, {});
                c.renderer()->render(run.inputs, run.blocks, {});
                out_c = c.renderer()->take_outputs();
                c_rendered = true;
            }
        }
    }
    if (c_rendered) {
        const char* const names[] = {"pink", "sweep"};
        std::size_t start = kSettleSamples;
        double worst = -1.0;
        for (const char* name : names) {
            const std::size_t end = start + kSectionSamples;
            std::uint64_t compared = 0, ignored = 0;
            const double ac = max_window_difference(out_a, out_c, start, end, compared);
            const double ab = max_window_difference(out_a, out_b, start, end, ignored);
            Json item = Json::object();
            item["signal"] = name;
            item["compared"] = json_count(compared);
            item["difference_cdb"] = to_cdb(ac);
            item["repeat_difference_cdb"] = to_cdb(ab);
            cases.push_back(std::move(item));
            if (ac > worst) {
                worst = ac;
                evidence = EvidenceCase(name, run.inputs, out_c, out_a, 48000);
            }
            start = end;
        }
    }
    Json& m = report.measurements;
    m["parameters_set"] = json_count(run.kept.tested.size());
    m["parameters_snapped"] = json_count(run.kept.snapped);
    m["save"] = saved_state_value(saved);
    m["load"] = restore_result_value(restored);
    m["settle_samples"] = json_count(kSettleSamples);
    m["cases"] = std::move(cases);
    m["source_handler"] = run.kept.handler_counts.is_null() ? Json::object() : run.kept.handler_counts;
    m["handler_at_save"] = run.handler_at_save;
    m["changed_during_render"] =
        run.changed_during_render.empty() ? comparison_value(ParameterComparison{}) : run.changed_during_render;
    m["restored_values"] = comparison_value(restored_values);
    report.write_bus_counts();
    TestOutput out;
    report.finish(out, evidence);
    return out;
}
const TestRegistration registered_state_roundtrip_sound{test_id::kStateRoundtripSound, &run_state_roundtrip_sound};

TestOutput run_state_size(TestContext& context) {
    TestReport report(context, test_id::kStateSize);
    SavedState saved;
    {
        rig::Rig rig(context, report);
        if (rig.open()) saved = save_state(*rig.instance());
    }
    report.measurements["save"] = saved_state_value(saved);
    TestOutput out;
    report.finish(out, EvidenceCase{});
    return out;
}
const TestRegistration registered_state_size{test_id::kStateSize, &run_state_size};

}  // namespace quarnel::suite
