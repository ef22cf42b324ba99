// The correctness tests of bypass and latency: a bypassed plug-in must pass
// its input through, delayed by the latency it reports; the reported latency
// must be the delay an impulse really takes; and a latency that changes with
// a parameter must be announced to the host.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "suite/corr_shared.h"
#include "suite/runner_test_helpers.h"
#include "suite/runner_test_table.h"

namespace quarnel::suite {
namespace {

using adapters::vst3::ParameterInfo;
using json::Json;

constexpr std::size_t kTitleBytes = 64;
constexpr std::int64_t kHeardCdb = -9000;  // an impulse response above -90 dB counts as heard
constexpr std::uint64_t kLatencyTag = 0x4C4154454E;
constexpr std::size_t kMovedParameters = 64;
constexpr std::size_t kListedChanges = 32;
// A plug-in that never announces a change costs at most this much waiting.
constexpr std::int64_t kWaitPerChangeMs = 200;
constexpr std::int64_t kWaitPerTestMs = 3000;
constexpr std::uint32_t kWaitStepMs = 10;
// Output parameter changes kept per renderer for the controller hand-over.
constexpr std::uint64_t kOutputChangesKept = 65536;

RenderSetup single_precision_setup() {
    RenderSetup setup;
    setup.max_block = 512;
    return setup;
}

struct Move {
    std::uint32_t id = 0;
    std::string title;
    std::string label;
    double value = 0.0;
};

std::int64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// Lets the main thread's window messages and timers run while the test
// waits, as a host's main thread would; a plug-in may announce from there.
void wait_a_little(TestContext& context) {
    if (context.desk != nullptr) {
        context.desk->pump_for(kWaitStepMs);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(kWaitStepMs));
    }
}

}  // namespace

TestOutput run_corr_bypass_null(TestContext& context) {
    TestReport report(context, test_id::kCorrBypassNull);
    EvidenceCase evidence;
    bool found = false;
    std::uint32_t bypass_id = 0;
    std::string bypass_title;
    std::uint64_t latency = 0;
    ImpulseLatency delay;
    Json cases = Json::array();
    {
        rig::Rig rig(context, report);
        std::optional<ParameterInfo> bypass;
        if (rig.open()) bypass = find_bypass_parameter(rig.instance()->parameters());
        if (bypass && rig.start(single_precision_setup())) {
            found = true;
            bypass_id = bypass->id;
            bypass_title = utf8_prefix(bypass->title, kTitleBytes);
            engage_bypass(rig, bypass_id);
            latency = rig.instance()->latency_samples();
            BusSignals impulse_inputs;
            delay = measure_impulse_latency(rig, latency, impulse_inputs);
            if (!delay.too_long) {
                // Align at the measured delay only when the impulse came out
                // clearly: one strong sample, audible, at a sane position.
                std::uint64_t aligned_at = latency;
                if (delay.peak_cdb > kHeardCdb && delay.strong_samples == 1 && delay.measured >= 0 &&
                    static_cast<std::uint64_t>(delay.measured) <= kLongestLatency) {
                    aligned_at = static_cast<std::uint64_t>(delay.measured);
                }
                Renderer& renderer = *rig.renderer();
                std::int64_t worst = 0;
                const std::vector<NamedSignal> signals = correctness_signal_set(context.seed, 48000);
                for (std::size_t k = 0; k < signals.size(); ++k) {
                    const NamedSignal& signal = signals[k];
                    context.progress(k + 1, signals.size(), signal.name);
                    Signal padded = signal.samples;
                    const std::uint64_t length = std::max(latency, aligned_at) + 48000;
                    padded.resize(static_cast<std::size_t>(length), 0.0f);
                    BusSignals inputs = main_bus_signal(renderer.input_buses(), padded);
                    renderer.render(inputs, block_list(length, 512), {});
                    const OutputDifference d = aligned_difference(inputs, renderer.outputs(), latency);
                    const std::int64_t difference = to_cdb(d.max_difference);
                    const std::int64_t aligned =
                        aligned_at != latency
                            ? to_cdb(aligned_difference(inputs, renderer.outputs(), aligned_at).max_difference)
                            : difference;
                    Json c = Json::object();
                    c["signal"] = signal.name;
                    c["compared"] = json_count(d.compared);
                    c["input_peak_cdb"] = to_cdb(peak_value(signal.samples));
                    c["difference_cdb"] = difference;
                    c["aligned_difference_cdb"] = aligned;
                    if (cases.empty() || difference > worst) {
                        worst = difference;
                        evidence = EvidenceCase(signal.name, inputs, renderer.outputs());
                    }
                    cases.push_back(std::move(c));
                }
            }
        }
    }
    report.measurements["bypass_found"] = found;
    report.measurements["bypass_id"] = bypass_id;
    report.measurements["bypass_title"] = bypass_title;
    report.measurements["latency"] = json_count(latency);
    report.measurements["latency_too_long"] = delay.too_long;
    report.measurements["delay"] = impulse_latency_json(delay);
    report.measurements["cases"] = std::move(cases);
    TestOutput out;
    report.finish(out, evidence);
    return out;
}
const TestRegistration registered_corr_bypass_null{test_id::kCorrBypassNull, &run_corr_bypass_null};

TestOutput run_corr_latency_reported(TestContext& context) {
    TestReport report(context, test_id::kCorrLatencyReported);
    EvidenceCase evidence;
    bool evidence_mismatch = false;
    Json passes[2] = {Json(nullptr), Json(nullptr)};
    for (int pass = 0; pass < 2; ++pass) {
        if (report.has_failure()) break;
        context.progress(static_cast<std::uint64_t>(pass + 1), 2, pass == 0 ? "bypass" : "default");
        rig::Rig rig(context, report);
        if (!rig.open()) break;
        std::optional<ParameterInfo> bypass;
        if (pass == 0) {
            bypass = find_bypass_parameter(rig.instance()->parameters());
            if (!bypass) continue;
        }
        if (!rig.start(single_precision_setup())) break;
        Renderer& renderer = *rig.renderer();
        std::uint64_t reported = 0;
        if (pass == 0) {
            engage_bypass(rig, bypass->id);
            reported = rig.instance()->latency_samples();
        } else {
            // As read at activation, before processing was switched on.
            reported = static_cast<std::uint32_t>(renderer.latency_samples());
        }
        BusSignals inputs;
        const ImpulseLatency m = measure_impulse_latency(rig, reported, inputs);
        Json value = impulse_latency_json(m);
        if (pass == 0) {
            value["id"] = bypass->id;
            value["title"] = utf8_prefix(bypass->title, kTitleBytes);
        }
        passes[pass] = std::move(value);
        if (!m.too_long) {
            const bool mismatch = m.peak_cdb > kHeardCdb && m.measured != static_cast<std::int64_t>(reported);
            if (!evidence.present || (mismatch && !evidence_mismatch)) {
                evidence = EvidenceCase(pass == 0 ? "impulse / bypass" : "impulse / default", inputs, renderer.outputs());
                evidence_mismatch = mismatch;
            }
        }
    }
    report.measurements["impulse_position"] = kImpulsePosition;
    report.measurements["bypass"] = std::move(passes[0]);
    report.measurements["default"] = std::move(passes[1]);
    TestOutput out;
    report.finish(out, evidence);
    return out;
}
const TestRegistration registered_corr_latency_reported{test_id::kCorrLatencyReported, &run_corr_latency_reported};

TestOutput run_corr_latency_change_notified(TestContext& context) {
    TestReport report(context, test_id::kCorrLatencyChangeNotified);
    std::uint64_t total = 0, tested = 0, moves_done = 0, changes_total = 0, silent_total = 0;
    std::uint64_t initial_latency = 0, final_latency = 0, notifications = 0;
    Json changes = Json::array();
    {
        rig::Rig rig(context, report);
        std::vector<Move> moves;
        if (rig.open()) {
            const auto all = rig.instance()->parameters();
            const auto movable = automatable_parameters(context, all);
            total = movable.size();
            const auto chosen = pick_parameters(movable, kMovedParameters, context.seed ^ kLatencyTag);
            for (const auto& p : chosen) {
                const std::string title = utf8_prefix(p.title, kTitleBytes);
                moves.push_back({p.id, title, "max", 1.0});
                moves.push_back({p.id, title, "min", 0.0});
                moves.push_back({p.id, title, "default", std::clamp(p.default_normalized.value_or(0.5), 0.0, 1.0)});
            }
            tested = chosen.size();
            if (const auto bypass = find_bypass_parameter(all)) {
                ++total;
                ++tested;
                const std::string title = utf8_prefix(bypass->title, kTitleBytes);
                moves.push_back({bypass->id, title, "on", 1.0});
                moves.push_back({bypass->id, title, "off", 0.0});
            }
        }
        RenderSetup setup = single_precision_setup();
        setup.output_changes_keep = kOutputChangesKept;
        if (!moves.empty() && rig.start(setup)) {
            Renderer& renderer = *rig.renderer();
            auto& instance = *rig.instance();
            const BusSignals input = main_bus_signal(renderer.input_buses(), sine_signal(4800, 48000.0, 1000.0, -12.0));
            const auto blocks = block_list(4800, 512);
            std::uint64_t from = static_cast<std::uint32_t>(renderer.latency_samples());
            initial_latency = from;
            std::int64_t known = instance.handler_counts().latency_restart;
            const std::int64_t first_count = known;
            std::int64_t waited_ms = 0;
            // Restarts processing as a host does on the notice; false ends the moves.
            auto restart = [&] {
                if (renderer.reactivate()) return true;
                report.record_failure(renderer.step_text(), renderer.step_result());
                return false;
            };
            for (std::size_t k = 0; k < moves.size(); ++k) {
                const Move& move = moves[k];
                report_item(context, k, moves.size(), "move");
                instance.set_param_normalized(move.id, move.value);
                const std::size_t changes_before = renderer.stats().output_changes.size();
                renderer.render(input, blocks, {{renderer.position(), move.id, move.value}});
                ++moves_done;
                // Output parameters (a latency read-out, say) reach the
                // controller as a host passes them on; some controllers
                // announce the new latency only then.
                const auto& output_changes = renderer.stats().output_changes;
                for (std::size_t k = changes_before; k < output_changes.size(); ++k) {
                    instance.set_param_normalized(output_changes[k].id, output_changes[k].value);
                }
                std::int64_t count = instance.handler_counts().latency_restart;
                if (count != known && !restart()) break;
                std::uint64_t now = instance.latency_samples();
                if (now != from) {
                    bool ended = false;
                    if (count == known) {
                        const auto started = std::chrono::steady_clock::now();
                        while (count == known && elapsed_ms(started) < kWaitPerChangeMs &&
                               waited_ms + elapsed_ms(started) < kWaitPerTestMs) {
                            wait_a_little(context);
                            now = instance.latency_samples();
                            count = instance.handler_counts().latency_restart;
                        }
                        waited_ms += elapsed_ms(started);
                        if (count != known) {
                            if (!restart()) {
                                ended = true;
                            } else {
                                now = instance.latency_samples();
                            }
                        }
                    }
                    if (ended) break;
                    if (now != from) {
                        const bool notified = count != known;
                        ++changes_total;
                        if (!notified) ++silent_total;
                        if (changes.size() < kListedChanges) {
                            Json c = Json::object();
                            c["id"] = move.id;
                            c["title"] = move.title;
                            c["to"] = move.label;
                            c["from_latency"] = json_count(from);
                            c["to_latency"] = json_count(now);
                            c["notified"] = notified;
                            changes.push_back(std::move(c));
                        }
                    }
                }
                from = now;
                known = count;
            }
            final_latency = from;
            notifications = static_cast<std::uint64_t>(std::max<std::int64_t>(known - first_count, 0));
        }
    }
    report.measurements["parameters_total"] = json_count(total);
    report.measurements["parameters_tested"] = json_count(tested);
    report.measurements["moves"] = json_count(moves_done);
    report.measurements["initial_latency"] = json_count(initial_latency);
    report.measurements["final_latency"] = json_count(final_latency);
    report.measurements["notifications"] = json_count(notifications);
    report.measurements["changes_total"] = json_count(changes_total);
    report.measurements["silent_total"] = json_count(silent_total);
    report.measurements["changes"] = std::move(changes);
    TestOutput out;
    report.finish(out, EvidenceCase{});
    return out;
}
const TestRegistration registered_corr_latency_change_notified{test_id::kCorrLatencyChangeNotified, &run_corr_latency_change_notified};

}  // namespace quarnel::suite
