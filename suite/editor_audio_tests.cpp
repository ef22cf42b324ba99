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
};

// Ten open/close cycles, each step tagged with its phase for the audio thread.
CycleOutcome editor_cycles(TestContext& context, PluginInstance& instance, std::string_view class_name,
                           std::atomic<std::uint32_t>& phase) {
    CycleOutcome outcome;
    const auto set = [&](std::uint32_t p) { phase.store(p, std::memory_order_relaxed); };
    for (std::uint64_t cycle = 1; cycle <= kCycles; ++cycle) {
        std::string step;
        std::int64_t result = 0;
        set(1);
        std::unique_ptr<EditorWindow> window = context.desk->open_window(editor_window_title(class_name), 0);
        std::unique_ptr<PluginEditor> editor;
        bool attached = false;
        if (!window) {
            step = kNoWindowStep;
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
        if (!attached) {
            outcome.failure = json::Json::object();
            outcome.failure["cycle"] = json_count(cycle);
            outcome.failure["step"] = step;
            outcome.failure["result"] = result;
            return outcome;
        }
        outcome.done = cycle;
    }
    return outcome;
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
    std::atomic<std::uint32_t> phase{0};
    off_during.phase = &phase;
    rt_during.phase = &phase;
    CycleOutcome offline;
    std::uint64_t non_finite = 0;
    json::Json realtime = nullptr;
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
            ConcurrentOptions options;
            options.block = 512;
            options.min_blocks = 16;
            options.flush_denormals = false;
            options.timing = &off_base;
            non_finite += renderer.render_during(input, options, [&] { context.desk->pump_for(2000); })
                              .non_finite_samples;
            options.timing = &off_during;
            non_finite += renderer.render_during(input, options, [&] {
                                      offline = editor_cycles(context, *rig.instance(), class_name, phase);
                                  }).non_finite_samples;
            if (offline.failure.is_null()) {
                options.realtime = true;
                options.timing = &rt_base;
                const ConcurrentResult base =
                    renderer.render_during(input, options, [&] { context.desk->pump_for(2000); });
                options.timing = &rt_during;
                CycleOutcome paced;
                const ConcurrentResult during = renderer.render_during(input, options, [&] {
                    paced = editor_cycles(context, *rig.instance(), class_name, phase);
                });
                non_finite += base.non_finite_samples + during.non_finite_samples;
                realtime = json::Json::object();
                realtime["pro_audio"] = base.pro_audio && during.pro_audio;
                realtime["period_us"] = json_count(during.period_us);
                json::Json b = json::Json::object();
                b["calls"] = json_count(rt_base.count);
                b["misses"] = json_count(base.late_blocks);
                b["max_late_us"] = json_count(base.max_late_us);
                json::Json d = json::Json::object();
                d["calls"] = json_count(rt_during.count);
                d["cycles_done"] = json_count(paced.done);
                d["misses"] = json_count(during.late_blocks);
                d["max_late_us"] = json_count(during.max_late_us);
                d["worst_phase"] = phase_name(during.max_late_phase);
                realtime["baseline"] = std::move(b);
                realtime["during"] = std::move(d);
            }
        }
    }
    json::Json& m = report.measurements;
    m["cycles_planned"] = kCycles;
    m["cycles_done"] = json_count(offline.done);
    m["open_failure"] = offline.failure;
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
    m["concurrent_non_finite"] = json_count(non_finite);
    m["realtime"] = realtime;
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
