// The state snapshot that later builds are checked against, and the two
// cross-build tests that load another build's snapshot: the previous build's
// into this one, and this run's into an older build. They only measure and
// write; the supervisor judges.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/suite_driver/snapshot_files.h"
#include "suite/audio_cases.h"
#include "suite/state_shared.h"
#include "suite/runner_test_table.h"

namespace quarnel::suite {
namespace {

using core::SnapshotFileKind;
using json::Json;

constexpr std::uint64_t kSnapshotSalt = 0x534E4150ull;  // "SNAP"
constexpr std::size_t kRecordedParameters = 4096;
constexpr std::size_t kCompatSamples = 48000;
constexpr std::size_t kComparedListed = 1024;

// A saved state that may go into the snapshot: saved, whole and small enough
// to be read back.
bool fits_snapshot(const SavedState& s) {
    if (s.component_result != 0 || s.component_overflowed || s.component_state.size() > core::kSnapshotStateLimit)
        return false;
    if (!s.has_controller_state || s.controller_result != 0) return true;
    return !s.controller_overflowed && s.controller_state.size() <= core::kSnapshotStateLimit;
}

bool has_controller_file(const SavedState& s) { return s.has_controller_state && s.controller_result == 0; }

struct SnapshotWriter {
    const TestContext& context;
    bool written = false;
    Json files = Json::array();

    void write(SnapshotFileKind kind, std::string_view bytes) {
        if (!written) return;
        const std::string name = core::snapshot_file_name(context.class_id, kind);
        std::string error;
        if (platform::write_file(core::join_path(context.snapshot_dir, name), bytes, error))
            files.push_back(name);
        else
            written = false;
    }
};

}  // namespace

TestOutput run_state_snapshot(TestContext& context) {
    TestReport report(context, test_id::kStateSnapshot);
    SavedState defaults, values;
    std::vector<ParameterInfo> all;
    std::size_t set = 0;
    std::uint64_t snapped = 0;
    Json parameters = Json::array();
    {
        rig::Rig rig(context, report);
        if (rig.open()) {
            PluginInstance& instance = *rig.instance();
            all = instance.parameters();
            defaults = save_state(instance);
            const std::vector<double> default_values = read_parameter_values(instance, all);
            const std::vector<ParameterInfo> tested = testable_parameters(context, all, true);
            if (rig.start(RenderSetup(tested.size()))) {
                context.progress(1, 2, "values");
                set = tested.size();
                std::vector<double> drawn = random_parameter_values(tested, context.seed, kSnapshotSalt);
                snapped = round_values_through_text(instance, tested, drawn);
                rig.renderer()->render({}, {512}, apply_parameter_values(instance, tested, drawn, rig.renderer()->position()));
                const std::vector<double> now = read_parameter_values(instance, all);
                values = save_state(instance);
                context.progress(2, 2, "texts");
                for (std::size_t i = 0; i < all.size() && i < kRecordedParameters; ++i) {
                    const ParameterInfo& p = all[i];
                    Json entry = Json::object();
                    entry["id"] = p.id;
                    entry["title"] = utf8_prefix(p.title, 128);
                    entry["steps"] = p.step_count;
                    entry["default_n9"] = to_n9(default_values[i]);
                    entry["value_n9"] = to_n9(now[i]);
                    entry["text"] = parameter_value_text(instance, p.id, now[i]);
                    Json meaning = Json::array();
                    for (double v : {0.0, 0.25, 0.5, 0.75, 1.0}) meaning.push_back(parameter_value_text(instance, p.id, v));
                    entry["meaning"] = std::move(meaning);
                    parameters.push_back(std::move(entry));
                }
            }
        }
    }
    SnapshotWriter writer{context};
    const bool truncated = all.size() > kRecordedParameters;
    const std::size_t recorded = parameters.size();
    if (!report.has_failure() && !context.snapshot_dir.empty() && !context.class_id.empty() && fits_snapshot(defaults) &&
        fits_snapshot(values)) {
        Json doc = Json::object();
        doc["schema"] = "quarnel.snapshot/1";
        doc["class"] = context.class_id;
        doc["seed"] = json_count(context.seed);
        doc["parameters_total"] = json_count(all.size());
        doc["truncated"] = truncated;
        doc["parameters"] = std::move(parameters);
        std::string error;
        writer.written = platform::create_directories(context.snapshot_dir, error);
        writer.write(SnapshotFileKind::default_component, defaults.component_state);
        if (has_controller_file(defaults)) writer.write(SnapshotFileKind::default_controller, defaults.controller_state);
        writer.write(SnapshotFileKind::values_component, values.component_state);
        if (has_controller_file(values)) writer.write(SnapshotFileKind::values_controller, values.controller_state);
        writer.write(SnapshotFileKind::values_document, json::write_compact(doc));
    }
    Json& m = report.measurements;
    m["default"] = saved_state_value(defaults);
    m["values"] = saved_state_value(values);
    m["parameters_total"] = json_count(all.size());
    m["parameters_recorded"] = json_count(recorded);
    m["parameters_set"] = json_count(set);
    m["parameters_snapped"] = json_count(snapped);
    m["truncated"] = truncated;
    m["written"] = writer.written;
    m["files"] = std::move(writer.files);
    TestOutput out;
    report.finish(out, EvidenceCase{});
    return out;
}
const TestRegistration registered_state_snapshot{test_id::kStateSnapshot, &run_state_snapshot};

namespace {

bool read_input_file(std::string_view path, std::uint64_t limit, std::string& bytes) {
    return read_file_limited(path, limit, bytes);
}

struct InputLoader {
    const TestContext& context;
    std::string& error;

    bool read(SnapshotFileKind kind, bool needed, std::optional<std::string>& destination) {
        const std::string name = core::snapshot_input_name(kind);
        const auto it = context.inputs.find(name);
        if (it == context.inputs.end()) {
            if (!needed) return true;
            error = "入力（" + name + "）が渡されていない";
            return false;
        }
        const std::uint64_t limit =
            kind == SnapshotFileKind::values_document ? core::kSnapshotDocumentLimit : core::kSnapshotStateLimit;
        std::string bytes;
        if (!read_input_file(it->second, limit, bytes)) {
            error = "入力（" + name + "）を読めない・大きすぎる";
            return false;
        }
        destination = std::move(bytes);
        return true;
    }
};

bool load_snapshot_inputs(const TestContext& context, core::StateSnapshot& record, std::string& error) {
    InputLoader loader{context, error};
    std::optional<std::string> default_component, values_component, document;
    if (!loader.read(SnapshotFileKind::default_component, true, default_component) ||
        !loader.read(SnapshotFileKind::default_controller, false, record.default_controller) ||
        !loader.read(SnapshotFileKind::values_component, true, values_component) ||
        !loader.read(SnapshotFileKind::values_controller, false, record.values_controller) ||
        !loader.read(SnapshotFileKind::values_document, true, document))
        return false;
    record.class_id = context.class_id;
    record.default_component = std::move(*default_component);
    record.values_component = std::move(*values_component);
    return core::read_snapshot_values(*document, context.class_id, record, error);
}

TestOutput check_cross_build_state(TestContext& context, std::string_view test_id, bool compare) {
    TestReport report(context, test_id);
    const bool class_found = find_test_class(context).has_value();
    core::StateSnapshot snapshot;
    std::string input_error;
    const bool inputs_ok = class_found && load_snapshot_inputs(context, snapshot, input_error);
    const std::string who = test_id == test_id::kCompatOldState ? "前の版の" : "新しい版の";

    Json steps = Json::array();
    std::uint64_t compared_total = 0, steps_changed = 0;
    Json compared = Json::array();
    if (inputs_ok) {
        const Signal tone = sine_signal(kCompatSamples, 48000.0, 1000.0, -12.0);
        const std::vector<std::int32_t> blocks = block_list(kCompatSamples, 512);
        for (int step = 0; step < 2 && !report.has_failure(); ++step) {
            const bool is_values = step == 1;
            const std::string kind = is_values ? "values" : "default";
            if (context.step) context.step(static_cast<std::uint64_t>(step + 1), 2, kind);
            rig::Rig rig(context, report);
            if (!rig.open()) break;
            PluginInstance& instance = *rig.instance();
            const std::vector<ParameterInfo> writable = writable_parameters(instance.parameters());
            const std::vector<double> before = read_parameter_values(instance, writable);
            const std::string label = who + (is_values ? "値を入れた状態" : "既定の状態");
            SavedState state;
            state.component_state = is_values ? snapshot.values_component : snapshot.default_component;
            const std::optional<std::string>& controller = is_values ? snapshot.values_controller : snapshot.default_controller;
            state.has_controller_state = controller.has_value();
            if (controller) state.controller_state = *controller;
            const RestoreResult restored = restore_state(instance, state, true, label);
            const std::vector<double> after = read_parameter_values(instance, writable);

            Renderer& renderer = *rig.renderer();
            const bool activated = renderer.start(standard_render_setup());
            OutputCheck check;
            if (activated) {
                renderer.render(main_bus_signal(renderer.input_buses(), tone), blocks, {});
                check = check_first_samples(renderer.outputs(), kCompatSamples);
            }
            const std::uint64_t non_finite = check.non_finite;
            const double peak = check.peak;
            Json item = restore_result_value(restored);
            item["kind"] = kind;
            item["activated"] = activated;
            item["non_finite"] = json_count(non_finite);
            item["peak_cdb"] = activated ? to_cdb(peak) : -20000;
            steps.push_back(std::move(item));

            if (compare && is_values) {
                for (std::size_t i = 0; i < writable.size(); ++i) {
                    const ParameterInfo& p = writable[i];
                    const auto entry = std::find_if(snapshot.parameters.begin(), snapshot.parameters.end(),
                                                    [&](const core::SnapshotParameter& e) { return e.id == p.id; });
                    if (entry == snapshot.parameters.end()) continue;
                    if (entry->steps != p.step_count) {
                        ++steps_changed;
                        continue;
                    }
                    ++compared_total;
                    if (compared.size() >= kComparedListed) continue;
                    Json c = Json::object();
                    c["id"] = p.id;
                    c["title"] = utf8_prefix(p.title, 64);
                    c["saved_n9"] = entry->value_n9;
                    c["after_n9"] = to_n9(after[i]);
                    c["default_n9"] = to_n9(before[i]);
                    c["saved_text"] = entry->text;
                    c["after_text"] = parameter_value_text(instance, p.id, after[i]);
                    compared.push_back(std::move(c));
                }
            }
        }
    }
    Json& m = report.measurements;
    m["class_found"] = class_found;
    m["inputs_ok"] = inputs_ok;
    m["input_error"] = input_error.empty() ? Json(nullptr) : Json(input_error);
    m["steps"] = std::move(steps);
    if (compare) {
        m["compared_total"] = json_count(compared_total);
        m["steps_changed"] = json_count(steps_changed);
        m["compared"] = std::move(compared);
    }
    TestOutput out;
    report.finish(out, EvidenceCase{});
    return out;
}

}  // namespace

TestOutput run_compat_old_state(TestContext& context) { return check_cross_build_state(context, test_id::kCompatOldState, true); }
const TestRegistration registered_compat_old_state{test_id::kCompatOldState, &run_compat_old_state};

TestOutput run_compat_new_state_in_old(TestContext& context) {
    return check_cross_build_state(context, test_id::kCompatNewStateInOld, false);
}
const TestRegistration registered_compat_new_state_in_old{test_id::kCompatNewStateInOld, &run_compat_new_state_in_old};

}  // namespace quarnel::suite
