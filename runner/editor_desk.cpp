#include "runner/editor_desk.h"

#include <windows.h>

#include <cstring>
#include <span>
#include <vector>

#include "core/platform/png.h"
#include "core/platform/text.h"
#include "core/protocol/requests.h"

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

class EditorWindowWin final : public suite::EditorWindow {
public:
    EditorWindowWin(HWND window, CallRecord& record, CaptureCallback& callback)
        : window_(window), main_record_(&record), capture_callback_(&callback) {}
    ~EditorWindowWin() override {
        if (bitmap_) DeleteObject(bitmap_);
        if (window_) {
            begin_call(*main_record_, kDestroyCall);
            DestroyWindow(window_);
            end_call(*main_record_);
        }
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

private:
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
        RECT screen = client;
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        SetLastError(0);
        if ((MapWindowPoints(window_, nullptr, reinterpret_cast<POINT*>(&screen), 2) != 0 || GetLastError() == 0) &&
            GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &mi)) {
            out.off_monitor = screen.left < mi.rcWork.left || screen.top < mi.rcWork.top ||
                              screen.right > mi.rcWork.right || screen.bottom > mi.rcWork.bottom;
        }
        if (!IsWindowVisible(window_) || IsIconic(window_)) {
            out.note = "枠が見えていない（隠れている・最小化）";
        } else if (*capture_callback_) {
            const RemoteCapture answer = (*capture_callback_)(reinterpret_cast<std::uint64_t>(window_), width, height,
                                                              core::file_name_of(path));
            // The supervisor answers ok only for a picture it took and stored
            // through Windows.Graphics.Capture; anything else it says why.
            if (answer.ok) {
                out.ok = true;
                out.method = "graphics_capture_supervisor";
                out.width = static_cast<std::int32_t>(width);
                out.height = static_cast<std::int32_t>(height);
                out.blank = answer.blank;
                out.edge_bottom_rows = static_cast<std::int32_t>(answer.edge_bottom_rows);
                out.edge_right_columns = static_cast<std::int32_t>(answer.edge_right_columns);
                return out;
            }
            out.note = answer.replied ? answer.error : "監視役から返事が来ない";
        } else {
            out.note = "監視役に撮ってもらう口がない";
        }
        out.method = "print_window";
        // The picture is taken, checked and encoded in the window's own
        // bitmap, kept for its next capture: a picture of a large editor is
        // megabytes, and fresh memory of that size costs more than the copy
        // itself on some systems (a blank picture is taken up to three times).
        std::span<std::uint8_t> pixels = capture_bitmap(width, height);
        bool taken = false;
        HDC window_dc = pixels.empty() ? nullptr : GetDC(window_);
        HDC memory_dc = window_dc ? CreateCompatibleDC(window_dc) : nullptr;
        if (memory_dc) {
            HGDIOBJ old = SelectObject(memory_dc, bitmap_);
            // Some systems (Wine among them) leave child windows out of
            // PrintWindow, and the plug-in's view is a child: the picture
            // would be the frame's empty background. The frame's own window
            // DC shows the children's drawing, so copy from there instead;
            // once PrintWindow was seen to leave children out, later
            // pictures go there first.
            const bool has_child = GetWindow(window_, GW_CHILD) != nullptr;
            const auto copy_from_window = [&] {
                if (!BitBlt(memory_dc, 0, 0, static_cast<int>(width), static_cast<int>(height), window_dc, 0, 0,
                            SRCCOPY))
                    return false;
                GdiFlush();
                return true;
            };
            if (has_child && g_print_window_leaves_children && copy_from_window() &&
                !core::protocol::is_blank_image(pixels, false)) {
                taken = true;
            } else {
                if (PrintWindow(window_, memory_dc, 3)) {
                    GdiFlush();
                    taken = true;
                }
                const bool printed_blank = taken && core::protocol::is_blank_image(pixels, false);
                if (has_child && (!taken || printed_blank) && copy_from_window()) {
                    if (printed_blank && !core::protocol::is_blank_image(pixels, false))
                        g_print_window_leaves_children = true;
                    taken = true;
                }
            }
            SelectObject(memory_dc, old);
            DeleteDC(memory_dc);
        }
        if (window_dc) ReleaseDC(window_, window_dc);
        if (!taken) {
            out.error = "ウィンドウを撮れない（PrintWindow が失敗した）";
            return out;
        }
        out.blank = core::protocol::is_blank_image(pixels, false);
        for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
        const auto edges = core::protocol::count_uniform_edges(pixels, width, height);
        out.edge_bottom_rows = static_cast<std::int32_t>(edges.bottom_rows);
        out.edge_right_columns = static_cast<std::int32_t>(edges.right_columns);
        std::string written;
        if (!platform::write_png(path, width, height, pixels, written)) {
            out.error = written;
            return out;
        }
        WIN32_FILE_ATTRIBUTE_DATA data;
        const std::wstring wide = platform::to_wide(path);
        if (GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data) &&
            ((std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow) > 16777216ull) {
            DeleteFileW(wide.c_str());
            out.error = "画像が大きすぎる（16 MB を超えた）";
            return out;
        }
        out.ok = true;
        out.width = static_cast<std::int32_t>(width);
        out.height = static_cast<std::int32_t>(height);
    } catch (const std::exception&) {
        out.ok = false;
        out.error = "画像を作る途中で、メモリが足りなくなった";
    }
    return out;
}

}  // namespace


std::unique_ptr<suite::EditorWindow> EditorDeskWin::open_window(std::string_view title, std::uint64_t index) {
    if (!register_class()) return nullptr;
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
    if (!window) return nullptr;
    return std::make_unique<EditorWindowWin>(window, *main_record_, capture_callback_);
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
