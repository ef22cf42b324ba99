#include "suite/editor_kit.h"

#include <algorithm>

#include "adapters/vst3/module.h"
#include "core/attribution/attribution.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/words/editor_measurements.h"
#include "suite/runner_test_helpers.h"
#include "suite/runner_test_report.h"

namespace quarnel::suite {

using core::vst3::kResultOk;

bool is_partial_capture(std::int64_t bottom, std::int64_t right, std::int64_t width, std::int64_t height) {
    bottom = std::max<std::int64_t>(bottom, 0);
    right = std::max<std::int64_t>(right, 0);
    width = std::max<std::int64_t>(width, 0);
    height = std::max<std::int64_t>(height, 0);
    return (bottom >= 16 && bottom * 10 >= height) || (right >= 16 && right * 10 >= width);
}

bool is_valid_editor_size(EditorSize size) {
    return size.width >= 1 && size.width <= 8192 && size.height >= 1 && size.height <= 8192;
}

std::string editor_window_title(std::string_view class_name) {
    std::string title = "Plugin Quarnel — ";
    title += class_name;
    title += "（テスト中。操作しないでください）";
    return title;
}

EditorOpenResult open_editor(TestContext& context, PluginInstance& instance, std::string_view class_name,
                             OpenEditor& pair, const BeforeAttach& before_attach, std::uint64_t index) {
    EditorOpenResult r;
    pair.release();
    pair.window = context.desk != nullptr ? context.desk->open_window(editor_window_title(class_name), index) : nullptr;
    if (!pair.window) {
        r.step = kNoWindowStep;
        r.frame_error = context.desk != nullptr ? context.desk->window_error() : std::string(kNoDeskMessage);
        if (context.desk != nullptr) r.frame_facts = context.desk->window_failure_facts();
        return r;
    }
    adapters::vst3::StepFailure failure;
    PluginEditor editor = instance.create_editor(pair.window.get(), failure);
    r.created = static_cast<bool>(editor);
    if (!r.created) {
        r.step = kNoViewStep;
        pair.release();
        return r;
    }
    pair.editor = std::make_unique<PluginEditor>(std::move(editor));
    r.hwnd_supported = pair.editor->is_platform_type_supported();
    if (!r.hwnd_supported) {
        r.step = kNoHwndStep;
        pair.editor->close();
        pair.release();
        return r;
    }
    if (before_attach) before_attach(*pair.editor);
    EditorSize size{0, 0};
    r.size_ok = pair.editor->get_size(size) == kResultOk;
    r.size = r.size_ok ? size : EditorSize{0, 0};
    pair.window->resize(r.size_ok && is_valid_editor_size(size) ? size : kFallbackEditorSize);
    const auto result = pair.editor->attached(pair.window->native_handle());
    r.attached = result == kResultOk;
    if (!r.attached) {
        r.step = kAttachStep;
        r.result = result;
        pair.editor->close();
        pair.release();
        return r;
    }
    pair.window->show();
    return r;
}

void close_editor(OpenEditor& pair) {
    if (pair.window) pair.window->hide();
    if (pair.editor) {
        pair.editor->removed();
        pair.editor->close();
    }
    pair.release();
}

void write_capture_edges(json::Json& image, const EditorCapture& capture) {
    image["off_screen"] = capture.off_monitor;
    image["edge_bottom_rows"] = capture.edge_bottom_rows;
    image["edge_right_columns"] = capture.edge_right_columns;
    image["partial"] = capture.off_monitor || is_partial_capture(capture.edge_bottom_rows,
                                                                         capture.edge_right_columns, capture.width,
                                                                         capture.height);
    image["unseen"] = capture.unseen;
    image["unseen_reason"] = capture.unseen_reason.empty() ? json::Json(nullptr) : json::Json(capture.unseen_reason);
}

json::Json capture_editor_image(TestContext& context, EditorWindow& window, std::string_view file_name,
                                TestOutput& output, json::Json& image_error) {
    if (context.evidence_dir.empty() || context.class_id.empty()) return nullptr;
    std::string error;
    if (!platform::create_directories(context.evidence_dir, error)) {
        image_error = "証跡のフォルダーを作れない: " + error;
        return nullptr;
    }
    const std::string path = core::join_path(context.evidence_dir, file_name);
    EditorCapture capture = window.capture(path);
    int retries = 0;
    while (capture.ok && capture.blank && retries < 2) {
        ++retries;
        if (context.desk != nullptr) context.desk->pump_for(300);
        capture = window.capture(path);
    }
    if (!capture.ok) {
        image_error = capture.error;
        return nullptr;
    }
    json::Json image = json::Json::object();
    image["file"] = std::string(file_name);
    image["width"] = capture.width;
    image["height"] = capture.height;
    image["blank"] = capture.blank;
    image["retries"] = retries;
    image["method"] = capture.method;
    image["fallback_reason"] = capture.note.empty() ? json::Json(nullptr) : json::Json(capture.note);
    write_capture_edges(image, capture);
    output.evidence.emplace_back(file_name);
    return image;
}

json::Json editor_measurements(std::string_view class_name, const json::Json& failure, bool created,
                               bool hwnd_supported) {
    json::Json m = json::Json::object();
    m[core::editor_keys::kClass] = std::string(class_name);
    m[core::editor_keys::kFailure] = failure;
    m[core::editor_keys::kCreated] = created;
    m[core::editor_keys::kHwndSupported] = hwnd_supported;
    return m;
}

json::Json size_json(EditorSize size) {
    json::Json o = json::Json::object();
    o["width"] = size.width;
    o["height"] = size.height;
    return o;
}

json::Json duration_stats_json(std::vector<std::uint64_t> durations) {
    if (durations.empty()) return nullptr;
    std::sort(durations.begin(), durations.end());
    json::Json o = json::Json::object();
    o["min"] = json_count(durations.front());
    o["median"] = json_count(durations[durations.size() / 2]);
    o["max"] = json_count(durations.back());
    return o;
}

std::int64_t ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count() /
           1000000;
}

std::vector<std::uint64_t> time_bare_windows(EditorDesk& desk) {
    std::vector<std::uint64_t> opens;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 32 && (i < 6 || ms_since(start) < 500); ++i) {
        const auto us = desk.bare_open_us();
        if (!us) break;
        opens.push_back(*us);
    }
    return opens;
}

json::Json frame_failure_value(std::string_view class_name, std::string_view reason, std::string_view where,
                               const std::optional<FrameFailureFacts>& facts) {
    std::string inside(where);
    if (!reason.empty()) inside += (inside.empty() ? "" : "。") + std::string(reason);
    json::Json v = failed_step_value(class_name, kNoWindowStep, 0,
                                     "枠のウィンドウを作れない" + (inside.empty() ? std::string() : "（" + inside + "）"));
    if (facts) v["frame"] = frame_facts_json(facts);
    return v;
}

json::Json frame_facts_json(const std::optional<FrameFailureFacts>& facts) {
    if (!facts) return nullptr;
    const auto count = [](const std::optional<std::uint64_t>& n) { return n ? json_count(*n) : json::Json(nullptr); };
    json::Json o = json::Json::object();
    o["frames_before"] = json_count(facts->frames_before);
    o["frames_open"] = json_count(facts->frames_open);
    o["gdi_before"] = facts->gui_before ? json::Json(facts->gui_before->gdi) : json::Json(nullptr);
    o["user_before"] = facts->gui_before ? json::Json(facts->gui_before->user) : json::Json(nullptr);
    o["gdi"] = facts->gui_now ? json::Json(facts->gui_now->gdi) : json::Json(nullptr);
    o["user"] = facts->gui_now ? json::Json(facts->gui_now->user) : json::Json(nullptr);
    o["gui_absent"] = facts->gui_absent.empty() ? json::Json(nullptr) : json::Json(facts->gui_absent);
    o["windows_before"] = count(facts->windows_before);
    o["windows"] = count(facts->windows_now);
    o["error"] = facts->error ? json::Json(*facts->error) : json::Json(nullptr);
    return o;
}

SystemLoadMeter::SystemLoadMeter() : start_(platform::read_system_cpu_times()) {}

json::Json SystemLoadMeter::json() const { return system_load_between(start_, platform::read_system_cpu_times()); }

json::Json RenderLoadAgain::reasons() const {
    json::Json list = json::Json::array();
    if (near_line) list.push_back("near_line");
    if (figure_unread) list.push_back("figure_unread");
    if (busy_pc) list.push_back("busy_pc");
    return list;
}

RenderLoadAgain render_load_again(std::optional<std::uint64_t> hidden_tenths, std::uint64_t line_pct,
                                  const json::Json& hidden_load) {
    RenderLoadAgain again;
    const std::uint64_t line = line_pct * 10;
    again.figure_unread = !hidden_tenths;
    again.near_line = hidden_tenths && *hidden_tenths * 2 >= line && *hidden_tenths <= line * 2;
    json::Json m = json::Json::object();
    m["hidden_load"] = hidden_load;
    again.busy_pc = core::load_can_hide_drawing(core::load_over(m, core::LoadStretch::hidden));
    return again;
}

std::string test_class_name(const TestContext& context) {
    const auto index = find_test_class(context);
    if (!index || context.classes == nullptr) return {};
    for (const auto& c : *context.classes)
        if (static_cast<std::int32_t>(c.index) == *index) return c.name;
    return {};
}

EditorTestSetup setup_editor_test(TestContext& context, bool need_desk) {
    EditorTestSetup s;
    const auto index = find_test_class(context);
    s.class_found = index.has_value() && context.module != nullptr;
    s.class_name = test_class_name(context);
    if (!s.class_found) {
        s.failure = failed_step_value(s.class_name, kClassNotFound, 0, "");
        return s;
    }
    adapters::vst3::StepFailure failure;
    s.instance = context.module->create_instance(static_cast<std::uint32_t>(*index), failure);
    if (!s.instance) {
        s.failure = failed_step_value(s.class_name, failure.step, failure.result, failure.message);
        return s;
    }
    if (need_desk && context.desk == nullptr) {
        s.failure = failed_step_value(s.class_name, kNoWindowStep, 0, kNoDeskMessage);
        s.instance.destroy();
    }
    return s;
}

bool keep_frame_failure(EditorTestSetup& setup, const EditorOpenResult& r, std::string_view where) {
    if (!r.frame_failed()) return false;
    if (setup.failure.is_null())
        setup.failure = frame_failure_value(setup.class_name, r.frame_error, where, r.frame_facts);
    return true;
}

void ask_checkpoint(TestContext& context, std::string_view name, std::uint64_t& missed) {
    if (!context.checkpoint || !context.checkpoint(name)) ++missed;
}

std::string editor_evidence_name(std::string_view test_id, const TestContext& context, std::string_view suffix) {
    std::string name(test_id);
    name += '.';
    name += context.class_id;
    name += suffix;
    return name;
}

}  // namespace quarnel::suite
