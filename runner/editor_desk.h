#pragma once
// The editor windows the runner gives a plug-in's views, and the main
// thread's message loops the editor tests measure. No window operation here
// activates a window.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runner/call_record.h"
#include "suite/editor_window.h"
#include "suite/runner_test_context.h"

namespace quarnel::runner {

struct RemoteCapture {
    bool replied = false;
    bool ok = false;
    bool blank = false;
    std::string error;
    std::uint32_t edge_bottom_rows = 0;
    std::uint32_t edge_right_columns = 0;
};

using CaptureCallback =
    std::function<RemoteCapture(std::uint64_t window, std::uint32_t width, std::uint32_t height, std::string_view file)>;

class EditorDeskWin final : public suite::EditorDesk {
public:
    explicit EditorDeskWin(CallRecord& main_record) : main_record_(&main_record) {}
    ~EditorDeskWin() override { capture_callback_ = nullptr; }

    std::unique_ptr<suite::EditorWindow> open_window(std::string_view title, std::uint64_t index) override;
    void pump_for(std::uint32_t ms) override;
    std::int64_t drain_messages(std::uint32_t ms) override;
    suite::GuiObjectCounts gui_objects() override;
    std::int64_t message_response_us(std::uint32_t timeout_ms) override;
    std::uint64_t spin_cpu_us(std::uint32_t ms) override;
    std::optional<suite::GlRendererFacts> gl_renderer() override;
    std::optional<suite::OwnCpuReading> own_cpu() override;
    std::string window_error() override { return window_error_; }
    std::optional<suite::FrameFailureFacts> window_failure_facts() override { return window_facts_; }
    std::optional<std::uint64_t> bare_open_us() override;

    void set_capture_callback(CaptureCallback callback) { capture_callback_ = std::move(callback); }

private:
    CallRecord* main_record_;
    CaptureCallback capture_callback_;
    std::string window_error_;
    std::optional<suite::FrameFailureFacts> window_facts_;
    std::uint64_t frames_opened_ = 0;
    // Frames made and given to the plug-in in this process.
    std::uint64_t frames_made_ = 0;
    std::uint64_t live_frames_ = 0;
    // The runner's own figures once its first frame was made.
    std::optional<suite::GuiObjectCounts> gui_before_;
    std::optional<std::uint64_t> windows_before_;
};

using suite::is_partial_capture;
}  // namespace quarnel::runner
