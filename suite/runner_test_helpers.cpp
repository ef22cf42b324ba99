#include "suite/runner_test_helpers.h"

#include <algorithm>
#include <cfenv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "suite/signals.h"
#include "suite/runner_test_report.h"

namespace quarnel::suite {
using core::vst3::ParameterFlags::kCanAutomate;
using core::vst3::ParameterFlags::kIsBypass;
using core::vst3::ParameterFlags::kIsHidden;
using core::vst3::ParameterFlags::kIsList;
using core::vst3::ParameterFlags::kIsProgramChange;
using core::vst3::ParameterFlags::kIsReadOnly;

bool TestContext::skips_parameter(const adapters::vst3::ParameterInfo& parameter) const {
    return skip_parameters.contains(parameter.id, parameter.title);
}

std::string utf8_prefix(std::string_view text, std::size_t n) {
    if (text.size() <= n) return std::string(text);
    std::size_t cut = n;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut));
}

std::int64_t to_n9(double x) {
    if (!std::isfinite(x)) return -1;
    return std::llrint(std::clamp(x, 0.0, 1.0) * 1e9);
}

std::int64_t to_cdb(double level) {
    const double db = to_db(level);
    if (std::isinf(db)) return 100000;
    const double clamped = std::clamp(db, -200.0, 1000.0) * 100.0;
    // Round half to even regardless of the thread's rounding mode.
    const double floor = std::floor(clamped);
    const double frac = clamped - floor;
    double rounded = floor;
    if (frac > 0.5 || (frac == 0.5 && std::fmod(floor, 2.0) != 0.0)) rounded = floor + 1.0;
    return static_cast<std::int64_t>(rounded);
}

std::vector<std::int32_t> block_list(std::uint64_t total, std::int32_t block) {
    std::vector<std::int32_t> blocks;
    if (block < 1) block = 1;
    const auto b = static_cast<std::uint64_t>(block);
    blocks.assign(static_cast<std::size_t>(total / b), block);
    if (total % b != 0) blocks.push_back(static_cast<std::int32_t>(total % b));
    return blocks;
}

double snap_to_steps(const ParameterInfo& parameter, double x) {
    if (parameter.step_count >= 1 && parameter.step_count <= 0xFFFFF) {
        const double steps = static_cast<double>(parameter.step_count);
        return std::clamp(std::round(x * steps) / steps, 0.0, 1.0);
    }
    return std::clamp(x, 0.0, 1.0);
}

std::vector<ParameterInfo> writable_parameters(const std::vector<ParameterInfo>& parameters) {
    std::vector<ParameterInfo> out;
    for (const auto& p : parameters) {
        if ((p.flags & kIsReadOnly) == 0) out.push_back(p);
    }
    return out;
}

std::vector<ParameterInfo> testable_parameters(const TestContext& context, const std::vector<ParameterInfo>& parameters,
                                               bool include_bypass) {
    std::vector<ParameterInfo> out;
    for (const auto& p : parameters) {
        if (out.size() >= 4096) break;
        if ((p.flags & (kIsProgramChange | kIsReadOnly | kCanAutomate)) != kCanAutomate) continue;
        if (context.skips_parameter(p)) continue;
        if (!include_bypass && (p.flags & kIsBypass) != 0) continue;
        out.push_back(p);
    }
    return out;
}

std::vector<double> read_parameter_values(PluginInstance& instance, const std::vector<ParameterInfo>& parameters) {
    std::vector<double> values;
    values.reserve(parameters.size());
    for (const auto& p : parameters) values.push_back(instance.get_param_normalized(p.id));
    return values;
}

std::vector<double> random_parameter_values(const std::vector<ParameterInfo>& parameters, std::uint64_t a,
                                            std::uint64_t b) {
    SplitMix64 generator{a ^ b};
    std::vector<double> values;
    values.reserve(parameters.size());
    for (const auto& p : parameters) values.push_back(snap_to_steps(p, random_unit(generator)));
    return values;
}

std::vector<RenderEvent> apply_parameter_values(PluginInstance& instance, const std::vector<ParameterInfo>& parameters,
                                                const std::vector<double>& values, std::uint64_t position) {
    std::vector<RenderEvent> events;
    const std::size_t n = std::min(parameters.size(), values.size());
    for (std::size_t i = 0; i < n; ++i) {
        instance.set_param_normalized(parameters[i].id, values[i]);
        events.push_back({position, parameters[i].id, values[i]});
    }
    return events;
}

std::uint64_t round_values_through_text(PluginInstance& instance, const std::vector<ParameterInfo>& parameters,
                                        std::vector<double>& values) {
    std::uint64_t changed = 0;
    const std::size_t n = std::min(parameters.size(), values.size());
    for (std::size_t i = 0; i < n; ++i) {
        const double old_value = values[i];
        double new_value = old_value;
        std::string text;
        if (instance.param_string_by_value(parameters[i].id, old_value, text) == 0) {
            double back = 0.0;
            if (instance.param_value_by_string(parameters[i].id, text, back) == 0 && std::isfinite(back)) {
                new_value = snap_to_steps(parameters[i], std::clamp(back, 0.0, 1.0));
            }
        }
        values[i] = new_value;
        if (to_n9(new_value) != to_n9(old_value)) ++changed;
    }
    return changed;
}

ParameterComparison compare_parameter_values(const std::vector<ParameterInfo>& parameters,
                                             const std::vector<double>& first, const std::vector<double>& second) {
    ParameterComparison c;
    const std::size_t n = std::min({parameters.size(), first.size(), second.size()});
    for (std::size_t i = 0; i < n; ++i) {
        ++c.compared;
        const std::int64_t a = to_n9(first[i]);
        const std::int64_t b = to_n9(second[i]);
        const auto& p = parameters[i];
        const std::int64_t d = p.default_normalized ? to_n9(*p.default_normalized) : -1;
        std::int64_t diff = 0;
        if (a >= 0 && b >= 0) {
            diff = b > a ? b - a : a - b;
        } else {
            diff = a == b ? 0 : 1000000000;
        }
        if (diff == 0) continue;
        ++c.changed;
        if (d >= 0 && b >= 0 && std::llabs(b - d) <= 1000) ++c.changed_to_default;
        c.largest_difference_n9 = std::max(c.largest_difference_n9, diff);
        c.examples.push_back({p.id, utf8_prefix(p.title, 64), a, b, d, diff});
    }
    std::stable_sort(c.examples.begin(), c.examples.end(),
                     [](const ParameterChange& x, const ParameterChange& y) { return x.difference_n9 > y.difference_n9; });
    if (c.examples.size() > 32) c.examples.resize(32);
    return c;
}

FlushParameter find_flush_parameter(PluginInstance& instance, const core::SkipParameters& skip) {
    for (const auto& p : instance.parameters()) {
        if ((p.flags & (kIsBypass | kIsReadOnly | kCanAutomate)) == kCanAutomate && !skip.contains(p.id, p.title)) return {true, p};
    }
    return {};
}

SavedState save_state(PluginInstance& instance) {
    SavedState s;
    s.component_result = instance.get_component_state(s.component_state, s.component_overflowed);
    if (instance.has_controller() && !instance.single_component()) {
        s.controller_result = instance.get_controller_state(s.controller_state, s.controller_overflowed);
        s.has_controller_state = true;
    }
    return s;
}

RestoreResult restore_state(PluginInstance& instance, const SavedState& saved, bool restore_controller,
                            std::string_view detail) {
    RestoreResult r;
    r.component_result = instance.set_component_state(saved.component_state, detail);
    if (instance.has_controller() && !instance.single_component()) {
        r.controller_synced = true;
        r.sync_result = instance.set_controller_component_state(saved.component_state, detail);
    }
    if (restore_controller && saved.has_controller_state && saved.controller_result == 0) {
        r.controller_restored = true;
        r.controller_result = instance.set_controller_state(saved.controller_state, detail);
    }
    return r;
}

std::vector<std::uint64_t> current_arrangements(const std::vector<adapters::vst3::BusInfo>& buses) {
    std::vector<std::uint64_t> out;
    for (const auto& bus : buses) {
        if (bus.arrangement != 0) {
            out.push_back(bus.arrangement);
        } else {
            out.push_back(bus.channel_count == 1 ? 0x80000ull : 0x3ull);
        }
    }
    return out;
}

std::string arrangement_name(std::uint64_t arrangement) {
    if (arrangement == 0x80000) return "mono";
    if (arrangement == 0x3) return "stereo";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%llX", static_cast<unsigned long long>(arrangement));
    return buffer;
}

json::Json system_load_between(const std::optional<platform::SystemCpuTimes>& start,
                               const std::optional<platform::SystemCpuTimes>& end) {
    if (!start || !end) return nullptr;
    const auto busy = platform::busy_tenths_between(*start, *end);
    if (!busy) return nullptr;
    json::Json load = json::Json::object();
    load["processors"] = json_count(end->processors);
    load["busy_tenths"] = json_count(*busy);
    if (const auto own = platform::own_tenths_between(*start, *end)) load["runner_tenths"] = json_count(*own);
    // Processes the plug-in started are its side as the runner is, but
    // what they used is not read with the runner's own share.
    const std::uint32_t started =
        std::max(start->started_processes.value_or(0), end->started_processes.value_or(0));
    if (started > 0) load["plugin_processes"] = json_count(started);
    return load;
}

void add_render_stats(json::Json& m, const Renderer& renderer) {
    const RenderStats& s = renderer.stats();
    m["blocks"] = json_count(s.blocks);
    m["flush_blocks"] = json_count(s.flush_blocks);
    m["samples"] = json_count(s.samples);
    m["process_failures"] = json_count(s.process_failures);
    if (s.process_failures != 0) {
        json::Json first = json::Json::object();
        first["block"] = json_count(s.first_failure_block);
        first["result"] = s.first_failure_result;
        m["first_failure"] = first;
    } else {
        m["first_failure"] = nullptr;
    }
    m["unwritten_samples"] = json_count(s.unwritten_samples);
    m["input_modified_samples"] = json_count(s.input_modified_samples);
    m["non_finite_samples"] = json_count(s.non_finite_samples);
}

std::uint64_t scaled_budget(std::uint64_t base, std::uint64_t per_unit, std::uint64_t extra, std::uint32_t factor,
                            std::uint64_t cap) {
    const std::uint64_t plain = base + per_unit + extra;
    const std::uint64_t scaled = std::min(base + per_unit * factor + extra, cap);
    return factor > 1 && scaled > plain ? scaled : plain;
}

ParameterFlagCensus check_parameter_flags(const std::vector<ParameterInfo>& parameters, const UnitList& units,
                                          FlagCounts& counts) {
    ParameterFlagCensus census;
    counts = FlagCounts{};
    auto add = [](std::vector<FlagExample>& list, std::uint64_t& count, const ParameterInfo& p) {
        ++count;
        if (list.size() < 8) list.push_back({static_cast<std::int32_t>(p.id), p.title, p.step_count, p.unit_id});
    };
    for (const auto& p : parameters) {
        ++census.parameters;
        if ((p.flags & kIsBypass) != 0) {
            ++census.bypass_parameters;
            if (p.step_count != 1) add(census.bypass_not_toggle, counts.bypass_not_toggle, p);
        }
        if ((p.flags & kIsList) != 0 && p.step_count <= 0) add(census.list_without_steps, counts.list_without_steps, p);
        if ((p.flags & kIsHidden) != 0 && (p.flags & kCanAutomate) != 0) add(census.hidden_automatable, counts.hidden_automatable, p);
        if ((p.flags & kIsReadOnly) != 0 && (p.flags & kCanAutomate) != 0) {
            add(census.read_only_automatable, counts.read_only_automatable, p);
        }
        if (units.read && p.unit_id != 0 &&
            std::find(units.ids.begin(), units.ids.end(), p.unit_id) == units.ids.end()) {
            add(census.unknown_unit, counts.unknown_unit, p);
        }
    }
    // A host calls a parameter by its id: of several with one id, a value
    // reaches one of them only.
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> by_id;
    std::vector<std::uint32_t> order;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        auto& uses = by_id[parameters[i].id];
        if (uses.empty()) order.push_back(parameters[i].id);
        uses.push_back(i);
    }
    for (std::uint32_t id : order) {
        const auto& uses = by_id[id];
        if (uses.size() < 2) continue;
        ++counts.shared_ids;
        counts.shared_id_parameters += uses.size();
        if (census.shared_id.size() >= 8) continue;
        SharedIdExample e{id, uses.size(), {}};
        for (std::size_t k = 0; k < uses.size() && k < 4; ++k) e.titles.push_back(parameters[uses[k]].title);
        census.shared_id.push_back(std::move(e));
    }
    return census;
}

std::vector<CandidateSize> resize_candidates(CandidateSize current) {
    const std::int64_t w = std::max<std::int64_t>(current.width, 1);
    const std::int64_t h = std::max<std::int64_t>(current.height, 1);
    const std::int64_t cap = 1099511627776LL;
    const std::int64_t wl = std::min(w, cap), hl = std::min(h, cap);
    return {{w, h},
            {std::max<std::int64_t>((3 * wl + 1) / 2, 1), std::max<std::int64_t>((3 * hl + 1) / 2, 1)},
            {std::max<std::int64_t>((wl + 1) / 2, 1), std::max<std::int64_t>((hl + 1) / 2, 1)},
            {w + 1, h},
            {w, h}};
}

void report_item(const TestContext& context, std::uint64_t k, std::uint64_t n, std::string_view what) {
    if (n == 0 || k >= n) return;
    const std::uint64_t stride = (n + kMostItemSteps - 1) / kMostItemSteps;
    if (k % stride != 0) return;
    context.progress(k / stride + 1, (n + stride - 1) / stride, std::string(what) + "-" + std::to_string(k + 1));
}

}  // namespace quarnel::suite
