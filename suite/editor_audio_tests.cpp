// The editor tests that process audio at the same time: opening and closing
// the editor while the audio thread renders (is the audio held up, and by
// what), and moving parameters from both sides while the editor is open (does
// the editor stall under parameter traffic). The two threads share only the
// editor phase number.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "suite/audio_cases.h"
#include "suite/corr_shared.h"
#include "suite/editor_kit.h"
#include "suite/runner_test_report.h"
#include "suite/runner_test_table.h"

namespace quarnel::suite {
namespace {

using core::vst3::kResultOk;
using EditorAudioClock = std::chrono::steady_clock;

constexpr std::uint64_t kCycles = 10;
constexpr std::uint64_t kBlockUs = 10667;
constexpr std::string_view kNoDeskStep = "エディターの枠（実行役が用意していない。Quarnel の誤り）";

const char* phase_name(std::uint32_t phase) {
    switch (phase) {
        case 1: return "エディターの枠の用意・片づけ";
        case 2: return "IEditController::createView など（開く準備）";
        case 3: return "IPlugView::attached";
        case 4: return "メッセージループ（開いている間。描画など）";
        case 5: return "IPlugView::removed";
        case 6: return "IPlugView の片づけ（setFrame(nullptr)・release）";
        default: return "エディターの操作なし";
    }
}

RenderSetup editor_render_setup() {
    RenderSetup setup;
    setup.max_block = 512;
    setup.parameter_slots = 64;
    return setup;
}

struct CycleOutcome {
    std::uint64_t done = 0;
    json::Json failure = nullptr;
    // The cycles stopped before all were done, to stay inside the test's
    // time limit.
    bool cut = false;
    // How long the last cycle took with its stretch without the editor.
    std::int64_t last_ms = 0;
};

// The part of the test's limit its cycles may take: what is left goes to
// starting and stopping the audio, the renders' last blocks and the report.
// The offline cycles take at most half of it, the paced ones the rest.
constexpr std::uint64_t kDefaultLimitMs = 60000;
std::uint64_t cycles_budget_ms(const TestContext& context) {
    const std::uint64_t limit = context.limit_ms != 0 ? context.limit_ms : kDefaultLimitMs;
    return limit * 3 / 4;
}

// One open/close cycle, each step tagged with its phase for the audio thread;
// false with the failed step, its result and (for the runner's own frame)
// the reason when the editor did not open.
bool editor_cycle(TestContext& context, PluginInstance& instance, std::string_view class_name,
                  std::atomic<std::uint32_t>& phase, std::string& step, std::int64_t& result, std::string& why,
                  std::optional<FrameFailureFacts>& facts) {
    const auto set = [&](std::uint32_t p) { phase.store(p, std::memory_order_relaxed); };
    set(1);
    std::unique_ptr<EditorWindow> window = context.desk->open_window(editor_window_title(class_name), 0);
    std::unique_ptr<PluginEditor> editor;
    bool attached = false;
    if (!window) {
        step = kNoWindowStep;
        why = context.desk->window_error();
        facts = context.desk->window_failure_facts();
    } else {
        set(2);
        adapters::vst3::StepFailure failure;
        PluginEditor made = instance.create_editor(window.get(), failure);
        EditorSize size{0, 0};
        bool size_ok = false;
        if (!made) {
            step = kNoViewStep;
        } else {
            editor = std::make_unique<PluginEditor>(std::move(made));
            if (!editor->is_platform_type_supported()) step = kNoHwndStep;
            else size_ok = editor->get_size(size) == kResultOk;
        }
        if (step.empty()) {
            set(1);
            window->resize(size_ok && is_valid_editor_size(size) ? size : kFallbackEditorSize);
            set(3);
            const auto r = editor->attached(window->native_handle());
            if (r != kResultOk) {
                step = kAttachStep;
                result = r;
            } else {
                attached = true;
                set(4);
                window->show();
                context.desk->pump_for(200);
                set(5);
                window->hide();
                editor->removed();
            }
        }
    }
    set(6);
    if (editor) {
        editor->close();
        editor.reset();
    }
    set(1);
    window.reset();
    set(0);
    return attached;
}

// Ten cycles, each after a stretch without the editor as long as the cycle
// before it took: the audio thread's misses are then set against the
// editor's stretches one cycle at a time, and a machine that is busy for
// reasons of its own shows in the stretches without the editor as often.
// Stretch 2c - 1 is cycle c's stretch without the editor, 2c its own.
// A cycle that would end after `until` (judged by the last one's length, or
// before the first by `expected_ms`) is not begun: the test then reports the
// cycles it did, never a cut by the supervisor's limit. Each cycle is a step
// `first_step` + c of 2 x kCycles.
CycleOutcome interleaved_cycles(TestContext& context, PluginInstance& instance, std::string_view class_name,
                                std::atomic<std::uint32_t>& phase, std::atomic<std::uint32_t>& segment,
                                EditorAudioClock::time_point until, std::int64_t expected_ms, std::uint64_t first_step,
                                std::string_view label) {
    CycleOutcome outcome;
    std::uint32_t quiet_ms = 500;
    std::int64_t last_cycle_ms = 0;
    for (std::uint64_t cycle = 1; cycle <= kCycles; ++cycle) {
        const std::int64_t next_ms = cycle > 1 ? quiet_ms + last_cycle_ms : expected_ms;
        if (next_ms > 0 && EditorAudioClock::now() + std::chrono::milliseconds(next_ms) > until) {
            outcome.cut = true;
            break;
        }
        if (context.step) context.step(first_step + cycle, 2 * kCycles, std::string(label) + "-" + std::to_string(cycle));
        segment.store(static_cast<std::uint32_t>(2 * cycle - 1), std::memory_order_relaxed);
        phase.store(0, std::memory_order_relaxed);
        context.desk->pump_for(quiet_ms);
        segment.store(static_cast<std::uint32_t>(2 * cycle), std::memory_order_relaxed);
        const auto start = EditorAudioClock::now();
        std::string step, why;
        std::int64_t result = 0;
        std::optional<FrameFailureFacts> facts;
        const bool ok = editor_cycle(context, instance, class_name, phase, step, result, why, facts);
        last_cycle_ms = ms_since(start);
        outcome.last_ms = quiet_ms + last_cycle_ms;
        quiet_ms = static_cast<std::uint32_t>(std::clamp<std::int64_t>(last_cycle_ms, 200, 3000));
        if (!ok) {
            outcome.failure = json::Json::object();
            outcome.failure["cycle"] = json_count(cycle);
            outcome.failure["step"] = step;
            outcome.failure["result"] = result;
            if (!why.empty()) outcome.failure["message"] = why;
            if (facts) outcome.failure["frame"] = frame_facts_json(facts);
            break;
        }
        outcome.done = cycle;
    }
    segment.store(static_cast<std::uint32_t>(2 * kCycles + 1), std::memory_order_relaxed);
    return outcome;
}

json::Json bands_json(const std::array<std::uint32_t, 2000>& bands) {
    json::Json a = json::Json::array();
    for (std::size_t k = 10; k < bands.size(); ++k)
        if (bands[k] != 0) a.push_back(json::Json::array({json_count(k), json_count(bands[k])}));
    return a;
}

// The stretches of the cycles done, without and with the editor: offline the
// calls and their long ones, paced also the misses with their calls' bands
// (every band) and the audio thread's own time in them (null where not read:
// calls under 1 ms, or a stretch where it could not be read).
json::Json cycles_json(const SegmentLog& log, std::uint64_t done, bool paced) {
    json::Json cycles = json::Json::array();
    const auto stretch = [paced](const SegmentTiming& t) {
        json::Json o = json::Json::object();
        o["calls"] = json_count(t.calls);
        o["long_calls"] = bands_json(t.long_calls);
        if (paced) {
            o["misses"] = json_count(t.misses);
            o["max_late_us"] = json_count(t.max_late_us);
            json::Json late = json::Json::array();
            for (std::size_t k = 0; k < t.late_calls.size(); ++k) {
                if (t.late_calls[k] == 0) continue;
                json::Json cpu = nullptr;
                if (k >= 10 && t.late_cpu_known) cpu = json_count(t.late_cpu_us[k]);
                late.push_back(json::Json::array({json_count(k), json_count(t.late_calls[k]), cpu}));
            }
            o["late_calls"] = std::move(late);
        }
        return o;
    };
    for (std::uint64_t c = 1; c <= done && 2 * c < log.segments.size(); ++c) {
        json::Json o = json::Json::object();
        o["quiet"] = stretch(log.segments[2 * c - 1]);
        o["editor"] = stretch(log.segments[2 * c]);
        cycles.push_back(std::move(o));
    }
    return cycles;
}

json::Json long_calls_json(const ProcessTiming& timing) {
    json::Json a = json::Json::array();
    for (const auto& bin : timing.histogram_100us()) {
        if (bin.bin < 10 || bin.bin > 1999) continue;
        a.push_back(json::Json::array({json_count(bin.bin), json_count(bin.count)}));
    }
    return a;
}

}  // namespace

TestOutput run_ui_open_while_processing(TestContext& context) {
    TestReport report(context, test_id::kUiOpenWhileProcessing);
    auto timings = std::make_unique<ProcessTiming[]>(4);
    ProcessTiming& off_base = timings[0];
    ProcessTiming& off_during = timings[1];
    ProcessTiming& rt_base = timings[2];
    ProcessTiming& rt_during = timings[3];
    std::atomic<std::uint32_t> phase{0}, segment{0};
    off_during.phase = &phase;
    rt_during.phase = &phase;
    auto off_log = std::make_unique<SegmentLog>();
    auto rt_log = std::make_unique<SegmentLog>();
    off_log->segment = &segment;
    rt_log->segment = &segment;
    CycleOutcome offline;
    std::uint64_t non_finite = 0;
    json::Json realtime = nullptr, offline_cycles = json::Json::array();
    const SystemLoadMeter load;
    const std::uint64_t budget_ms = cycles_budget_ms(context);
    const auto test_start = EditorAudioClock::now();
    {
        rig::Rig rig(context, report);
        bool ready = false;
        if (context.desk == nullptr) report.record_failure(kNoDeskStep, 0);
        else ready = rig.open() && rig.start(editor_render_setup());
        if (ready) {
            Renderer& renderer = *rig.renderer();
            const std::string class_name = test_class_name(context);
            const BusSignals input =
                main_bus_signal(renderer.input_buses(), pink_noise_signal(48000, -18.0, context.seed ^ 0x50494E4B));
            off_log->segments.resize(2 * kCycles + 1);
            ConcurrentOptions options;
            options.block = 512;
            options.min_blocks = 16;
            options.flush_denormals = false;
            options.timing = &off_during;
            options.idle_timing = &off_base;
            options.segments = off_log.get();
            segment.store(0, std::memory_order_relaxed);
            non_finite += renderer.render_during(input, options, [&] {
                                      offline = interleaved_cycles(context, *rig.instance(), class_name, phase, segment,
                                                                   test_start + std::chrono::milliseconds(budget_ms / 2),
                                                                   0, 0, "offline");
                                  }).non_finite_samples;
            offline_cycles = cycles_json(*off_log, offline.done, false);
            if (offline.failure.is_null()) {
                rt_log->segments.resize(2 * kCycles + 1);
                options.realtime = true;
                options.timing = &rt_during;
                options.idle_timing = &rt_base;
                options.segments = rt_log.get();
                segment.store(0, std::memory_order_relaxed);
                CycleOutcome paced;
                // The machine's load while the paced blocks ran: what the
                // audio thread's waiting is set against.
                const SystemLoadMeter paced_load;
                const ConcurrentResult during = renderer.render_during(input, options, [&] {
                    paced = interleaved_cycles(context, *rig.instance(), class_name, phase, segment,
                                               test_start + std::chrono::milliseconds(budget_ms), offline.last_ms,
                                               kCycles, "paced");
                });
                json::Json paced_busy = paced_load.json();
                non_finite += during.non_finite_samples;
                std::uint64_t base_misses = 0, base_late = 0, misses = 0, late = 0;
                std::uint32_t worst = 0;
                for (std::uint64_t c = 1; c <= paced.done; ++c) {
                    const SegmentTiming& q = rt_log->segments[2 * c - 1];
                    const SegmentTiming& e = rt_log->segments[2 * c];
                    base_misses += q.misses;
                    base_late = std::max(base_late, q.max_late_us);
                    if (e.misses > 0 && (misses == 0 || e.max_late_us >= late)) {
                        late = e.max_late_us;
                        worst = e.max_late_phase;
                    }
                    misses += e.misses;
                }
                realtime = json::Json::object();
                realtime["pro_audio"] = during.pro_audio;
                realtime["period_us"] = json_count(during.period_us);
                json::Json b = json::Json::object();
                b["calls"] = json_count(rt_base.count);
                b["misses"] = json_count(base_misses);
                b["max_late_us"] = json_count(base_late);
                json::Json d = json::Json::object();
                d["calls"] = json_count(rt_during.count);
                d["cycles_done"] = json_count(paced.done);
                d["misses"] = json_count(misses);
                d["max_late_us"] = json_count(late);
                d["worst_phase"] = phase_name(worst);
                realtime["baseline"] = std::move(b);
                realtime["during"] = std::move(d);
                realtime["cycles"] = cycles_json(*rt_log, paced.done, true);
                realtime["cut"] = paced.cut;
                realtime["load"] = std::move(paced_busy);
            }
        }
    }
    json::Json& m = report.measurements;
    m["class"] = test_class_name(context);
    m["cycles_planned"] = kCycles;
    m["cycles_done"] = json_count(offline.done);
    m["open_failure"] = offline.failure;
    // Set when the offline cycles, or the paced ones ("realtime"."cut"),
    // stopped early to keep inside the limit.
    m["cut"] = offline.cut;
    m["budget_ms"] = json_count(budget_ms);
    m["block_us"] = kBlockUs;
    json::Json base = json::Json::object();
    base["calls"] = json_count(off_base.count);
    base["p50_us"] = json_count(off_base.percentile(50));
    base["p99_us"] = json_count(off_base.percentile(99));
    base["max_us"] = json_count(off_base.max_us);
    m["baseline"] = std::move(base);
    json::Json during = json::Json::object();
    during["calls"] = json_count(off_during.count);
    during["p99_us"] = json_count(off_during.percentile(99));
    during["max_us"] = json_count(off_during.max_us);
    during["max_gap_us"] = json_count(off_during.max_gap_us);
    during["max_phase"] = phase_name(off_during.max_phase);
    during["long_calls"] = long_calls_json(off_during);
    m["during"] = std::move(during);
    m["cycles"] = std::move(offline_cycles);
    m["concurrent_non_finite"] = json_count(non_finite);
    m["realtime"] = realtime;
    // The machine's own load over the test, as the system counts it for all
    // processors: what a busy PC does to the audio thread is told apart from
    // the editor by the stretches, and the figure is named beside it.
    m["load"] = load.json();
    TestOutput out;
    report.finish(out, EvidenceCase{});
    return out;
}
const TestRegistration registered_ui_open_while_processing{test_id::kUiOpenWhileProcessing, &run_ui_open_while_processing};

TestOutput run_ref_editor_automation(TestContext& context) {
    TestReport report(context, test_id::kRefEditorAutomation);
    json::Json open_failure = nullptr;
    std::uint64_t total = 0, moved = 0, non_finite = 0, failures = 0;
    std::uint64_t response_max = 0, checks = 0, changes = 0;
    std::string class_name;
    {
        rig::Rig rig(context, report);
        if (context.desk == nullptr) {
            report.record_failure(kNoDeskStep, 0);
        } else if (rig.open()) {
            class_name = test_class_name(context);
            PluginInstance& instance = *rig.instance();
            const auto all = instance.parameters();
            total = all.size();
            const auto chosen = pick_parameters(automatable_parameters(context, all), 256, context.seed ^ 0x4544415554);
            moved = chosen.size();
            if (rig.start(editor_render_setup())) {
                OpenEditor pair;
                const EditorOpenResult r = open_editor(context, instance, class_name, pair, {}, 0);
                if (!r.attached) {
                    open_failure = json::Json::object();
                    open_failure["step"] = r.step;
                    open_failure["result"] = r.result;
                    open_failure["created"] = r.created;
                    if (r.frame_failed()) {
                        open_failure["message"] = r.frame_error;
                        open_failure["frame"] = frame_facts_json(r.frame_facts);
                    }
                } else {
                    Renderer& renderer = *rig.renderer();
                    ConcurrentOptions options;
                    options.block = 512;
                    options.min_blocks = 16;
                    options.change_every = 1;
                    options.seed = context.seed ^ 0x4155544F;
                    for (const auto& p : chosen)
                        options.movable.push_back(
                            {p.id, static_cast<std::int32_t>(std::clamp<std::int64_t>(p.step_count, 0, 1048576))});
                    const BusSignals input =
                        main_bus_signal(renderer.input_buses(), sine_signal(48000, 48000.0, 1000.0, -12.0));
                    const ConcurrentResult result = renderer.render_during(input, options, [&] {
                        SplitMix64 generator{context.seed ^ 0x4544495455};
                        const auto start = EditorAudioClock::now();
                        std::int64_t last_check = 0;
                        std::size_t next = 0;
                        while (ms_since(start) < 2000) {
                            for (int k = 0; k < 8 && !chosen.empty(); ++k) {
                                const auto& p = chosen[next];
                                next = (next + 1) % chosen.size();
                                double x = random_unit(generator);
                                if (p.step_count >= 1 && p.step_count <= 1048575)
                                    x = std::round(static_cast<double>(p.step_count) * x) /
                                        static_cast<double>(p.step_count);
                                instance.set_param_normalized(p.id, std::clamp(x, 0.0, 1.0));
                                ++changes;
                            }
                            context.desk->pump_for(50);
                            if (ms_since(start) - last_check >= 250) {
                                const std::int64_t us = context.desk->message_response_us(5000);
                                response_max = std::max<std::uint64_t>(response_max,
                                                                       static_cast<std::uint64_t>(std::max<std::int64_t>(us, 0)));
                                ++checks;
                                last_check = ms_since(start);
                            }
                        }
                    });
                    non_finite = result.non_finite_samples;
                    failures = result.process_failures;
                    close_editor(pair);
                    context.desk->pump_for(200);
                }
            }
        }
    }
    json::Json& m = report.measurements;
    m["class"] = class_name;
    m["open_failure"] = open_failure;
    m["parameters_total"] = json_count(total);
    m["parameters_moved"] = json_count(moved);
    m["duration_ms"] = 2000;
    m["concurrent_non_finite"] = json_count(non_finite);
    m["concurrent_process_failures"] = json_count(failures);
    TestOutput out;
    report.finish(out, EvidenceCase{});
    json::Json t = json::Json::object();
    t["response_max_us"] = json_count(response_max);
    t["response_checks"] = json_count(checks);
    t["controller_changes"] = json_count(changes);
    out.timings = json::write_compact(t);
    return out;
}
const TestRegistration registered_ref_editor_automation{test_id::kRefEditorAutomation, &run_ref_editor_automation};

}  // namespace quarnel::suite
