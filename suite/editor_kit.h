#pragma once
// What every editor test shares: opening the plug-in's view in one of the
// runner's desk windows and closing it again in the right order, the
// screenshot evidence with its edge facts, the size and duration writers,
// the standard failures and the counting of checkpoints the supervisor did
// not answer. Everything here runs on the runner's main thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/vst3/editor.h"
#include "adapters/vst3/instance.h"
#include "core/json/json.h"
#include "core/platform/system_info.h"
#include "suite/editor_window.h"
#include "suite/runner_test_context.h"

namespace quarnel::suite {

using adapters::vst3::EditorSize;
using adapters::vst3::PluginEditor;
using adapters::vst3::PluginInstance;

inline constexpr EditorSize kFallbackEditorSize{640, 480};
inline constexpr std::string_view kNoWindowStep = "エディターの枠";
inline constexpr std::string_view kNoViewStep = "IEditController::createView (editor)";
inline constexpr std::string_view kNoHwndStep = "IPlugView::isPlatformTypeSupported (HWND)";
inline constexpr std::string_view kAttachStep = "IPlugView::attached";
inline constexpr std::string_view kNoDeskMessage = "実行役が、エディターの枠を用意していない（Quarnel の誤り）";

// Both sides within 1..8192.
bool is_valid_editor_size(EditorSize size);
// "Plugin Quarnel — " + class name + "（テスト中。操作しないでください）".
std::string editor_window_title(std::string_view class_name);

struct OpenEditor {
    std::unique_ptr<EditorWindow> window;
    std::unique_ptr<PluginEditor> editor;
    OpenEditor() = default;
    OpenEditor(OpenEditor&&) noexcept = default;
    OpenEditor& operator=(OpenEditor&& other) noexcept {
        release();
        window = std::move(other.window);
        editor = std::move(other.editor);
        return *this;
    }
    ~OpenEditor() { release(); }
    // The editor object first, then its window.
    void release() {
        editor.reset();
        window.reset();
    }
};

struct EditorOpenResult {
    bool created = false;
    bool hwnd_supported = false;
    bool attached = false;
    std::string step;
    std::int64_t result = 0;
    bool size_ok = false;
    EditorSize size{0, 0};
    // Why the runner's own frame could not be made (the desk's text), when
    // that is the step that failed.
    std::string frame_error;
    // What the runner read of itself then.
    std::optional<FrameFailureFacts> frame_facts;
    // The runner's own window was not made: nothing of the plug-in was tried.
    bool frame_failed() const { return step == kNoWindowStep; }
};

using BeforeAttach = std::function<void(PluginEditor&)>;

// Opens the class's view in a new desk window with the given cascade index.
// The pair holds an attached, shown editor exactly when the result says
// attached; after any failure it holds nothing.
EditorOpenResult open_editor(TestContext& context, PluginInstance& instance, std::string_view class_name,
                             OpenEditor& pair, const BeforeAttach& before_attach, std::uint64_t index);
// Hide, removed, close, free the editor, destroy the window.
void close_editor(OpenEditor& pair);

// One screenshot of the window into the evidence folder, retried twice after
// 300 ms when the picture is blank. Null when no picture was taken; a failed
// capture sets image_error to its text.
json::Json capture_editor_image(TestContext& context, EditorWindow& window, std::string_view file_name,
                                TestOutput& output, json::Json& image_error);
void write_capture_edges(json::Json& image, const EditorCapture& capture);

json::Json size_json(EditorSize size);
// {"min", "median", "max"} (median: the upper middle value), null for none.
json::Json duration_stats_json(std::vector<std::uint64_t> durations);
std::int64_t ms_since(std::chrono::steady_clock::time_point start);

// Bare windows of the runner's own, each opened and closed again, timed in
// microseconds: the machine's pace for the work an editor's opening is made
// of. Opened for half a second (at least 6, at most 32), so that a busy PC's
// ups and downs are in the figure as they are in an editor's own opening;
// as many as opened where the desk cannot make one.
std::vector<std::uint64_t> time_bare_windows(EditorDesk& desk);

// A new measurements object beginning with the members every editor judge
// reads first: the class, the failure (null for none), whether the view was
// created and whether it takes a window of this platform.
json::Json editor_measurements(std::string_view class_name, const json::Json& failure, bool created,
                               bool hwnd_supported);

// The standard failure object of a frame of the runner's own that could not
// be made: step "エディターの枠", the text "枠のウィンドウを作れない", then in
// brackets `where` (which opening, when not the first) and the desk's reason.
// The judges read it as the runner's failure, never the plug-in's.
json::Json frame_failure_value(std::string_view class_name, std::string_view reason, std::string_view where = {},
                               const std::optional<FrameFailureFacts>& facts = std::nullopt);
// The facts as the member "frame" of a failure: {"frames_before", "frames_open", "gdi_before",
// "user_before", "gdi", "user", "gui_absent", "windows_before", "windows",
// "error"}, each absent figure null; null without facts.
json::Json frame_facts_json(const std::optional<FrameFailureFacts>& facts);

// The share of all processors the system counted busy from its making to
// json(), and the runner's own share of it (`system_load_between`), or null
// where the system does not give the figure.
class SystemLoadMeter {
public:
    SystemLoadMeter();
    json::Json json() const;

private:
    std::optional<platform::SystemCpuTimes> start_;
};

// Why the drawing-load test measures its stretches once more before the
// judge decides. Its own figure of the hidden or minimised stretch (tenths
// of a per cent of a core beyond the instance without the editor) lies
// near the judge's line, from half of it to twice it, where one run's
// figure moves across the line from one run to the next; the figure could
// not be read, so nearness cannot be told; or the PC's load over those
// stretches can hide what the editor draws (core/attribution decides).
struct RenderLoadAgain {
    bool near_line = false;
    bool figure_unread = false;
    bool busy_pc = false;
    bool any() const { return near_line || figure_unread || busy_pc; }
    // The reasons as the runner writes them: "near_line", "figure_unread",
    // "busy_pc", in this order.
    json::Json reasons() const;
};
RenderLoadAgain render_load_again(std::optional<std::uint64_t> hidden_tenths, std::uint64_t line_pct,
                                  const json::Json& hidden_load);

// The test's class: its name ("" when the class id names no audio class) and,
// when found, a new instance. Fills `failure` with the standard failure
// object when the class is missing, the instance cannot be made or (with
// need_desk) the context has no desk.
struct EditorTestSetup {
    std::string class_name;
    bool class_found = false;
    PluginInstance instance;
    json::Json failure = nullptr;
    bool ready() const { return failure.is_null(); }
};
EditorTestSetup setup_editor_test(TestContext& context, bool need_desk = true);
// When the opening failed at the runner's own frame: the setup's failure
// becomes the frame's (the first one kept) and true comes back.
bool keep_frame_failure(EditorTestSetup& setup, const EditorOpenResult& r, std::string_view where = {});
// The name of the context's class, "" when not found.
std::string test_class_name(const TestContext& context);

// Asks the supervisor for a checkpoint; counts it as missed when there is no
// callback or it answered false.
void ask_checkpoint(TestContext& context, std::string_view name, std::uint64_t& missed);

// The evidence file name of a test: test id + "." + class id + suffix.
std::string editor_evidence_name(std::string_view test_id, const TestContext& context, std::string_view suffix);

}  // namespace quarnel::suite
