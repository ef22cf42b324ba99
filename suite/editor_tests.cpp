// The editor tests that open and close the plug-in's view: once, many times
// in a row, twice to see what is left behind, many at the same time, and
// once for a long stretch to let the supervisor measure the drawing load.
// The runner only measures; the supervisor's editor judges decide.
#include <algorithm>
#include <chrono>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

#include "core/platform/files.h"
#include "core/platform/text.h"
#include "suite/editor_kit.h"
#include "suite/runner_test_report.h"
#include "suite/runner_test_table.h"

namespace quarnel::suite {
namespace {

using core::vst3::kResultOk;
using Clock = std::chrono::steady_clock;

json::Json open_failure_json(std::string_view counter_key, std::uint64_t counter, const EditorOpenResult& r) {
    json::Json o = json::Json::object();
    o[std::string(counter_key)] = json_count(counter);
    o["step"] = r.step;
    o["result"] = r.result;
    return o;
}

// Failed to open on the first try only because there is no window, no view
// or no HWND support: the flags tell it, it is not an open failure.
bool is_open_failure(std::uint64_t number, const EditorOpenResult& r) {
    return number > 1 || (r.created && r.hwnd_supported);
}

}  // namespace

TestOutput run_ui_open_once(TestContext& context) {
    TestOutput out;
    json::Json t = json::Json::object();
    std::uint64_t missed = 0;
    bool created = false, hwnd = false, attached = false, can_resize = false, content_scale = false;
    std::int64_t attach_result = 0, removed_result = 0, open_ms = 0, shown_ms = 0, close_ms = 0;
    json::Json size = nullptr, image = nullptr, image_error = nullptr, failure = nullptr;
    json::Json bare = json::Json::array();
    const SystemLoadMeter load;

    const std::string class_name = test_class_name(context);
    ask_checkpoint(context, "before-open", missed);
    // The machine's pace, as bare windows of the runner's own opened before
    // the plug-in's module was loaded: nothing of the plug-in lived on the
    // thread yet, so no hook, timer or window of it slowed them to raise its
    // own allowance.
    for (const std::uint64_t us : context.bare_opens_before_load) bare.push_back(json_count(us));
    EditorTestSetup setup = setup_editor_test(context);
    failure = setup.failure;
    if (setup.ready()) {
        PluginInstance& instance = setup.instance;
        std::unique_ptr<EditorWindow> window = context.desk->open_window(editor_window_title(class_name), 0);
        if (!window) {
            failure = frame_failure_value(class_name, context.desk->window_error(), {},
                                          context.desk->window_failure_facts());
        } else {
            const auto t0 = Clock::now();
            adapters::vst3::StepFailure step_failure;
            PluginEditor editor = instance.create_editor(window.get(), step_failure);
            created = static_cast<bool>(editor);
            if (created) {
                hwnd = editor.is_platform_type_supported();
                if (hwnd) {
                    can_resize = editor.can_resize();
                    content_scale = editor.supports_content_scale();
                    EditorSize reported{0, 0};
                    EditorSize used = kFallbackEditorSize;
                    if (editor.get_size(reported) == kResultOk) {
                        size = size_json(EditorSize{std::max(reported.width, 0), std::max(reported.height, 0)});
                        if (is_valid_editor_size(reported)) used = reported;
                    }
                    window->resize(used);
                    attach_result = editor.attached(window->native_handle());
                    attached = attach_result == kResultOk;
                    open_ms = ms_since(t0);
                    if (attached) {
                        window->show();
                        context.desk->pump_for(500);
                        shown_ms = ms_since(t0);
                        std::string folder_error;
                        if (!context.evidence_dir.empty() && !context.class_id.empty() &&
                            platform::create_directories(context.evidence_dir, folder_error)) {
                            const std::string file = editor_evidence_name(test_id::kUiOpenOnce, context, ".png");
                            const EditorCapture c = window->capture(core::join_path(context.evidence_dir, file));
                            if (c.ok) {
                                image = json::Json::object();
                                image["file"] = file;
                                image["width"] = c.width;
                                image["height"] = c.height;
                                image["blank"] = c.blank;
                                image["method"] = c.method;
                                image["fallback_reason"] = c.note.empty() ? json::Json(nullptr) : json::Json(c.note);
                                write_capture_edges(image, c);
                                out.evidence.push_back(file);
                                // Said before closing: a close that never returns
                                // still leaves word of what the editor showed.
                                if (context.step) context.step(1, 1, c.unseen ? "unseen" : c.blank ? "blank" : "painted");
                            } else {
                                image_error = c.error;
                            }
                        }
                        ask_checkpoint(context, "opened", missed);
                        const auto t1 = Clock::now();
                        window->hide();
                        removed_result = editor.removed();
                        close_ms = ms_since(t1);
                    }
                }
                editor.close();
            }
            window.reset();
            context.desk->pump_for(200);
            ask_checkpoint(context, "closed", missed);
        }
        instance.destroy();
    }
    json::Json m = editor_measurements(class_name, failure, created, hwnd);
    m["attached"] = attached;
    m["attach_result"] = attach_result;
    m["size"] = size;
    m["can_resize"] = can_resize;
    m["content_scale"] = content_scale;
    m["removed_result"] = removed_result;
    m["image"] = image;
    m["image_error"] = image_error;
    m["checkpoints_missed"] = json_count(missed);
    m["bare_open_us"] = std::move(bare);
    m["load"] = load.json();
    t["open_ms"] = open_ms;
    t["shown_ms"] = shown_ms;
    t["close_ms"] = close_ms;
    out.measurements = json::write_compact(m);
    out.timings = json::write_compact(t);
    return out;
}
const TestRegistration registered_ui_open_once{test_id::kUiOpenOnce, &run_ui_open_once};

TestOutput run_ui_open_close_repeat(TestContext& context) {
    TestOutput out;
    const auto test_start = Clock::now();
    const std::uint64_t planned = context.counts.editor_cycles;
    const std::uint64_t budget_ms = context.counts.editor_budget_ms;
    EditorTestSetup setup = setup_editor_test(context);
    std::uint64_t cycle = 0, done = 0, missed = 0;
    std::optional<EditorOpenResult> first;
    json::Json stopped = nullptr, open_failure = nullptr;
    std::vector<std::uint64_t> open_times, close_times;

    const auto run_cycle = [&](bool timed) {
        ++cycle;
        const auto start = Clock::now();
        OpenEditor pair;
        EditorOpenResult r = open_editor(context, setup.instance, setup.class_name, pair, {}, 0);
        if (cycle == 1) first = r;
        if (keep_frame_failure(setup, r, cycle > 1 ? "慣らしを含めて " + std::to_string(cycle) + " 回めの開閉で" : ""))
            return false;
        if (r.attached) {
            if (timed) open_times.push_back(static_cast<std::uint64_t>(ms_since(start)));
            context.desk->pump_for(100);
            const auto closing = Clock::now();
            close_editor(pair);
            if (timed) close_times.push_back(static_cast<std::uint64_t>(ms_since(closing)));
            return true;
        }
        if (is_open_failure(cycle, r)) {
            stopped = "open_failed";
            open_failure = open_failure_json("cycle", cycle, r);
        }
        return false;
    };

    if (setup.ready()) {
        if (run_cycle(false) && run_cycle(false)) {
            context.desk->pump_for(200);
            ask_checkpoint(context, "baseline", missed);
            const auto series = Clock::now();
            for (std::uint64_t j = 1; j <= planned; ++j) {
                if (static_cast<std::uint64_t>(ms_since(series)) > budget_ms) {
                    stopped = "budget";
                    break;
                }
                context.progress(j, planned, "cycle-" + std::to_string(j));
                if (!run_cycle(true)) break;
                done = j;
                const GuiObjectCounts objects = context.desk->gui_objects();
                if (objects.gdi >= 9000 || objects.user >= 9000) {
                    stopped = "near_limit";
                    break;
                }
                if (j % 10 == 0) {
                    context.desk->pump_for(200);
                    ask_checkpoint(context, "cycle-" + std::to_string(j), missed);
                }
            }
            context.desk->pump_for(200);
            ask_checkpoint(context, "end", missed);
        }
        setup.instance.destroy();
    }
    json::Json m = editor_measurements(setup.class_name, setup.failure,
                                       first ? first->created : true, first ? first->hwnd_supported : true);
    m["warmup"] = 2;
    m["cycles_planned"] = json_count(planned);
    m["cycles_done"] = json_count(done);
    m["stopped"] = stopped;
    m["open_failure"] = open_failure;
    m["budget_ms"] = json_count(budget_ms);
    m["checkpoints_missed"] = json_count(missed);
    json::Json t = json::Json::object();
    t["open_ms"] = duration_stats_json(std::move(open_times));
    t["close_ms"] = duration_stats_json(std::move(close_times));
    t["total_ms"] = ms_since(test_start);
    out.measurements = json::write_compact(m);
    out.timings = json::write_compact(t);
    return out;
}
const TestRegistration registered_ui_open_close_repeat{test_id::kUiOpenCloseRepeat, &run_ui_open_close_repeat};

TestOutput run_ui_close_leftovers(TestContext& context) {
    TestOutput out;
    EditorTestSetup setup = setup_editor_test(context);
    EditorOpenResult last;
    std::int64_t before = 0, after = 0;
    std::uint64_t missed = 0;
    if (setup.ready()) {
        OpenEditor pair;
        context.progress(1, 2, "first");
        last = open_editor(context, setup.instance, setup.class_name, pair, {}, 0);
        keep_frame_failure(setup, last);
        if (last.attached) {
            context.desk->pump_for(1000);
            close_editor(pair);
            before = context.desk->drain_messages(1000);
            ask_checkpoint(context, "baseline", missed);
            context.progress(2, 2, "second");
            last = open_editor(context, setup.instance, setup.class_name, pair, {}, 0);
            keep_frame_failure(setup, last, "2 回めの開閉で");
            if (last.attached) {
                context.desk->pump_for(1000);
                close_editor(pair);
                after = context.desk->drain_messages(1000);
                ask_checkpoint(context, "after-close", missed);
            }
        }
        setup.instance.destroy();
    }
    json::Json m = editor_measurements(setup.class_name, setup.failure,
                                       setup.ready() ? last.created : true, setup.ready() ? last.hwnd_supported : true);
    m["attached"] = last.attached;
    m["timer_messages_before"] = json_count(static_cast<std::uint64_t>(std::max<std::int64_t>(before, 0)));
    m["timer_messages_after"] = json_count(static_cast<std::uint64_t>(std::max<std::int64_t>(after, 0)));
    m["checkpoints_missed"] = json_count(missed);
    out.measurements = json::write_compact(m);
    return out;
}
const TestRegistration registered_ui_close_leftovers{test_id::kUiCloseLeftovers, &run_ui_close_leftovers};

TestOutput run_ui_many_editors(TestContext& context) {
    TestOutput out;
    const std::uint64_t planned = context.counts.editors;
    const std::uint64_t budget_ms = context.counts.editor_steps_budget_ms;
    const std::string class_name = test_class_name(context);
    json::Json failure = nullptr, stopped = nullptr, open_failure = nullptr;
    json::Json steps = json::Json::array();
    std::optional<EditorOpenResult> first;
    std::uint64_t opened = 0, missed = 0;
    const auto index = find_test_class(context);
    if (context.desk == nullptr) {
        failure = failed_step_value(class_name, kNoWindowStep, 0, kNoDeskMessage);
    } else if (!index || context.module == nullptr) {
        failure = failed_step_value(class_name, kClassNotFound, 0, "");
    } else {
        ask_checkpoint(context, "before-open", missed);
        const auto start = Clock::now();
        std::vector<PluginInstance> instances;
        std::vector<OpenEditor> editors;
        for (std::uint64_t i = 1; i <= planned; ++i) {
            if (i > 1 && static_cast<std::uint64_t>(ms_since(start)) > budget_ms) {
                stopped = "budget";
                break;
            }
            if (context.step) context.step(i, planned, "editor-" + std::to_string(i));
            adapters::vst3::StepFailure step_failure;
            PluginInstance instance =
                context.module->create_instance(static_cast<std::uint32_t>(*index), step_failure);
            if (!instance) {
                failure = failed_step_value(class_name, step_failure.step, step_failure.result,
                                            std::to_string(i) + " 個目のインスタンスを作れない: " +
                                                step_failure.message);
                break;
            }
            const auto opening = Clock::now();
            OpenEditor pair;
            EditorOpenResult r = open_editor(context, instance, class_name, pair, {}, i - 1);
            const std::int64_t open_ms = ms_since(opening);
            if (i == 1) first = r;
            if (!r.attached) {
                if (r.frame_failed()) {
                    failure = frame_failure_value(class_name, r.frame_error,
                                                  i > 1 ? std::to_string(i) + " 個目のエディターで" : "", r.frame_facts);
                } else if (is_open_failure(i, r)) {
                    stopped = "open_failed";
                    open_failure = open_failure_json("index", i, r);
                }
                instance.destroy();
                break;
            }
            instances.push_back(std::move(instance));
            editors.push_back(std::move(pair));
            opened = i;
            EditorWindow& window = *editors.back().window;
            context.desk->pump_for(1000);
            ask_checkpoint(context, "editor-" + std::to_string(i), missed);
            window.bring_to_front();
            json::Json image = nullptr;
            if (i <= 16) {
                json::Json ignored = nullptr;
                image = capture_editor_image(context, window, editor_evidence_name(test_id::kUiManyEditors, context,
                                                                                   "." + std::to_string(i) + ".png"),
                                             out, ignored);
            }
            json::Json step = json::Json::object();
            step["index"] = json_count(i);
            step["open_ms"] = open_ms;
            step["response_us"] = context.desk->message_response_us(5000);
            step["image"] = image;
            steps.push_back(std::move(step));
        }
        // Each close and each release is a step of its own, so that a stop
        // in IPlugView::removed or in the instance's end is named as closing,
        // not as the last opening.
        for (std::size_t k = editors.size(); k-- > 0;) {
            if (context.step) context.step(k + 1, editors.size(), "close-" + std::to_string(k + 1));
            close_editor(editors[k]);
        }
        for (std::size_t k = instances.size(); k-- > 0;) {
            if (context.step) context.step(k + 1, instances.size(), "release-" + std::to_string(k + 1));
            instances[k].destroy();
        }
        context.desk->pump_for(200);
        ask_checkpoint(context, "after-close", missed);
    }
    json::Json m = editor_measurements(class_name, failure,
                                       first ? first->created : true, first ? first->hwnd_supported : true);
    m["planned"] = json_count(planned);
    m["opened"] = json_count(opened);
    m["stopped"] = stopped;
    m["open_failure"] = open_failure;
    m["budget_ms"] = json_count(budget_ms);
    m["steps"] = std::move(steps);
    m["checkpoints_missed"] = json_count(missed);
    out.measurements = json::write_compact(m);
    return out;
}
const TestRegistration registered_ui_many_editors{test_id::kUiManyEditors, &run_ui_many_editors};

namespace {

// The runner's own figure of the editor's hidden and minimised stretches
// beyond the instance without it (tenths of a per cent of a core, the
// larger of the two), from its readings at the checkpoints; absent where
// a reading is missing.
std::optional<std::uint64_t> own_hidden_tenths(const json::Json& points) {
    const auto reading = [&points](std::string_view name) -> std::optional<std::pair<std::uint64_t, std::uint64_t>> {
        for (const json::Json& p : points)
            if (p["name"].is_string() && p["name"].get_ref<const std::string&>() == name)
                return std::pair{p["at_ms"].get<std::uint64_t>(), p["cpu_us"].get<std::uint64_t>()};
        return std::nullopt;
    };
    const auto rate = [&](std::string_view from, std::string_view to) -> std::optional<std::uint64_t> {
        const auto a = reading(from), b = reading(to);
        if (!a || !b || b->first <= a->first) return std::nullopt;
        return (b->second > a->second ? b->second - a->second : 0) / (b->first - a->first);
    };
    const auto base = rate("start", "idle"), hidden = rate("hiding", "hidden"), minimized = rate("minimizing", "minimized");
    if (!base || !hidden || !minimized) return std::nullopt;
    const auto excess = [&](std::uint64_t v) { return v > *base ? v - *base : 0; };
    return std::max(excess(*hidden), excess(*minimized));
}

}  // namespace

TestOutput run_ui_render_load(TestContext& context) {
    constexpr std::uint32_t kSpinMs = 400;
    TestOutput out;
    EditorTestSetup setup = setup_editor_test(context);
    EditorOpenResult r;
    std::uint64_t missed = 0;
    json::Json cpu_check = nullptr, gl_renderer = nullptr, own_cpu = nullptr, visible_load = nullptr,
               hidden_load = nullptr, measured_again = nullptr;
    json::Json gpu_signs = json::Json::array();
    if (setup.ready()) {
        EditorDesk& desk = *context.desk;
        // The runner's own reading of its process's CPU at each checkpoint,
        // taken as the stretch ends: another process's figure of the runner
        // may not follow its work (Wine), a process's own does.
        json::Json points = json::Json::array();
        bool own_readable = true;
        const auto checkpoint = [&](const std::string& name) {
            if (own_readable) {
                if (const auto reading = desk.own_cpu()) {
                    json::Json p = json::Json::object();
                    p["name"] = name;
                    p["at_ms"] = json_count(reading->at_ms);
                    p["cpu_us"] = json_count(reading->cpu_us);
                    p["descendants"] = json_count(reading->descendants);
                    points.push_back(std::move(p));
                } else {
                    own_readable = false;
                }
            }
            ask_checkpoint(context, name, missed);
        };
        checkpoint("start");
        desk.pump_for(2000);
        checkpoint("idle");
        // A known load between two checkpoints: a CPU figure is judged only
        // when it reads most of it back.
        checkpoint("spin-start");
        cpu_check = json::Json::object();
        cpu_check["spin_cpu_us"] = json_count(desk.spin_cpu_us(kSpinMs));
        checkpoint("spin-end");
        OpenEditor pair;
        r = open_editor(context, setup.instance, setup.class_name, pair, {}, 0);
        keep_frame_failure(setup, r);
        if (r.attached) {
            EditorWindow& window = *pair.window;
            window.bring_to_front();
            checkpoint("attached");
            desk.pump_for(4000);
            checkpoint("opened");
            // The load the visible stretch ran under: a busy PC gives an
            // editor's own ticks less often, and its figure reads lighter.
            const SystemLoadMeter meter;
            // Drawing through the GPU (or a software GL's own threads) may be
            // outside the CPU figures: the judge names it.
            for (std::string& sign : window.gpu_signs()) gpu_signs.push_back(std::move(sign));
            desk.pump_for(3000);
            visible_load = meter.json();
            checkpoint("visible");
            // The hidden and minimised stretches, with the load they ran
            // under: a busy PC can hide what an editor draws on its own ticks.
            const auto hidden_stretches = [&](const std::string& prefix) {
                const SystemLoadMeter hidden_meter;
                window.hide();
                desk.pump_for(1000);
                checkpoint(prefix + "hiding");
                desk.pump_for(2500);
                checkpoint(prefix + "hidden");
                window.minimize();
                desk.pump_for(1000);
                checkpoint(prefix + "minimizing");
                desk.pump_for(2500);
                checkpoint(prefix + "minimized");
                return hidden_meter.json();
            };
            hidden_load = hidden_stretches("");
            // Near the judge's line, or on a PC whose load can hide the
            // figure, every stretch is measured once more (the editor shown
            // again and settled) before the judge decides.
            const RenderLoadAgain again =
                render_load_again(own_readable ? own_hidden_tenths(points) : std::nullopt, context.render_hidden_pct,
                                  hidden_load);
            if (again.any()) {
                window.show();
                window.bring_to_front();
                checkpoint("again-attached");
                desk.pump_for(1000);
                checkpoint("again-opened");
                const SystemLoadMeter again_meter;
                desk.pump_for(3000);
                measured_again = json::Json::object();
                measured_again["reasons"] = again.reasons();
                measured_again["visible_load"] = again_meter.json();
                checkpoint("again-visible");
                measured_again["hidden_load"] = hidden_stretches("again-");
            }
            close_editor(pair);
            // The PC's GL, and whether its own threads are in the runner's
            // figure, is asked after every stretch and with the editor closed:
            // the check draws for a moment itself, and the editor's threads
            // would count as the GL's.
            if (!gpu_signs.empty()) {
                if (const auto gl = desk.gl_renderer()) {
                    gl_renderer = json::Json::object();
                    gl_renderer["name"] = gl->name;
                    gl_renderer["software"] = gl->software;
                    json::Json threads = nullptr;
                    if (gl->threads) {
                        threads = json::Json::object();
                        threads["draws"] = json_count(gl->threads->draws);
                        threads["drawing_ms"] = json_count(gl->threads->drawing_ms);
                        threads["other_threads_cpu_us"] = json_count(gl->threads->other_threads_cpu_us);
                    }
                    gl_renderer["threads_check"] = std::move(threads);
                }
            }
        }
        setup.instance.destroy();
        if (own_readable) {
            own_cpu = json::Json::object();
            own_cpu["points"] = std::move(points);
        }
    }
    json::Json m = editor_measurements(setup.class_name, setup.failure,
                                       setup.ready() ? r.created : true, setup.ready() ? r.hwnd_supported : true);
    m["attached"] = r.attached;
    m["period_ms"] = 3000;
    m["hidden_ms"] = 2500;
    m["open_settle_ms"] = 4000;
    m["checkpoints_missed"] = json_count(missed);
    m["cpu_check"] = std::move(cpu_check);
    m["gpu_signs"] = std::move(gpu_signs);
    m["gl_renderer"] = std::move(gl_renderer);
    m["own_cpu"] = std::move(own_cpu);
    m["visible_load"] = std::move(visible_load);
    m["hidden_load"] = std::move(hidden_load);
    m["measured_again"] = std::move(measured_again);
    out.measurements = json::write_compact(m);
    return out;
}
const TestRegistration registered_ui_render_load{test_id::kUiRenderLoad, &run_ui_render_load};

}  // namespace quarnel::suite
