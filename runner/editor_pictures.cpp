// How the runner pictures an editor's frame: the supervisor's picture
// where it can take one, else the runner's own of the client area, judged
// for what it shows (drawn, one colour, or nothing it can show), and the
// runner's own check, once per process, of whether a GPU-drawn picture is
// seen at all.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "core/platform/png.h"
#include "core/platform/text.h"
#include "core/protocol/requests.h"
#include "runner/editor_frame.h"
#include "runner/gpu_drawing.h"

namespace quarnel::runner {
namespace {

constexpr const char* kCaptureCall = "エディターの枠の画像を撮る（監視役の Windows.Graphics.Capture か PrintWindow）";

// Set once PrintWindow gave a blank picture where the frame's own DC showed
// the child view's drawing.
bool g_print_window_leaves_children = false;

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

}  // namespace

std::span<std::uint8_t> EditorWindowWin::capture_bitmap(std::uint32_t width, std::uint32_t height) {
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
    HWND frame = CreateWindowExW(kFrameExStyle, kFrameClassName, L"Quarnel（画像の撮り方の確かめ）", kFrameStyle, work.left + 40,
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

}  // namespace quarnel::runner
