// vst3.process-context: pink noise under ten odd transport situations, one
// fresh instance each.
#include <algorithm>
#include <cmath>

#include "suite/runner_test_helpers.h"
#include "suite/runner_test_report.h"
#include "suite/runner_test_table.h"

namespace quarnel::suite {
namespace {

using adapters::vst3::TransportOverride;

constexpr std::uint32_t kPlaying = 0x22E02;
constexpr std::uint32_t kPlayingCycle = 0x23E06;
constexpr std::uint32_t kStopped = 0x22E00;
constexpr std::uint32_t kPlayingOnly = 0x2;

struct TransportCase {
    const char* label;
    TransportOverride (*transport)(std::uint64_t block);
};

TransportOverride at_block(std::uint64_t b) {
    TransportOverride t;
    t.state = kPlaying;
    t.tempo = 120.0;
    t.time_sig_numerator = 4;
    t.time_sig_denominator = 4;
    t.project_time_samples = static_cast<std::int64_t>(512 * b);
    t.project_time_music = static_cast<double>(512 * b) / 48000.0 * 2.0;
    return t;
}

const TransportCase kCases[] = {
    {"tempo-zero", [](std::uint64_t b) { auto t = at_block(b); t.tempo = 0.0; return t; }},
    {"tempo-negative", [](std::uint64_t b) { auto t = at_block(b); t.tempo = -120.0; return t; }},
    {"tempo-999", [](std::uint64_t b) { auto t = at_block(b); t.tempo = 999.0; return t; }},
    {"timesig-zero",
     [](std::uint64_t b) {
         auto t = at_block(b);
         t.time_sig_numerator = 0;
         t.time_sig_denominator = 0;
         return t;
     }},
    {"position-negative",
     [](std::uint64_t b) {
         auto t = at_block(b);
         t.project_time_samples = static_cast<std::int64_t>(512 * b) - 48000;
         t.project_time_music = static_cast<double>(512 * b) / 48000.0 * 2.0 - 2.0;
         t.bar_position_music = -4.0;
         return t;
     }},
    {"position-backward", [](std::uint64_t b) { return at_block(b % 4); }},
    {"cycle-inverted",
     [](std::uint64_t b) {
         auto t = at_block(b);
         t.state = kPlayingCycle;
         t.cycle_start_music = 8.0;
         t.cycle_end_music = 4.0;
         return t;
     }},
    {"no-valid-flags",
     [](std::uint64_t b) {
         auto t = at_block(b);
         t.state = kPlayingOnly;
         t.tempo = 0.0;
         return t;
     }},
    {"no-context",
     [](std::uint64_t b) {
         auto t = at_block(b);
         t.without_context = true;
         return t;
     }},
    {"play-toggle",
     [](std::uint64_t b) {
         auto t = at_block(b);
         t.state = b % 2 == 0 ? kPlaying : kStopped;
         return t;
     }},
};

}  // namespace

TestOutput run_vst3_process_context(TestContext& context) {
    TestReport report(context, test_id::kVst3ProcessContext);
    const Signal noise = pink_noise_signal(12000, -18.0, context.seed ^ 0x54504F53);
    const std::vector<std::int32_t> blocks = block_list(12000, 512);
    const std::uint64_t total = std::size(kCases);
    std::int64_t best = -20000;
    EvidenceCase evidence;
    json::Json cases = json::Json::array();
    for (std::uint64_t i = 0; i < total; ++i) {
        if (report.has_failure()) break;
        const TransportCase& c = kCases[i];
        if (context.step) context.step(i + 1, total, c.label);
        std::vector<TransportOverride> transports;
        for (std::uint64_t b = 0; b < blocks.size(); ++b) transports.push_back(c.transport(b));
        rig::Rig rig(context, report);
        if (!rig.open()) break;
        Renderer& renderer = *rig.renderer();
        RenderSetup setup;
        setup.max_block = 512;
        const bool prepared = renderer.start(setup);
        json::Json o = json::Json::object();
        o["label"] = c.label;
        o["prepared"] = prepared;
        std::int64_t peak_cdb = -20000;
        if (prepared) {
            const BusSignals inputs = bus_signals(renderer.input_buses(), noise);
            renderer.render_with_transport(inputs, blocks, {}, transports);
            double peak = 0.0;
            for (const auto& bus : renderer.outputs())
                for (const Signal& channel : bus) peak = std::max(peak, peak_value(channel));
            const double level = to_db(peak);
            peak_cdb = renderer.stats().non_finite_samples > 0 || std::isinf(level)
                           ? 100000
                           : std::llrint(std::clamp(level, -200.0, 1000.0) * 100.0);
            if (peak_cdb > best) {
                best = peak_cdb;
                evidence = EvidenceCase(c.label, inputs, renderer.outputs());
            }
        }
        const RenderStats none;
        const RenderStats& s = prepared ? renderer.stats() : none;
        o["blocks"] = json_count(s.blocks);
        o["non_finite"] = json_count(s.non_finite_samples);
        o["peak_cdb"] = peak_cdb;
        o["process_failures"] = json_count(s.process_failures);
        o["unwritten"] = json_count(s.unwritten_samples);
        cases.push_back(std::move(o));
    }
    report.measurements["cases"] = std::move(cases);
    TestOutput out;
    report.finish(out, evidence);
    return out;
}
const TestRegistration registered_vst3_process_context{test_id::kVst3ProcessContext, &run_vst3_process_context};

}  // namespace quarnel::suite
