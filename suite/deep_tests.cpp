// Two deep tests: every program and every bundled preset loaded into a fresh
// instance and played, and one instance reconfigured over and over. They only
// measure; the supervisor judges.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "adapters/vst3/preset.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "suite/audio_cases.h"
#include "suite/deep_tests.h"
#include "suite/state_shared.h"
#include "suite/runner_test_table.h"

namespace quarnel::suite {
using core::vst3::ParameterFlags::kIsProgramChange;
using core::vst3::ParameterFlags::kIsReadOnly;

using json::Json;

struct PresetSweepItem {
    std::string kind;  // "program" or "file"
    std::string name;
    std::uint32_t parameter_id = 0;
    double value = 0.0;
    std::string path;
};

namespace {

constexpr std::uint64_t kPresetFileLimit = 67108864;  // 64 MiB
constexpr std::size_t kSweepSamples = 192000;
constexpr std::uint64_t kPinkSalt = 0x50494E4Bull;  // "PINK"
constexpr std::uint64_t kReconfigureSalt = 0x52454346ull;  // "RECF"

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

}  // namespace

std::string find_bundle_root(std::string_view path) {
    std::size_t found = std::string_view::npos;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || is_separator(path[i])) {
            if (start > 0 && ascii_iequal(path.substr(start, i - start), "Contents")) found = start - 1;
            start = i + 1;
        }
    }
    return found == std::string_view::npos ? std::string() : std::string(path.substr(0, found));
}

void collect_bundle_presets(std::string_view folder, int depth, std::size_t limit, std::vector<std::string>& list,
                            const PresetFolderLister& lister) {
    if (depth > 4 || list.size() >= limit) return;
    const auto entries = lister(folder);
    if (!entries) return;
    for (const auto& e : *entries) {
        if (list.size() >= limit) return;
        if (e.is_link) continue;
        const std::string path = core::join_path(folder, e.name);
        if (e.kind == platform::PathKind::directory) {
            collect_bundle_presets(path, depth + 1, limit, list, lister);
        } else if (e.kind == platform::PathKind::file && e.name.size() > 10 &&
                   ascii_iequal(std::string_view(e.name).substr(e.name.size() - 10), ".vstpreset") &&
                   e.size <= kPresetFileLimit) {
            list.push_back(path);
        }
    }
}

void collect_bundle_presets(std::string_view folder, int depth, std::size_t limit, std::vector<std::string>& list) {
    collect_bundle_presets(folder, depth, limit, list, [](std::string_view f) { return platform::list_directory(f); });
}

bool read_preset_file(std::string_view path, std::string& bytes) {
    return read_file_limited(path, kPresetFileLimit, bytes);
}

TestOutput run_deep_presets_sweep(TestContext& context) {
    TestReport report(context, test_id::kDeepPresetsSweep);
    EvidenceCase evidence;
    Json items = Json::array();
    const auto start = std::chrono::steady_clock::now();
    const std::size_t limit = static_cast<std::size_t>(std::max<std::uint64_t>(context.counts.preset_sweep_max, 1));
    std::vector<PresetSweepItem> list;
    {
        rig::Rig rig(context, report);
        if (rig.open()) {
            PluginInstance& instance = *rig.instance();
            for (const auto& p : instance.parameters()) {
                if ((p.flags & kIsProgramChange) == 0 || (p.flags & kIsReadOnly) != 0 || p.step_count <= 0 || context.skips_parameter(p))
                    continue;
                const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(p.step_count) + 1, limit);
                for (std::size_t i = 0; i < count; ++i) {
                    PresetSweepItem item;
                    item.kind = "program";
                    item.parameter_id = p.id;
                    item.value = static_cast<double>(i) / static_cast<double>(p.step_count);
                    std::string text;
                    item.name = instance.param_string_by_value(p.id, item.value, text) == 0
                                    ? utf8_prefix(text, 64)
                                    : "プログラム " + std::to_string(i + 1);
                    list.push_back(std::move(item));
                }
                break;
            }
        }
    }
    const std::size_t programs = list.size();
    const std::string root = find_bundle_root(context.plugin_path);
    if (!root.empty() && list.size() < limit) {
        std::vector<std::string> paths;
        collect_bundle_presets(core::join_path(core::join_path(root, "Contents"), "Resources"), 0, limit - list.size(),
                               paths);
        for (const std::string& path : paths) {
            PresetSweepItem item;
            item.kind = "file";
            item.path = path;
            item.name = utf8_prefix(path.substr(std::min(path.size(), root.size() + 1)), 96);
            list.push_back(std::move(item));
        }
    }
    const std::uint64_t total = list.size();
    Signal signal(kSweepSamples, 0.0f);
    const Signal pink = pink_noise_signal(48000, -18.0, context.seed ^ kPinkSalt);
    const Signal sine = sine_signal(48000, 48000.0, 1000.0, -12.0);
    std::copy(pink.begin(), pink.end(), signal.begin() + 96000);
    std::copy(sine.begin(), sine.end(), signal.begin() + 144000);
    const std::vector<std::int32_t> blocks = block_list(kSweepSamples, 512);

    std::uint64_t skipped_count = 0, time_limited_from = 0, files = 0, other_class = 0, best = 0;
    BusSignals inputs;
    for (std::uint64_t n = 1; n <= total && !report.has_failure(); ++n) {
        if (in_skip_list(context, n)) {
            ++skipped_count;
            continue;
        }
        if (elapsed_ms(start) > context.counts.preset_sweep_budget_ms) {
            time_limited_from = n;
            break;
        }
        const PresetSweepItem& item = list[n - 1];
        if (context.step) context.step(n, total, item.kind);
        std::int64_t load_result = 0, peak_cdb = -20000, dc_cdb = -20000, silence_cdb = -20000;
        bool activated = false, loaded = true;
        std::uint64_t non_finite = 0;
        rig::Rig rig(context, report);
        if (!rig.open()) break;
        PluginInstance& instance = *rig.instance();
        std::vector<RenderEvent> events;
        if (item.kind == "file") {
            std::string bytes;
            adapters::vst3::PresetContents preset;
            if (read_preset_file(item.path, bytes)) preset = adapters::vst3::parse_vstpreset(bytes);
            if (preset.ok && preset.has_component_state && preset.class_id == context.class_id) {
                SavedState state;
                state.component_state = preset.component_state;
                state.has_controller_state = preset.has_controller_state;
                state.controller_state = preset.controller_state;
                load_result = restore_state(instance, state, true, "プリセット " + item.name).component_result;
            } else {
                loaded = false;
            }
        } else {
            instance.set_param_normalized(item.parameter_id, item.value);
            events.push_back({0, item.parameter_id, item.value});
        }
        if (loaded) {
            Renderer& renderer = *rig.renderer();
            activated = renderer.start(standard_render_setup());
            if (activated) {
                keep_main_bus_signal(inputs, renderer.input_buses(), signal);
                renderer.render(inputs, blocks, events);
                const BusSignals& out = renderer.outputs();
                non_finite = count_non_finite(out, 0, kSweepSamples);
                peak_cdb = to_cdb(peak_level(out, 96000, kSweepSamples));
                dc_cdb = std::max(to_cdb(max_dc_offset(out, 168000, kSweepSamples)), to_cdb(max_dc_offset(out, 48000, 96000)));
                silence_cdb = to_cdb(peak_level(out, 48000, 96000));
                const std::uint64_t score =
                    non_finite > 0 ? non_finite + 1099511627776ull : static_cast<std::uint64_t>(std::max<std::int64_t>(peak_cdb + 20000, 0));
                if (score > best) {
                    best = score;
                    // This render's output is not needed afterwards: kept, not copied.
                    evidence = EvidenceCase(48000.0, item.name, BusSignals(inputs), renderer.take_outputs());
                }
            }
        }
        rig.close();
        if (!loaded) {
            ++other_class;
            continue;
        }
        if (item.kind == "file") ++files;
        Json o = Json::object();
        o["index"] = json_count(n);
        o["kind"] = item.kind;
        o["name"] = item.name;
        o["load_result"] = load_result;
        o["activated"] = activated;
        o["non_finite"] = json_count(non_finite);
        o["peak_cdb"] = peak_cdb;
        o["dc_cdb"] = dc_cdb;
        o["silence_peak_cdb"] = silence_cdb;
        items.push_back(std::move(o));
    }
    Json& m = report.measurements;
    m["total"] = json_count(total);
    m["skipped"] = json_count(skipped_count);
    m["time_limited_from"] = json_count(time_limited_from);
    m["programs"] = json_count(programs);
    m["files"] = json_count(files);
    m["other_class"] = json_count(other_class);
    m["items"] = std::move(items);
    TestOutput out;
    report.finish(out, evidence);
    return out;
}
const TestRegistration registered_deep_presets_sweep{test_id::kDeepPresetsSweep, &run_deep_presets_sweep};

bool rebuild_renderer(TestContext& context, TestReport& report, std::unique_ptr<Renderer>& renderer,
                      adapters::vst3::PluginInstance& instance, const RenderSetup& setup) {
    renderer->deactivate();
    report.add_render_stats(renderer->stats());
    auto fresh = std::make_unique<Renderer>(context, instance);
    renderer = std::move(fresh);
    return renderer->start(setup);
}

TestOutput run_deep_lifecycle_reconfigure(TestContext& context) {
    static constexpr std::uint64_t kRates[] = {44100, 48000, 88200, 96000, 176400, 192000};
    static constexpr std::int32_t kBlocks[] = {32, 64, 128, 256, 512, 1024, 2048, 4096};
    TestReport report(context, test_id::kDeepLifecycleReconfigure);
    EvidenceCase evidence;
    Json refused = Json::array(), bad_cycles = Json::array();
    const std::uint64_t cycles = std::max<std::uint64_t>(context.counts.reconfigure_cycles, 1);
    std::uint64_t completed = 0, reconfigures = 0, reactivations = 0, restarts = 0;
    bool double_supported = false, unusable = false;
    {
        rig::Rig rig(context, report);
        if (rig.open()) {
            PluginInstance& instance = *rig.instance();
            double_supported = instance.can_process_64bit();
            RenderSetup current = standard_render_setup();
            // Every new set-up gets a renderer of its own; this one drives the
            // instance throughout and is released before the rig destroys it.
            auto renderer = std::make_unique<Renderer>(context, instance);
            const bool started = renderer->start(current);
            if (!started) report.record_failure(renderer->step_text(), renderer->step_result());
            SplitMix64 generator{context.seed ^ kReconfigureSalt};
            for (std::uint64_t i = 1; started && i <= cycles; ++i) {
                const std::uint64_t action = random_in_range(generator, 0, 2);
                std::string name;
                if (action == 1) {
                    name = "reactivate";
                    ++reactivations;
                    if (context.step) context.step(i, cycles, "reactivate");
                    // A refused reactivation is what the test measures: it ends
                    // the cycles without failing the report.
                    if (!renderer->reactivate()) break;
                } else if (action == 2) {
                    name = "restart";
                    ++restarts;
                    if (context.step) context.step(i, cycles, "restart");
                    renderer->restart_processing();
                } else {
                    name = "reconfigure";
                    RenderSetup next = current;
                    next.sample_rate = static_cast<double>(kRates[random_in_range(generator, 0, 5)]);
                    next.max_block = kBlocks[random_in_range(generator, 0, 7)];
                    next.double_precision = double_supported && random_in_range(generator, 0, 1) == 1;
                    ++reconfigures;
                    char text[64];
                    std::snprintf(text, sizeof text, "rate-%llu-%d-%d", static_cast<unsigned long long>(next.sample_rate),
                                  next.max_block, next.double_precision ? 64 : 32);
                    if (context.step) context.step(i, cycles, text);
                    if (rebuild_renderer(context, report, renderer, instance, next)) {
                        current = next;
                    } else {
                        if (refused.size() < 32) {
                            Json r = Json::object();
                            r["cycle"] = json_count(i);
                            r["rate"] = json_count(static_cast<std::uint64_t>(next.sample_rate));
                            r["block"] = next.max_block;
                            r["double"] = next.double_precision;
                            r["step"] = utf8_prefix(renderer->step_text(), 96);
                            refused.push_back(std::move(r));
                        }
                        if (!rebuild_renderer(context, report, renderer, instance, current)) {
                            unusable = true;
                            break;
                        }
                    }
                }
                const std::size_t samples = static_cast<std::size_t>(current.sample_rate / 10);
                const BusSignals inputs =
                    main_bus_signal(renderer->input_buses(), pink_noise_signal(samples, -18.0, i ^ context.seed));
                // Whole blocks only: at 44.1 kHz with 4096-sample blocks one block is rendered.
                const std::vector<std::int32_t> blocks(samples / static_cast<std::size_t>(current.max_block),
                                                       current.max_block);
                renderer->render(inputs, blocks, {});
                const std::uint64_t count = count_non_finite(renderer->outputs(), 0, samples);
                if (count > 0 && bad_cycles.size() < 32) {
                    Json c = Json::object();
                    c["cycle"] = json_count(i);
                    c["action"] = name;
                    c["rate"] = json_count(static_cast<std::uint64_t>(current.sample_rate));
                    c["block"] = current.max_block;
                    c["double"] = current.double_precision;
                    c["samples"] = json_count(count);
                    if (bad_cycles.empty())
                        evidence = EvidenceCase(current.sample_rate, std::to_string(i) + " 回め（" + name + "）", inputs,
                                                renderer->outputs());
                    bad_cycles.push_back(std::move(c));
                }
                ++completed;
            }
            renderer->deactivate();
            report.add_render_stats(renderer->stats());
            renderer.reset();
        }
    }
    Json& m = report.measurements;
    m["cycles"] = json_count(cycles);
    m["completed"] = json_count(completed);
    m["double_supported"] = double_supported;
    Json actions = Json::object();
    actions["reconfigure"] = json_count(reconfigures);
    actions["reactivate"] = json_count(reactivations);
    actions["restart"] = json_count(restarts);
    m["actions"] = std::move(actions);
    m["refused"] = std::move(refused);
    m["unusable_after_refusal"] = unusable;
    m["non_finite_cycles"] = std::move(bad_cycles);
    TestOutput out;
    report.finish(out, evidence);
    return out;
}
const TestRegistration registered_deep_lifecycle_reconfigure{test_id::kDeepLifecycleReconfigure, &run_deep_lifecycle_reconfigure};

}  // namespace quarnel::suite
