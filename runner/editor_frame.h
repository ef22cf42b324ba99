#pragma once
// The frame window the runner gives a plug-in's view: its window class, and
// the window as the editor tests work it. Every call of it on the main thread
// is in the call record under the name below, and none activates a window.
// How the frame is pictured is in editor_pictures.cpp.
#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runner/call_record.h"
#include "runner/editor_desk.h"

namespace quarnel::runner {

inline constexpr wchar_t kFrameClassName[] = L"QuarnelEditorFrame";
inline constexpr DWORD kFrameStyle = WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
inline constexpr DWORD kFrameExStyle = WS_EX_APPWINDOW;

// Registers the frame's window class once; false when it cannot be.
bool register_frame_class();

// Where a window's client area stands: whether it leaves its monitor's work
// area, and the part of its picture that lies on the monitor itself (all of
// it when the monitor cannot be read). Only that part of a picture is
// judged: what lies beyond it reads as a plain colour that the editor never
// drew.
struct ClientPlace {
    bool off_work_area = false;
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

class EditorWindowWin final : public suite::EditorWindow {
public:
    using EditorSize = adapters::vst3::EditorSize;

    // `live` is the desk's count of its frames alive, when this is one of
    // them.
    EditorWindowWin(HWND window, CallRecord& record, CaptureCallback& callback, std::uint64_t* live = nullptr)
        : window_(window), main_record_(&record), capture_callback_(&callback), live_(live) {}
    ~EditorWindowWin() override;
    bool request_resize(EditorSize size) override { return !resizes_refused_ && set_client_size(size); }
    void* native_handle() override { return window_; }
    bool resize(EditorSize size) override { return set_client_size(size); }
    EditorSize client_size() override;
    void show() override;
    void hide() override;
    suite::EditorCapture capture(std::string_view path) override;
    void refuse_resizes() override { resizes_refused_ = true; }
    std::uint32_t dpi() override { return GetDpiForWindow(window_); }
    void bring_to_front() override;
    void minimize() override;
    std::vector<std::string> gpu_signs() override;

private:
    bool set_client_size(EditorSize size);

    // The supervisor's picture of the window (Windows.Graphics.Capture):
    // true when it took and stored one, the capture then complete; false
    // with the reason in the capture's note.
    bool capture_by_supervisor(std::string_view path, std::uint32_t width, std::uint32_t height,
                               suite::EditorCapture& out);
    // The runner's own picture of the client area into the kept bitmap:
    // PrintWindow, or the frame's own DC where PrintWindow leaves the view out.
    bool take_own_picture(std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height);
    // What the runner's own picture shows of the editor: drawn, one colour
    // (blank), or nothing it can show (unseen, with the reason).
    void judge_own_picture(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                           const ClientPlace& place, std::string_view path, suite::EditorCapture& out);
    // A uniform picture of a view that shows GPU signs, where the runner's
    // own GL check says such drawing is not seen here: the reason, else empty.
    std::string gpu_unseen_reason(std::string_view path);
    // The runner's own GL check, once per process: a small frame of ours
    // whose child draws two colours with OpenGL, taken the same way as the
    // editor's picture (beside it, under a name of its own that is removed
    // again).
    void calibrate_gl_capture(std::string_view path);
    // The 32-bit top-down bitmap of the client size, made anew only when the
    // size changed; empty when it cannot be made.
    std::span<std::uint8_t> capture_bitmap(std::uint32_t width, std::uint32_t height);

    HWND window_;
    CallRecord* main_record_;
    CaptureCallback* capture_callback_;
    std::uint64_t* live_;
    bool resizes_refused_ = false;
    HBITMAP bitmap_ = nullptr;
    std::uint8_t* bitmap_bits_ = nullptr;
    std::uint32_t bitmap_width_ = 0, bitmap_height_ = 0;
};

}  // namespace quarnel::runner
