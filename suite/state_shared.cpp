#include "suite/state_shared.h"

#include <algorithm>
#include <unordered_map>

#include "core/platform/files.h"
#include "core/platform/text.h"

namespace quarnel::suite {

using json::Json;

bool prepare_state_case(TestContext& context, rig::Rig& rig, std::uint64_t salt, bool include_bypass,
                        StateCase& out) {
    if (!rig.open()) return false;
    PluginInstance& instance = *rig.instance();
    out.all = instance.parameters();
    std::unordered_map<std::uint32_t, std::uint64_t> uses;
    for (const auto& p : out.all) ++uses[p.id];
    std::vector<ParameterInfo> own_id;
    for (const auto& p : out.all) {
        if (uses[p.id] > 1)
            ++out.shared_id;
        else
            own_id.push_back(p);
    }
    out.tested = testable_parameters(context, own_id, include_bypass);
    out.stored = writable_parameters(own_id);

    RenderSetup setup;
    setup.sample_rate = 48000.0;
    setup.max_block = 512;
    setup.parameter_slots = static_cast<std::int32_t>(std::max<std::size_t>(64, out.tested.size()));
    if (!rig.start(setup)) return false;

    std::vector<double> values = random_parameter_values(out.tested, context.seed, salt);
    out.snapped = round_values_through_text(instance, out.tested, values);
    const std::vector<RenderEvent> events = apply_parameter_values(instance, out.tested, values, rig.renderer()->position());
    rig.renderer()->render({}, {512}, events);
    out.values_before_saving = read_parameter_values(instance, out.stored);
    out.handler_counts = handler_counts_value(instance);
    return true;
}

HeldValues read_back_held_values(PluginInstance& instance, const StateCase& state_case, const SavedState& saved) {
    HeldValues held;
    held.values = state_case.values_before_saving;
    if (!instance.has_controller() || instance.single_component() || saved.component_result != 0) return held;
    held.result = instance.set_controller_component_state(saved.component_state);
    if (held.result != 0) return held;
    held.read_back = true;
    held.values = read_parameter_values(instance, state_case.stored);
    held.changed = compare_parameter_values(state_case.stored, state_case.values_before_saving, held.values);
    for (std::size_t i = 0; i < state_case.stored.size() && i < held.values.size(); ++i)
        if (state_case.stored[i].step_count == 0 && i < state_case.values_before_saving.size() &&
            to_n9(state_case.values_before_saving[i]) != to_n9(held.values[i]))
            ++held.continuous_changed;
    return held;
}

Json held_values_value(const HeldValues& held) {
    Json v = Json::object();
    v["read_back"] = held.read_back;
    v["result"] = held.result;
    add_comparison(v, held.changed);
    v["continuous_total"] = json_count(held.continuous_changed);
    return v;
}

void run_second_trip(TestContext& context, TestReport& report, const StateCase& state_case,
                     const std::vector<double>& first_after, bool load_controller_state, SecondTrip& trip) {
    rig::Rig c(context, report);
    if (!c.open()) return;
    trip.done = true;
    trip.restored = restore_state(*c.instance(), trip.saved, load_controller_state);
    trip.comparison =
        compare_parameter_values(state_case.stored, first_after, read_parameter_values(*c.instance(), state_case.stored));
}

Json second_trip_value(const SecondTrip& trip) {
    if (!trip.done) return nullptr;
    Json v = Json::object();
    v["save"] = saved_state_value(trip.saved);
    v["load"] = restore_result_value(trip.restored);
    add_comparison(v, trip.comparison);
    return v;
}

Json saved_state_value(const SavedState& s) {
    Json v = Json::object();
    v["component_result"] = s.component_result;
    v["component_bytes"] = json_count(s.component_state.size());
    v["component_truncated"] = s.component_overflowed;
    v["controller_asked"] = s.has_controller_state;
    v["controller_result"] = s.controller_result;
    v["controller_bytes"] = json_count(s.controller_state.size());
    v["controller_truncated"] = s.controller_overflowed;
    return v;
}

Json restore_result_value(const RestoreResult& r) {
    Json v = Json::object();
    v["component_result"] = r.component_result;
    v["synced"] = r.controller_synced;
    v["sync_result"] = r.sync_result;
    v["controller_loaded"] = r.controller_restored;
    v["controller_result"] = r.controller_result;
    return v;
}

Json handler_counts_value(const PluginInstance& instance) {
    const auto counts = instance.handler_counts();
    Json v = Json::object();
    v["perform_edit"] = counts.perform_edit;
    v["restart"] = counts.restart;
    v["restart_flags"] = counts.restart_flags;
    return v;
}

void add_comparison(Json& object, const ParameterComparison& c) {
    object["compared"] = json_count(c.compared);
    object["different_total"] = json_count(c.changed);
    object["max_difference_n9"] = c.largest_difference_n9;
    object["reset_to_default_total"] = json_count(c.changed_to_default);
    Json list = Json::array();
    for (const auto& e : c.examples) {
        Json item = Json::object();
        item["id"] = e.id;
        item["title"] = e.title;
        item["before_n9"] = e.first_n9;
        item["after_n9"] = e.second_n9;
        item["default_n9"] = e.default_n9;
        list.push_back(std::move(item));
    }
    object["mismatches"] = std::move(list);
}

Json comparison_value(const ParameterComparison& c) {
    Json v = Json::object();
    add_comparison(v, c);
    return v;
}


std::string evidence_file_name(const TestContext& context, std::string_view test_id, std::string_view suffix) {
    return std::string(test_id) + "." + context.class_id + "." + std::string(suffix);
}

bool write_evidence_file(const TestContext& context, std::string_view name, std::string_view bytes) {
    if (context.evidence_dir.empty() || context.class_id.empty()) return false;
    std::string error;
    if (!platform::create_directories(context.evidence_dir, error)) return false;
    return platform::write_file(core::join_path(context.evidence_dir, name), bytes, error);
}

void delete_evidence_file(const TestContext& context, std::string_view name) {
    if (context.evidence_dir.empty()) return;
    std::string error;
    platform::delete_file(core::join_path(context.evidence_dir, name), error);
}

Signal short_test_tone() { return sine_signal(4800, 48000.0, 1000.0, -12.0); }


bool read_file_limited(std::string_view path, std::uint64_t limit, std::string& out) {
    out.clear();
    std::string error;
    auto file = platform::open_read_only_file(path, error);
    if (!file || file->size() > limit) return false;
    out.resize(static_cast<std::size_t>(file->size()));
    if (out.empty()) return true;
    return file->read_at(0, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(out.data()), out.size()));
}


std::string parameter_value_text(PluginInstance& instance, std::uint32_t id, double value) {
    std::string text;
    if (instance.param_string_by_value(id, value, text) != 0) return {};
    return utf8_prefix(text, 128);
}


RenderSetup standard_render_setup() {
    RenderSetup setup;
    setup.sample_rate = 48000.0;
    setup.max_block = 512;
    setup.parameter_slots = 64;
    return setup;
}

bool in_skip_list(const TestContext& context, std::uint64_t number) {
    return context.skip.count(number) != 0;
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

OutputCheck check_first_samples(const BusSignals& outputs, std::size_t samples) {
    OutputCheck r;
    for (const auto& bus : outputs)
        for (const Signal& channel : bus) {
            const SampleScan scan = scan_samples(channel.data(), std::min(channel.size(), samples));
            r.non_finite += scan.non_finite;
            r.peak = std::max(r.peak, static_cast<double>(scan.peak));
        }
    return r;
}

}  // namespace quarnel::suite
