#pragma once
// What a runner test receives and returns, and the two runner services it
// reaches through abstract interfaces: the audio thread and the editor desk.
// The runner process builds one context per "run" command and implements the
// interfaces; the tests only measure and never judge.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue/run_settings.h"
#include "core/json/json.h"
#include "core/suite_driver/run_conditions.h"

namespace quarnel::core::protocol {
struct ScanClass;
}  // namespace quarnel::core::protocol

namespace quarnel::adapters::vst3 {
class PluginModule;
struct ParameterInfo;
class CallObserver;
}  // namespace quarnel::adapters::vst3

namespace quarnel::suite {

class EditorWindow;  // editor_window.h

// The runner's locale state as a test sees it.
struct LocaleSnapshot {
    bool taken = false;
    std::string crt_locale;
    bool ucrt_loaded = false;
    std::string ucrt_locale;
    std::int32_t ucrt_thread_mode = 0;
    std::uint32_t thread_locale = 0;
    std::int32_t thread_ui_language = 0;
};

struct GuiObjectCounts {
    std::uint32_t gdi = 0;
    std::uint32_t user = 0;
};

// What the runner reads of itself when a frame of its own could not be made:
// whether the plug-in had been given frames before in this process (its
// editor has lived there) and how many of them are still open, the runner's
// GDI and USER objects and top-level windows once its first frame was made
// and now, each absent where the system does not give it, and the window
// call's error.
struct FrameFailureFacts {
    std::uint64_t frames_before = 0;
    std::uint64_t frames_open = 0;
    std::optional<GuiObjectCounts> gui_before;
    std::optional<GuiObjectCounts> gui_now;
    // Why the GDI and USER counts are absent, when they are.
    std::string gui_absent;
    std::optional<std::uint64_t> windows_before;
    std::optional<std::uint64_t> windows_now;
    std::optional<std::uint32_t> error;
};

struct EditorCapture {
    bool ok = false;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool blank = false;
    std::string error;
    std::string method;  // "graphics_capture_supervisor" or "print_window"
    std::string note;
    bool off_monitor = false;
    std::int32_t edge_bottom_rows = 0;
    std::int32_t edge_right_columns = 0;
    // The picture cannot show the editor (it draws through the GPU where this
    // PC's capture sees no GPU drawing, or the part on screen is uniform
    // beside a part off it): never blank then, and the reason says why.
    bool unseen = false;
    std::string unseen_reason;
};

// What a moment of the runner's own OpenGL drawing cost: how long it drew,
// how many frames, and the CPU time the runner's own process figure gained
// on threads other than the drawing one (a software GL's own threads).
struct GlThreadsCheck {
    std::uint64_t draws = 0;
    std::uint64_t drawing_ms = 0;
    std::uint64_t other_threads_cpu_us = 0;
};

// The OpenGL this PC gives a program: the renderer's name and whether it draws
// in software (its drawing threads are then the GL's own), with the check of
// whether those threads are in the runner's own CPU figure (software only).
struct GlRendererFacts {
    std::string name;
    bool software = false;
    std::optional<GlThreadsCheck> threads;
};

// The runner's CPU time as its own process reads it (every thread of the
// process, threads it cannot list included), the runner's own clock, and how
// many processes descend from the runner.
struct OwnCpuReading {
    std::uint64_t cpu_us = 0;
    std::uint64_t at_ms = 0;
    std::uint64_t descendants = 0;
};

// What the runner's call hooks counted, as JSON: "installed", "error" (the
// install error text), "missing" (functions not replaced), "found" (one
// call-kind report per kind: "allocation", "lock", "wait", "file", "network",
// "debug_output", each {"count", "warmup", "first_block", "modules",
// "other_modules", "sites", "other_sites"}), "ignored" (per kind),
// "wait_timeouts" ("zero", "yield", "finite", "infinite"), "wait" and "lock"
// (the longest single call and the worst block, in nanoseconds) and
// "modules" (the module list read when the watch was armed). An empty value
// means no watch report exists.
struct CallWatchReport {
    json::Json value = json::Json::object();
};

// The runner's audio thread. Tasks run there one at a time with flush-to-zero
// and denormals-are-zero set; the waiting thread keeps dispatching window
// messages. A task must not throw and must not call main-thread operations.
class AudioExecutor {
public:
    virtual ~AudioExecutor() = default;
    // Runs the task on the audio thread and returns when it has finished.
    // When the thread cannot be started the task does not run.
    virtual void run(const std::function<void()>& task) = 0;
    // As run, with `action` called on the calling thread meanwhile; an
    // exception of the action is thrown again once the task has ended.
    virtual void run_during(const std::function<void()>& task,
                            const std::function<void()>& action) = 0;
    virtual bool denormals_are_zero() = 0;
    // Called from inside a task: acts on the audio thread.
    virtual bool enter_pro_audio() = 0;
    virtual void leave_pro_audio() = 0;
    // Deadline on the steady clock in nanoseconds.
    virtual void sleep_until(std::uint64_t deadline_ns) = 0;
    // Sets or clears FTZ and DAZ of the calling thread; true when both were set.
    virtual bool set_flush_denormals(bool on) = 0;
    // Called from inside a task: the CPU time the audio thread itself has
    // used so far (kernel and user), in microseconds; absent when this
    // platform does not give it. The figure moves in the scheduler's ticks
    // (10 ms under Wine, about 15.6 ms on Windows), so it only tells apart a
    // long call the thread spent running from one it spent waiting to run.
    virtual std::optional<std::uint64_t> thread_cpu_us() { return std::nullopt; }
    // Called from inside a task: the step in which that figure moves, learnt
    // once on this platform by watching it while the thread spins; absent
    // when the figure is not given or did not move. A reading is only as
    // good as this step: a call shorter than it can read 0 or a whole step.
    virtual std::optional<std::uint64_t> thread_cpu_step_us() { return std::nullopt; }
    // Clears the call statistics and arms the watch of the audio thread's
    // process calls (calls of the first `first_blocks` blocks count as
    // warm-up); false, leaving it unarmed, when the hooks are not installed
    // or the loaded modules cannot be listed. Main thread, audio thread idle.
    virtual bool arm_call_watch(std::wstring_view module_path, std::uint64_t first_blocks) = 0;
    virtual CallWatchReport collect_call_watch() = 0;
    // Called on the audio thread right after a process call that was given
    // more samples than were prepared: the plug-in may have written past its
    // buffers, so the process's heaps are checked, and the first call after
    // which they were found damaged is kept for the crash record.
    virtual void check_heaps_after_call() {}
};

// The runner's editor windows and message loop (main thread only).
class EditorDesk {
public:
    virtual ~EditorDesk() = default;
    // A hidden top-level frame of the runner's window class, cascaded by index;
    // null when it cannot be created.
    virtual std::unique_ptr<EditorWindow> open_window(std::string_view title, std::uint64_t index) = 0;
    virtual void pump_for(std::uint32_t ms) = 0;
    // Returns how many thread timer messages it saw.
    virtual std::int64_t drain_messages(std::uint32_t ms) = 0;
    virtual GuiObjectCounts gui_objects() = 0;
    // Round trip of a private thread message in microseconds; timeout_ms * 1000
    // when it does not come back in time.
    virtual std::int64_t message_response_us(std::uint32_t timeout_ms) = 0;
    // Spins the calling thread for at least `ms` of its own CPU time (at most
    // a few times that in wall time) and returns the CPU time it used in
    // microseconds, as the thread itself reads it; 0 where it cannot.
    virtual std::uint64_t spin_cpu_us(std::uint32_t ms) {
        (void)ms;
        return 0;
    }
    // The OpenGL renderer of this PC; empty when none can be made.
    virtual std::optional<GlRendererFacts> gl_renderer() { return std::nullopt; }
    // Empty where the process cannot read its own CPU time.
    virtual std::optional<OwnCpuReading> own_cpu() { return std::nullopt; }
    // Why the last open_window gave no window, as a text for people; empty
    // when it gave one or the desk cannot say.
    virtual std::string window_error() { return {}; }
    // What the runner read of itself when the last open_window gave no
    // window; empty when it gave one or the desk reads nothing.
    virtual std::optional<FrameFailureFacts> window_failure_facts() { return std::nullopt; }
    // How long a bare window of the runner's own takes to open here and now
    // (a frame with a plain child window, sized, shown and painted; destroyed
    // again afterwards), in microseconds: the machine's own pace for the work
    // an editor's opening is made of. Absent when no such window can be made.
    virtual std::optional<std::uint64_t> bare_open_us() { return std::nullopt; }
};

// Built anew for every "run" command; pointers are not owned and callbacks are
// valid only during the run function. The run conditions the supervisor sent
// are the context's own members, read into it by read_conditions.
struct TestContext : core::RunConditions {
    adapters::vst3::PluginModule* module = nullptr;
    std::vector<core::protocol::ScanClass>* classes = nullptr;
    std::string plugin_path;
    std::uint64_t load_us = 0;
    std::string class_id;
    AudioExecutor* executor = nullptr;
    adapters::vst3::CallObserver* audio_observer = nullptr;
    std::string evidence_dir;
    std::function<void(std::uint64_t index, std::uint64_t total, std::string_view label)> step;
    std::string snapshot_dir;
    // The conditions' input files, each as its absolute path in the sandbox.
    std::map<std::string, std::string> inputs;
    EditorDesk* desk = nullptr;
    // Bare windows the runner opened before it loaded the plug-in's module
    // (microseconds each; `time_bare_windows`), where the load asked for them.
    std::vector<std::uint64_t> bare_opens_before_load;
    // The supervisor's time limit for this test in milliseconds; 0 when not
    // given. A test whose length the plug-in decides keeps inside it.
    std::uint64_t limit_ms = 0;
    std::string user_profile_dir;
    std::function<bool(std::string_view name)> checkpoint;
    std::function<LocaleSnapshot()> locale_now;
    LocaleSnapshot locale_at_load;

    // How far a test got, for a stop that comes before its end: step `index`
    // of `total`, named by `label` (a-z, 0-9 and "-").
    void progress(std::uint64_t index, std::uint64_t total, std::string_view label) const {
        if (step) step(index, total, label);
    }

    bool quick() const { return preset == core::Preset::quick; }
    bool deep() const { return preset == core::Preset::deep; }

    // The context's skip list names the parameter, by id or else by title.
    bool skips_parameter(const adapters::vst3::ParameterInfo& parameter) const;
};

// What a run function returns; the runner adds status and message.
struct TestOutput {
    std::string measurements = "{}";
    std::string timings = "{}";
    std::vector<std::string> evidence;
};

// Reads the "conditions" text of a "run" command into the context's record
// (core::read_run_conditions) and puts each input file's absolute path in
// `inputs`. Fields the conditions do not set keep their defaults. `inputs_dir`
// is the absolute "inputs" folder of the sandbox. Returns the refusal message
// when the test must not run.
std::optional<std::string> read_conditions(std::string_view conditions, std::string_view inputs_dir,
                                           TestContext& context);

// A file name of the "inputs" folder that stays inside it (the one rule of
// core::is_valid_input_name, shared with the supervisor).
bool is_valid_input_name(std::string_view name);

}  // namespace quarnel::suite
