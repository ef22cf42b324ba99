// vst3.bus.activation and vst3.bus.arrangements: each case on a fresh
// instance, numbered from 1 so that a new runner session can continue after
// the case on which an earlier one stopped.
#include "suite/vst3_bus_tests.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <string>

#include "suite/runner_test_helpers.h"
#include "suite/runner_test_report.h"
#include "suite/runner_test_table.h"

namespace quarnel::suite {
namespace {

constexpr std::uint64_t kActivationSeed = 0x42555341;
constexpr std::uint64_t kArrangementSeed = 0x41525247;
constexpr std::size_t kMaxSwitches = 8;
constexpr const char* kExampleKinds[4] = {"unknown", "out_of_range", "bad_offset", "writable"};

struct BusSwitch {
    int kind = 0;  // 0 aux input, 1 aux output, 2 event input, 3 event output
    std::uint64_t index = 0;
};

struct BusCase {
    std::string label;
    std::vector<bool> bits;
};

bool skipped(const TestContext& context, std::uint64_t number) {
    return context.skip.count(number) != 0;
}

void report_step(TestContext& context, std::uint64_t index, std::uint64_t total, std::string_view label) {
    if (context.step) context.step(index, total, label);
}

double largest_peak(const BusSignals& outputs, std::size_t length) {
    double peak = 0.0;
    for (const auto& bus : outputs) {
        for (const Signal& channel : bus) {
            const std::size_t n = std::min(length, channel.size());
            peak = std::max(peak, peak_value(SignalView(channel.data(), n)));
        }
    }
    return peak;
}

std::int64_t peak_cdb_of(double peak) {
    const double level = to_db(peak);
    if (std::isinf(level)) return 100000;
    return std::llrint(std::clamp(level, -200.0, 1000.0) * 100.0);
}

// Pairs with a NaN or infinity on either side are left out: the renders'
// non-finite samples are counted and judged on their own.
double finite_difference(const Signal& x, const Signal& y, std::uint64_t start, std::uint64_t end) {
    const std::uint64_t to = std::min<std::uint64_t>({end, x.size(), y.size()});
    double peak = 0.0;
    for (std::uint64_t i = start; i < to; ++i) {
        const float a = x[static_cast<std::size_t>(i)], b = y[static_cast<std::size_t>(i)];
        if (is_non_finite(a) || is_non_finite(b)) continue;
        peak = std::max(peak, std::fabs(static_cast<double>(a) - static_cast<double>(b)));
    }
    return peak;
}

std::string switch_label(const BusSwitch& s) {
    switch (s.kind) {
        case 0: return "off-in" + std::to_string(s.index + 1);
        case 1: return "off-out" + std::to_string(s.index + 1);
        case 2: return "off-ev-in" + std::to_string(s.index);
        default: return "off-ev-out" + std::to_string(s.index);
    }
}

}  // namespace

void write_audio_run_counts(json::Json& object, const RenderStats& stats) {
    object["process_failures"] = json_count(stats.process_failures);
    object["unwritten_samples"] = json_count(stats.unwritten_samples);
    object["non_finite_samples"] = json_count(stats.non_finite_samples);
}

json::Json bool_array_value(const std::vector<bool>& bits) {
    json::Json a = json::Json::array();
    for (bool b : bits) a.push_back(b);
    return a;
}

std::string arrangement_hex(std::uint64_t arrangement) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%llX", static_cast<unsigned long long>(arrangement));
    return buffer;
}

double output_difference_peak(const BusSignals& a, const BusSignals& b, std::uint64_t start, std::uint64_t end) {
    if (a.size() != b.size()) return 1.0;
    double peak = 0.0;
    for (std::size_t bus = 0; bus < a.size(); ++bus) {
        if (a[bus].size() != b[bus].size()) return 1.0;
        for (std::size_t c = 0; c < a[bus].size(); ++c)
            peak = std::max(peak, finite_difference(a[bus][c], b[bus][c], start, end));
    }
    return peak;
}

void record_output_parameter_example(OutputParameterExamples& examples, int kind, const OutputChange& change,
                                     std::optional<std::string_view> title) {
    if (kind < 0 || kind > 3) return;
    if (examples.counts[kind] >= 4) return;
    if (!examples.recorded.insert({kind, change.id}).second) return;
    ++examples.counts[kind];
    const bool finite = std::isfinite(change.value);
    json::Json e = json::Json::object();
    e["kind"] = kExampleKinds[kind];
    e["id"] = change.id;
    e["title"] = title ? utf8_prefix(*title, 64) : std::string();
    e["value_n9"] = finite ? std::llrint(std::clamp(change.value, -1000000.0, 1000000.0) * 1e9) : 0;
    e["finite"] = finite;
    e["offset"] = change.sample_offset;
    e["block_samples"] = change.sample_count;
    examples.items.push_back(std::move(e));
}

TestOutput run_vst3_bus_activation(TestContext& context) {
    TestReport report(context, test_id::kVst3BusActivation);
    std::uint64_t aux_in = 0, aux_out = 0, ev_in = 0, ev_out = 0;
    {
        rig::Rig probe(context, report);
        if (probe.open() && probe.instance()->has_processor()) {
            const std::size_t n_in = probe.instance()->audio_buses(0).size();
            const std::size_t n_out = probe.instance()->audio_buses(1).size();
            aux_in = n_in > 1 ? n_in - 1 : 0;
            aux_out = n_out > 1 ? n_out - 1 : 0;
            ev_in = static_cast<std::uint64_t>(std::max(probe.instance()->event_bus_count(0), 0));
            ev_out = static_cast<std::uint64_t>(std::max(probe.instance()->event_bus_count(1), 0));
        }
    }

    std::vector<BusSwitch> switches;
    const std::uint64_t counts[4] = {aux_in, aux_out, ev_in, ev_out};
    for (int kind = 0; kind < 4; ++kind) {
        for (std::uint64_t i = 0; i < counts[kind] && switches.size() < kMaxSwitches; ++i) switches.push_back({kind, i});
    }
    const bool limited = aux_in + aux_out + ev_in + ev_out > switches.size();

    std::vector<BusCase> cases;
    if (!switches.empty()) {
        cases.push_back({"all-on", std::vector<bool>(switches.size(), true)});
        cases.push_back({"all-off", std::vector<bool>(switches.size(), false)});
        for (std::size_t k = 0; k < switches.size(); ++k) {
            BusCase c{switch_label(switches[k]), std::vector<bool>(switches.size(), true)};
            c.bits[k] = false;
            cases.push_back(std::move(c));
        }
    }
    const std::uint64_t total = cases.size();

    const Signal noise = pink_noise_signal(24000, -18.0, context.seed ^ kActivationSeed);
    std::int64_t best_level = -20000;
    EvidenceCase evidence;
    std::uint64_t skipped_count = 0;
    json::Json items = json::Json::array();
    for (std::uint64_t j = 1; j <= total; ++j) {
        if (report.has_failure()) break;
        if (skipped(context, j)) {
            ++skipped_count;
            continue;
        }
        const BusCase& c = cases[j - 1];
        report_step(context, j, total, c.label);

        RenderSetup setup;
        setup.max_block = 512;
        setup.input_mask.assign(aux_in, true);
        setup.output_mask.assign(aux_out, true);
        setup.event_input_mask.assign(ev_in, true);
        setup.event_output_mask.assign(ev_out, true);
        for (std::size_t k = 0; k < switches.size(); ++k) {
            const auto at = static_cast<std::size_t>(switches[k].index);
            switch (switches[k].kind) {
                case 0: setup.input_mask[at] = c.bits[k]; break;
                case 1: setup.output_mask[at] = c.bits[k]; break;
                case 2: setup.event_input_mask[at] = c.bits[k]; break;
                default: setup.event_output_mask[at] = c.bits[k]; break;
            }
        }

        rig::Rig rig(context, report);
        if (!rig.open()) break;
        Renderer& renderer = *rig.renderer();
        const bool prepared = renderer.start(setup);
        std::int64_t peak_cdb = -20000;
        if (prepared) {
            const BusSignals inputs = bus_signals(renderer.input_buses(), noise);
            renderer.render(inputs, block_list(24000, 512), {});
            peak_cdb = peak_cdb_of(largest_peak(renderer.outputs(), 24000));
            const std::int64_t level = renderer.stats().non_finite_samples != 0 ? 100000 : peak_cdb;
            if (level > best_level) {
                best_level = level;
                evidence = EvidenceCase(c.label, inputs, renderer.outputs());
            }
        }
        json::Json item = json::Json::object();
        item["index"] = json_count(j);
        item["label"] = c.label;
        item["inputs"] = bool_array_value(setup.input_mask);
        item["outputs"] = bool_array_value(setup.output_mask);
        item["event_inputs"] = bool_array_value(setup.event_input_mask);
        item["event_outputs"] = bool_array_value(setup.event_output_mask);
        item["prepared"] = prepared;
        item["failure"] = prepared ? json::Json(nullptr)
                                   : failed_step_value("", renderer.step_text(), renderer.step_result(), "");
        write_audio_run_counts(item, prepared ? renderer.stats() : RenderStats{});
        item["peak_cdb"] = peak_cdb;
        items.push_back(std::move(item));
    }

    report.measurements["total"] = json_count(total);
    report.measurements["skipped"] = json_count(skipped_count);
    report.measurements["aux_inputs"] = json_count(aux_in);
    report.measurements["aux_outputs"] = json_count(aux_out);
    report.measurements["event_inputs"] = json_count(ev_in);
    report.measurements["event_outputs"] = json_count(ev_out);
    report.measurements["limited"] = limited;
    report.measurements["items"] = std::move(items);
    TestOutput out;
    report.finish(out, evidence);
    return out;
}
const TestRegistration registered_vst3_bus_activation{test_id::kVst3BusActivation, &run_vst3_bus_activation};

TestOutput run_vst3_bus_arrangements(TestContext& context) {
    TestReport report(context, test_id::kVst3BusArrangements);
    const auto table = adapters::vst3::standard_arrangements();
    std::uint64_t total = 0;
    {
        rig::Rig probe(context, report);
        if (probe.open() && probe.instance()->has_processor() && !probe.instance()->audio_buses(1).empty())
            total = table.size();
    }
    const Signal noise = pink_noise_signal(12000, -18.0, context.seed ^ kArrangementSeed);
    std::uint64_t skipped_count = 0;
    json::Json items = json::Json::array();
    for (std::uint64_t i = 1; i <= total; ++i) {
        if (report.has_failure()) break;
        if (skipped(context, i)) {
            ++skipped_count;
            continue;
        }
        const adapters::vst3::NamedArrangement& row = table[i - 1];
        report_step(context, i, total, row.name);
        rig::Rig rig(context, report);
        if (!rig.open()) break;
        adapters::vst3::PluginInstance& instance = *rig.instance();
        const auto before_in = instance.audio_buses(0);
        const auto before_out = instance.audio_buses(1);
        std::vector<std::uint64_t> request_in = current_arrangements(before_in);
        std::vector<std::uint64_t> request_out = current_arrangements(before_out);
        if (!request_in.empty()) request_in[0] = row.arrangement;
        if (!request_out.empty()) request_out[0] = row.arrangement;
        const std::int64_t result = instance.set_bus_arrangements(request_in, request_out);
        const bool accepted = result == 0;
        const auto after_in = instance.audio_buses(0);
        const auto after_out = instance.audio_buses(1);

        bool matches = true;
        if (accepted) {
            matches = after_in.size() == request_in.size() && after_out.size() == request_out.size();
            for (std::size_t b = 0; matches && b < after_in.size(); ++b) matches = after_in[b].arrangement == request_in[b];
            for (std::size_t b = 0; matches && b < after_out.size(); ++b)
                matches = after_out[b].arrangement == request_out[b];
        }
        bool consistent = after_in.size() == before_in.size() && after_out.size() == before_out.size();
        for (const auto* list : {&after_in, &after_out}) {
            if (!list->empty() && (*list)[0].arrangement != 0 &&
                std::popcount((*list)[0].arrangement) != (*list)[0].channel_count)
                consistent = false;
        }
        bool changed = false;
        if (!before_out.empty() && !after_out.empty() && before_out[0].arrangement != after_out[0].arrangement) {
            changed = true;
        } else if (!before_in.empty() && !after_in.empty() && before_in[0].arrangement != after_in[0].arrangement) {
            changed = true;
        }
        const bool processed = accepted || changed;
        bool prepared = false;
        Renderer& renderer = *rig.renderer();
        if (processed) {
            RenderSetup setup;
            setup.max_block = 512;
            prepared = renderer.start(setup);
            if (prepared) renderer.render(bus_signals(renderer.input_buses(), noise), block_list(12000, 512), {});
        }
        json::Json item = json::Json::object();
        item["index"] = json_count(i);
        item["label"] = std::string(row.name);
        item["requested"] = arrangement_hex(row.arrangement);
        item["result"] = result;
        item["accepted"] = accepted;
        item["before_in"] = before_in.empty() ? std::string() : arrangement_hex(before_in[0].arrangement);
        item["before_out"] = before_out.empty() ? std::string() : arrangement_hex(before_out[0].arrangement);
        item["after_in"] = after_in.empty() ? std::string() : arrangement_hex(after_in[0].arrangement);
        item["after_out"] = after_out.empty() ? std::string() : arrangement_hex(after_out[0].arrangement);
        item["channels_in"] = after_in.empty() ? 0 : std::max(after_in[0].channel_count, 0);
        item["channels_out"] = after_out.empty() ? 0 : std::max(after_out[0].channel_count, 0);
        item["matches"] = matches;
        item["consistent"] = consistent;
        item["processed"] = processed;
        item["prepared"] = prepared;
        item["failure"] = processed && !prepared
                              ? failed_step_value("", renderer.step_text(), renderer.step_result(), "")
                              : json::Json(nullptr);
        write_audio_run_counts(item, prepared ? renderer.stats() : RenderStats{});
        items.push_back(std::move(item));
    }
    report.measurements["total"] = json_count(total);
    report.measurements["skipped"] = json_count(skipped_count);
    report.measurements["items"] = std::move(items);
    TestOutput out;
    report.finish(out, EvidenceCase{});
    return out;
}
const TestRegistration registered_vst3_bus_arrangements{test_id::kVst3BusArrangements, &run_vst3_bus_arrangements};

}  // namespace quarnel::suite
