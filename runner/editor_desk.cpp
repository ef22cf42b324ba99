#include "runner/editor_desk.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/png.h"
#include "core/platform/text.h"
#include "core/protocol/requests.h"
#include "runner/gpu_drawing.h"
#include "runner/own_cpu.h"

namespace quarnel::runner {
namespace {

using adapters::vst3::EditorSize;

constexpr wchar_t kClassName[] = L"QuarnelEditorFrame";
constexpr DWORD kStyle = WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kExStyle = WS_EX_APPWINDOW;
constexpr UINT kResponseMessage = WM_APP + 0x141;

constexpr const char* kDestroyCall = "エディターの枠を消す（DestroyWindow）";
constexpr const char* kShowCall = "エディターの枠を出す（ShowWindow・UpdateWindow。プラグインのウィンドウの処理が動く）";
constexpr const char* kHideCall = "エディターの枠を隠す（ShowWindow）";
constexpr const char* kMinimizeCall = "エディターの枠を最小化する（ShowWindow）";
constexpr const char* kFrontCall = "エディターの枠を前に出す（SetWindowPos）";
constexpr const char* kResizeCall = "エディターの枠の大きさを変える（SetWindowPos）";
constexpr const char* kCaptureCall = "エディターの枠の画像を撮る（監視役の Windows.Graphics.Capture か PrintWindow）";
constexpr const char* kResponseLoopCall = "メッセージループ（応答の時間を測る。プラグインのタイマーやウィンドウの処理）";
constexpr const char* kBareOpenCall = "素のウィンドウを開いて閉じる（Quarnel の枠と子ウィンドウだけ。この PC の速さを測る）";
constexpr wchar_t kBareChildClass[] = L"QuarnelBareChild";

// A switch for the tests of what follows when the runner's own frame cannot
// be made: QUARNEL_TEST_FRAME_FAILS=n makes the n-th frame this runner opens,
// and every later one, fail as CreateWindowExW can on a starved desktop.
// Read once; unset, empty or not a number above 0 switches nothing.
constexpr wchar_t kFrameFailsSwitch[] = L"QUARNEL_TEST_FRAME_FAILS";
constexpr const char* kFrameFailsReason = "テスト用の切り替え（QUARNEL_TEST_FRAME_FAILS）で、わざと作らなかった";

std::uint64_t frame_fails_from() {
    static const std::uint64_t from = [] {
        wchar_t buffer[32];
        const DWORD n = GetEnvironmentVariableW(kFrameFailsSwitch, buffer, 32);
        if (n == 0 || n >= 32) return std::uint64_t{0};
        std::uint64_t value = 0;
        for (DWORD i = 0; i < n; ++i) {
            if (buffer[i] < L'0' || buffer[i] > L'9' || value > 1000000) return std::uint64_t{0};
            value = value * 10 + static_cast<std::uint64_t>(buffer[i] - L'0');
        }
        return value;
    }();
    return from;
}

bool g_class_registered = false;
// Set once PrintWindow gave a blank picture where the frame's own DC showed
// the child view's drawing.
bool g_print_window_leaves_children = false;

LRESULT CALLBACK frame_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_CLOSE) return 0;
    if (message == WM_GETMINMAXINFO) {
        auto* info = reinterpret_cast<MINMAXINFO*>(l);
        info->ptMaxTrackSize.x = 8256;
        info->ptMaxTrackSize.y = 8256;
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

bool register_bare_child_class() {
    static bool registered = false;
    if (registered) return true;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kBareChildClass;
    if (RegisterClassExW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) registered = true;
    return registered;
}

bool register_class() {
    if (g_class_registered) return true;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = frame_procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kClassName;
    if (RegisterClassExW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) g_class_registered = true;
    return g_class_registered;
}

std::uint64_t steady_ns() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    const auto ticks = static_cast<std::uint64_t>(c.QuadPart), freq = static_cast<std::uint64_t>(f.QuadPart);
    return (ticks % freq) * 1000000000ull / freq + (ticks / freq) * 1000000000ull;
}

void wait_input(std::uint64_t deadline) {
    const std::uint64_t now = GetTickCount64();
    if (now >= deadline) return;
    const std::uint64_t left = deadline - now;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left < 15 ? left : 15), QS_ALLINPUT);
}

// What the runner's own GL check found: made once per process, the first
// time a GPU-drawn editor's picture came back uniform.
struct GlCalibration {
    bool done = false;
    bool gl = false;    // our own GL child could draw
    bool seen = false;  // and its picture, taken the way editors' are, showed it
    std::string error;
};
GlCalibration g_calibration;
bool g_calibrating = false;

// The pixels inside [x0, x1) × [y0, y1) are all of one colour (alpha included);
// an empty region counts as uniform.
bool region_uniform(std::span<const std::uint8_t> pixels, std::uint32_t width, std::int32_t x0, std::int32_t y0,
                    std::int32_t x1, std::int32_t y1) {
    if (x0 >= x1 || y0 >= y1) return true;
    std::uint32_t first;
    std::memcpy(&first, pixels.data() + (std::size_t(y0) * width + std::size_t(x0)) * 4, 4);
    for (std::int32_t y = y0; y < y1; ++y)
        for (std::int32_t x = x0; x < x1; ++x) {
            std::uint32_t v;
            std::memcpy(&v, pixels.data() + (std::size_t(y) * width + std::size_t(x)) * 4, 4);
            if (v != first) return false;
        }
    return true;
}

// Where a window's client area stands: whether it leaves its monitor's work
// area, and the part of its picture that lies on the monitor itself (all of
// it when the monitor cannot be read). Only that part of a picture is
// judged: what lies beyond it reads as a plain colour that the editor never
// drew.
struct ClientPlace {
    bool off_work_area = false;
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

ClientPlace client_place(HWND window, const RECT& client) {
    ClientPlace place{false, 0, 0, client.right, client.bottom};
    RECT screen = client;
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    SetLastError(0);
    if ((MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&screen), 2) != 0 || GetLastError() == 0) &&
        GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &mi)) {
        place.off_work_area = screen.left < mi.rcWork.left || screen.top < mi.rcWork.top ||
                              screen.right > mi.rcWork.right || screen.bottom > mi.rcWork.bottom;
        place.x0 = std::clamp<std::int32_t>(mi.rcMonitor.left - screen.left, 0, place.x1);
        place.y0 = std::clamp<std::int32_t>(mi.rcMonitor.top - screen.top, 0, place.y1);
        place.x1 = std::clamp<std::int32_t>(mi.rcMonitor.right - screen.left, place.x0, place.x1);
        place.y1 = std::clamp<std::int32_t>(mi.rcMonitor.bottom - screen.top, place.y0, place.y1);
    }
    return place;
}

// PrintWindow of the client area with its full content, into the memory DC.
bool print_window(HWND window, HDC memory_dc) {
    if (!PrintWindow(window, memory_dc, 3)) return false;
    GdiFlush();
    return true;
}

// A copy of the frame's own window DC, which shows its child windows'
// drawing, into the memory DC.
bool copy_window(HDC memory_dc, HDC window_dc, std::uint32_t width, std::uint32_t height) {
    if (!BitBlt(memory_dc, 0, 0, static_cast<int>(width), static_cast<int>(height), window_dc, 0, 0, SRCCOPY))
        return false;
    GdiFlush();
    return true;
}

// Writes the runner's own picture as an opaque PNG, its uniform edges
// counted; false with the error when it cannot be written or is too large to
// keep (the file is then removed).
bool write_picture(std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height, std::string_view path,
                   suite::EditorCapture& out) {
    for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    const auto edges = core::protocol::count_uniform_edges(pixels, width, height);
    out.edge_bottom_rows = static_cast<std::int32_t>(edges.bottom_rows);
    out.edge_right_columns = static_cast<std::int32_t>(edges.right_columns);
    std::string written;
    if (!platform::write_png(path, width, height, pixels, written)) {
        out.error = written;
        return false;
    }
    WIN32_FILE_ATTRIBUTE_DATA data;
    const std::wstring wide = platform::to_wide(path);
    if (GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data) &&
        ((std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow) > 16777216ull) {
        DeleteFileW(wide.c_str());
        out.error = "画像が大きすぎる（16 MB を超えた）";
        return false;
    }
    return true;
}

class EditorWindowWin final : public suite::EditorWindow {
public:
    EditorWindowWin(HWND window, CallRecord& record, CaptureCallback& callback, std::uint64_t* live = nullptr)
        : window_(window), main_record_(&record), capture_callback_(&callback), live_(live) {}
    ~EditorWindowWin() override {
        if (bitmap_) DeleteObject(bitmap_);
        if (window_) {
            begin_call(*main_record_, kDestroyCall);
            DestroyWindow(window_);
            end_call(*main_record_);
        }
        if (live_ != nullptr && *live_ > 0) --*live_;
    }
    bool request_resize(EditorSize size) override { return !resizes_refused_ && set_client_size(size); }
    void* native_handle() override { return window_; }
    bool resize(EditorSize size) override { return set_client_size(size); }
    EditorSize client_size() override {
        RECT r;
        if (!GetClientRect(window_, &r)) return EditorSize{};
        return EditorSize{r.right - r.left, r.bottom - r.top};
    }
    void show() override {
        begin_call(*main_record_, kShowCall);
        ShowWindow(window_, SW_SHOWNOACTIVATE);
        UpdateWindow(window_);
        end_call(*main_record_);
    }
    void hide() override {
        begin_call(*main_record_, kHideCall);
        ShowWindow(window_, SW_HIDE);
        end_call(*main_record_);
    }
    suite::EditorCapture capture(std::string_view path) override;
    void refuse_resizes() override { resizes_refused_ = true; }
    std::uint32_t dpi() override { return GetDpiForWindow(window_); }
    void bring_to_front() override {
        begin_call(*main_record_, kFrontCall);
        SetWindowPos(window_, HWND_TOP, 0, 0, 0, 0, 0x53);
        end_call(*main_record_);
    }
    void minimize() override {
        begin_call(*main_record_, kMinimizeCall);
        ShowWindow(window_, SW_SHOWMINNOACTIVE);
        end_call(*main_record_);
    }
    std::vector<std::string> gpu_signs() override { return collect_gpu_signs(window_); }

private:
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
    std::span<std::uint8_t> capture_bitmap(std::uint32_t width, std::uint32_t height) {
        if (bitmap_ == nullptr || bitmap_width_ != width || bitmap_height_ != height) {
            if (bitmap_) DeleteObject(bitmap_);
            bitmap_ = nullptr;
            bitmap_bits_ = nullptr;
            BITMAPINFO bi{};
            bi.bmiHeader.biSize = sizeof bi.bmiHeader;
            bi.bmiHeader.biWidth = static_cast<LONG>(width);
            bi.bmiHeader.biHeight = -static_cast<LONG>(height);
            bi.bmiHeader.biPlanes = 1;
            bi.bmiHeader.biBitCount = 32;
            bi.bmiHeader.biCompression = BI_RGB;
            void* bits = nullptr;
            bitmap_ = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
            if (bitmap_ == nullptr || bits == nullptr) {
                if (bitmap_) DeleteObject(bitmap_);
                bitmap_ = nullptr;
                return {};
            }
            bitmap_bits_ = static_cast<std::uint8_t*>(bits);
            bitmap_width_ = width;
            bitmap_height_ = height;
        }
        return {bitmap_bits_, std::size_t(width) * height * 4};
    }

    bool set_client_size(EditorSize size) {
        if (size.width < 1 || size.width > 8192 || size.height < 1 || size.height > 8192) return false;
        UINT dpi = GetDpiForWindow(window_);
        if (dpi == 0) dpi = 96;
        RECT r{0, 0, size.width, size.height};
        if (!AdjustWindowRectExForDpi(&r, kStyle, FALSE, kExStyle, dpi)) return false;
        begin_call(*main_record_, kResizeCall);
        const BOOL ok = SetWindowPos(window_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, 0x216);
        end_call(*main_record_);
        return ok != FALSE;
    }

    HWND window_;
    CallRecord* main_record_;
    CaptureCallback* capture_callback_;
    // The desk's count of its frames alive, when this is one of them.
    std::uint64_t* live_;
    bool resizes_refused_ = false;
    HBITMAP bitmap_ = nullptr;
    std::uint8_t* bitmap_bits_ = nullptr;
    std::uint32_t bitmap_width_ = 0, bitmap_height_ = 0;
};

suite::EditorCapture EditorWindowWin::capture(std::string_view path) {
    suite::EditorCapture out;
    begin_call(*main_record_, kCaptureCall);
    struct Leave {
        CallRecord* r;
        ~Leave() { end_call(*r); }
    } leave{main_record_};
    try {
        RECT client;
        if (!GetClientRect(window_, &client) || client.right <= 0 || client.bottom <= 0) {
            out.error = "枠の中の大きさが 0";
            return out;
        }
        const std::uint32_t width = static_cast<std::uint32_t>(client.right);
        const std::uint32_t height = static_cast<std::uint32_t>(client.bottom);
        const ClientPlace place = client_place(window_, client);
        out.off_monitor = place.off_work_area;
        if (!IsWindowVisible(window_) || IsIconic(window_))
            out.note = "枠が見えていない（隠れている・最小化）";
        else if (capture_by_supervisor(path, width, height, out))
            return out;
        out.method = "print_window";
        // The picture is taken, checked and encoded in the window's own
        // bitmap, kept for its next capture: a picture of a large editor is
        // megabytes, and fresh memory of that size costs more than the copy
        // itself on some systems (a blank picture is taken up to three times).
        std::span<std::uint8_t> pixels = capture_bitmap(width, height);
        if (!take_own_picture(pixels, width, height)) {
            out.error = "ウィンドウを撮れない（PrintWindow が失敗した）";
            return out;
        }
        judge_own_picture(pixels, width, height, place, path, out);
        if (!write_picture(pixels, width, height, path, out)) return out;
        out.ok = true;
        out.width = static_cast<std::int32_t>(width);
        out.height = static_cast<std::int32_t>(height);
    } catch (const std::exception&) {
        out.ok = false;
        out.error = "画像を作る途中で、メモリが足りなくなった";
    }
    return out;
}

bool EditorWindowWin::capture_by_supervisor(std::string_view path, std::uint32_t width, std::uint32_t height,
                                            suite::EditorCapture& out) {
    if (!*capture_callback_) {
        out.note = "監視役に撮ってもらう口がない";
        return false;
    }
    const RemoteCapture answer =
        (*capture_callback_)(reinterpret_cast<std::uint64_t>(window_), width, height, core::file_name_of(path));
    // The supervisor answers ok only for a picture it took and stored
    // through Windows.Graphics.Capture; anything else it says why.
    if (!answer.ok) {
        out.note = answer.replied ? answer.error : "監視役から返事が来ない";
        return false;
    }
    out.ok = true;
    out.method = "graphics_capture_supervisor";
    out.width = static_cast<std::int32_t>(width);
    out.height = static_cast<std::int32_t>(height);
    out.blank = answer.blank;
    out.edge_bottom_rows = static_cast<std::int32_t>(answer.edge_bottom_rows);
    out.edge_right_columns = static_cast<std::int32_t>(answer.edge_right_columns);
    if (out.blank) {
        out.unseen_reason = gpu_unseen_reason(path);
        out.unseen = !out.unseen_reason.empty();
        if (out.unseen) out.blank = false;
    }
    return true;
}

bool EditorWindowWin::take_own_picture(std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height) {
    bool taken = false;
    HDC window_dc = pixels.empty() ? nullptr : GetDC(window_);
    HDC memory_dc = window_dc ? CreateCompatibleDC(window_dc) : nullptr;
    if (memory_dc) {
        HGDIOBJ old = SelectObject(memory_dc, bitmap_);
        // Some systems (Wine among them) leave child windows out of
        // PrintWindow, and the plug-in's view is a child: the picture would
        // be the frame's empty background. The frame's own window DC shows
        // the children's drawing, so copy from there instead; once
        // PrintWindow was seen to leave children out, later pictures go
        // there first.
        const bool has_child = GetWindow(window_, GW_CHILD) != nullptr;
        if (has_child && g_print_window_leaves_children && copy_window(memory_dc, window_dc, width, height) &&
            !core::protocol::is_blank_image(pixels, false)) {
            taken = true;
        } else {
            taken = print_window(window_, memory_dc);
            const bool printed_blank = taken && core::protocol::is_blank_image(pixels, false);
            if (has_child && (!taken || printed_blank) && copy_window(memory_dc, window_dc, width, height)) {
                if (printed_blank && !core::protocol::is_blank_image(pixels, false))
                    g_print_window_leaves_children = true;
                taken = true;
            }
        }
        SelectObject(memory_dc, old);
        DeleteDC(memory_dc);
    }
    if (window_dc) ReleaseDC(window_, window_dc);
    return taken;
}

void EditorWindowWin::judge_own_picture(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                        std::uint32_t height, const ClientPlace& place, std::string_view path,
                                        suite::EditorCapture& out) {
    const bool partly_off = place.x0 > 0 || place.y0 > 0 || place.x1 < static_cast<std::int32_t>(width) ||
                            place.y1 < static_cast<std::int32_t>(height);
    if (!region_uniform(pixels, width, place.x0, place.y0, place.x1, place.y1)) {
        out.blank = false;
    } else if (partly_off) {
        out.unseen = true;
        out.unseen_reason = place.x0 >= place.x1 || place.y0 >= place.y1
                                ? "枠が画面の外にあって、エディターが画面に出ていない"
                                : "枠の一部が画面の外にはみ出していて、画面の中の部分は一色だった（外の部分は撮れない）";
    } else {
        out.unseen_reason = gpu_unseen_reason(path);
        out.unseen = !out.unseen_reason.empty();
        out.blank = !out.unseen;
    }
}

std::string EditorWindowWin::gpu_unseen_reason(std::string_view path) {
    if (g_calibrating) return {};
    const std::vector<std::string> signs = collect_gpu_signs(window_);
    if (signs.empty()) return {};
    if (!g_calibration.done) calibrate_gl_capture(path);
    if (g_calibration.seen) return {};
    std::string text = "GPU の口で描くエディター（" + signs.front() + (signs.size() > 1 ? " ほか" : "") + "）で、";
    if (g_calibration.gl)
        text += "この PC の撮り方では、GPU で描いた画面が写らない（Quarnel が OpenGL で描いた試しの窓も、同じ撮り方で一色に写った）";
    else
        text += "GPU で描いた画面が写るかを確かめられなかった（" +
                (g_calibration.error.empty() ? std::string("確かめの画像を撮れない") : g_calibration.error) + "）";
    return text;
}

void EditorWindowWin::calibrate_gl_capture(std::string_view path) {
    g_calibration.done = true;
    g_calibrating = true;
    std::string check_path(path);
    if (check_path.ends_with(".png")) check_path.resize(check_path.size() - 4);
    check_path += ".gl-check.png";
    RECT work{0, 0, 0, 0};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) work = RECT{0, 0, 0, 0};
    HWND frame = CreateWindowExW(kExStyle, kClassName, L"Quarnel（画像の撮り方の確かめ）", kStyle, work.left + 40,
                                 work.top + 40, 200, 160, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (frame == nullptr) {
        g_calibration.error = "確かめの枠を作れない";
    } else {
        EditorWindowWin check(frame, *main_record_, *capture_callback_);
        check.resize(EditorSize{160, 120});
        {
            GlChild child(frame, 160, 120);
            if (!child.ok()) {
                g_calibration.error = child.error();
            } else {
                g_calibration.gl = true;
                ShowWindow(frame, SW_SHOWNOACTIVATE);
                UpdateWindow(frame);
                for (int i = 0; i < 3; ++i) {
                    child.draw(160, 120);
                    const std::uint64_t until = GetTickCount64() + 50;
                    MSG msg;
                    while (GetTickCount64() < until) {
                        while (PeekMessageW(&msg, frame, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
                        Sleep(5);
                    }
                }
                const suite::EditorCapture c = check.capture(check_path);
                g_calibration.seen = c.ok && !c.blank && !c.unseen;
                if (!c.ok) g_calibration.error = c.error;
            }
        }
        ShowWindow(frame, SW_HIDE);
    }
    DeleteFileW(platform::to_wide(check_path).c_str());
    g_calibrating = false;
}

}  // namespace

std::optional<suite::GlRendererFacts> EditorDeskWin::gl_renderer() { return gl_renderer_facts(); }

std::uint64_t EditorDeskWin::spin_cpu_us(std::uint32_t ms) {
    const std::uint64_t start = thread_cpu_us();
    const std::uint64_t wall_end = GetTickCount64() + std::uint64_t(ms) * 4;
    volatile std::uint64_t x = 0;
    std::uint64_t used = 0;
    while (GetTickCount64() < wall_end) {
        // Work in short bursts with a look at the queue between them, the way
        // an editor draws on the main thread; messages stay queued.
        const std::uint64_t burst_end = GetTickCount64() + 2;
        while (GetTickCount64() < burst_end)
            for (int i = 0; i < 2000; ++i) x = x + 1;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT);
        used = thread_cpu_us() - start;
        if (used >= std::uint64_t(ms) * 1000) break;
    }
    return used;
}

std::optional<suite::OwnCpuReading> EditorDeskWin::own_cpu() {
    // A live process has always used some CPU: 0 is the system not telling.
    const std::uint64_t cpu = own_process_cpu_us();
    if (cpu == 0) return std::nullopt;
    return suite::OwnCpuReading{cpu, GetTickCount64(), descendant_processes()};
}

// The runner's GDI and USER objects; absent where the system does not give
// them: a process that has made a window always holds some of both, so a 0
// is the call failing (as it does under Wine), whatever its error says.
std::optional<suite::GuiObjectCounts> own_gui_objects() {
    SetLastError(0);
    const DWORD gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    SetLastError(0);
    const DWORD user = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    if (gdi == 0 || user == 0) return std::nullopt;
    return suite::GuiObjectCounts{gdi, user};
}

BOOL CALLBACK count_own_window(HWND window, LPARAM counter) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId()) ++*reinterpret_cast<std::uint64_t*>(counter);
    return TRUE;
}

// The top-level windows of this process, hidden ones included.
std::optional<std::uint64_t> own_top_level_windows() {
    std::uint64_t count = 0;
    if (!EnumWindows(count_own_window, reinterpret_cast<LPARAM>(&count))) return std::nullopt;
    return count;
}

std::unique_ptr<suite::EditorWindow> EditorDeskWin::open_window(std::string_view title, std::uint64_t index) {
    window_error_.clear();
    window_facts_.reset();
    ++frames_opened_;
    // What is known of the runner itself when its frame is not made.
    const auto failed = [&](std::optional<std::uint32_t> error) {
        suite::FrameFailureFacts f;
        f.frames_before = frames_made_;
        f.frames_open = live_frames_;
        f.gui_before = gui_before_;
        f.gui_now = own_gui_objects();
        if (!f.gui_now || (frames_made_ > 0 && !f.gui_before))
            f.gui_absent = "GetGuiResources が数を返さない（0 を返した）";
        f.windows_before = windows_before_;
        f.windows_now = own_top_level_windows();
        f.error = error;
        window_facts_ = std::move(f);
        return nullptr;
    };
    if (frame_fails_from() != 0 && frames_opened_ >= frame_fails_from()) {
        window_error_ = kFrameFailsReason;
        return failed(std::nullopt);
    }
    if (!register_class()) {
        const DWORD error = GetLastError();
        window_error_ = "枠のウィンドウのクラスを登録できない（エラー " + std::to_string(error) + "）";
        return failed(error);
    }
    RECT work{0, 0, 0, 0};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) work = RECT{0, 0, 0, 0};
    const int offset = static_cast<int>((index < 64 ? index : 64) * 30 + 40);
    std::wstring wide;
    try {
        wide = platform::to_wide(title);
    } catch (...) {
        wide = L"Plugin Quarnel";
    }
    HWND window = CreateWindowExW(kExStyle, kClassName, wide.c_str(), kStyle, work.left + offset, work.top + offset,
                                  640, 480, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window) {
        const DWORD error = GetLastError();
        window_error_ = "CreateWindowExW がウィンドウを返さなかった（エラー " + std::to_string(error) + "）";
        return failed(error);
    }
    // The runner's own figures with its first frame made (the thread's
    // helper windows, made with a thread's first window, are in them): what
    // grows later beyond the frames still open is not the frames'.
    if (frames_made_++ == 0) {
        gui_before_ = own_gui_objects();
        windows_before_ = own_top_level_windows();
    }
    ++live_frames_;
    return std::make_unique<EditorWindowWin>(window, *main_record_, capture_callback_, &live_frames_);
}

std::optional<std::uint64_t> EditorDeskWin::bare_open_us() {
    if (!register_class() || !register_bare_child_class()) return std::nullopt;
    RECT work{0, 0, 0, 0};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) work = RECT{0, 0, 0, 0};
    std::optional<std::uint64_t> took;
    begin_call(*main_record_, kBareOpenCall);
    // What every editor's opening has in it, and nothing of a plug-in's: a
    // frame, a child window in it, the frame sized to the child, shown and
    // painted.
    const std::uint64_t start = steady_ns();
    HWND frame = CreateWindowExW(kExStyle, kClassName, L"Quarnel（素のウィンドウ）", kStyle, work.left + 40,
                                 work.top + 40, 640, 480, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (frame != nullptr) {
        HWND child = CreateWindowExW(0, kBareChildClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, frame, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
        RECT r{0, 0, 400, 300};
        if (child != nullptr && AdjustWindowRectEx(&r, kStyle, FALSE, kExStyle)) {
            SetWindowPos(frame, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            ShowWindow(frame, SW_SHOWNOACTIVATE);
            UpdateWindow(frame);
            took = (steady_ns() - start) / 1000;
        }
        ShowWindow(frame, SW_HIDE);
        DestroyWindow(frame);
    }
    end_call(*main_record_);
    return took;
}

void EditorDeskWin::pump_for(std::uint32_t ms) {
    // The time is checked between messages, so a plug-in whose messages take
    // long leaves the rest queued for the next wait instead of stretching
    // this one.
    const std::uint64_t deadline = GetTickCount64() + ms;
    for (;;) {
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            begin_call(*main_record_, kMessageLoopCall);
            for (int i = 0; i < 256 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
                if (msg.message != WM_QUIT) {
                    TranslateMessage(&msg);
                    DispatchMessageW(&msg);
                }
                if (GetTickCount64() >= deadline) break;
            }
            end_call(*main_record_);
        }
        if (GetTickCount64() >= deadline) return;
        wait_input(deadline);
    }
}

std::int64_t EditorDeskWin::drain_messages(std::uint32_t ms) {
    const std::uint64_t deadline = GetTickCount64() + ms;
    std::int64_t count = 0;
    for (;;) {
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            begin_call(*main_record_, kMessageLoopCall);
            for (int i = 0; i < 256 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
                if (msg.message == WM_QUIT) continue;
                if (msg.message == WM_TIMER && msg.hwnd == nullptr) ++count;
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            end_call(*main_record_);
        }
        if (GetTickCount64() >= deadline) return count;
        wait_input(deadline);
    }
}

suite::GuiObjectCounts EditorDeskWin::gui_objects() {
    suite::GuiObjectCounts c;
    c.gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    c.user = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    return c;
}

std::int64_t EditorDeskWin::message_response_us(std::uint32_t timeout_ms) {
    static std::uint64_t counter = 0;
    const std::uint64_t n = ++counter;
    const std::uint64_t start = steady_ns();
    if (!PostThreadMessageW(GetCurrentThreadId(), kResponseMessage, static_cast<WPARAM>(n), 0))
        return static_cast<std::int64_t>(timeout_ms) * 1000;
    const std::uint64_t deadline = GetTickCount64() + timeout_ms;
    while (GetTickCount64() < deadline) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.hwnd == nullptr && msg.message == kResponseMessage) {
                if (msg.wParam == n) return static_cast<std::int64_t>((steady_ns() - start) / 1000);
                continue;
            }
            if (msg.message == WM_QUIT) continue;
            begin_call(*main_record_, kResponseLoopCall);
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            end_call(*main_record_);
        }
        wait_input(deadline);
    }
    return static_cast<std::int64_t>(timeout_ms) * 1000;
}

}  // namespace quarnel::runner
