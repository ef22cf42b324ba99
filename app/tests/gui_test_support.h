#pragma once
// Helpers of the GUI tests: a window host driven frame by frame, screenshots
// of its back buffer, and a message pump with a deadline.
#include <algorithm>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/imgui_host.h"
#include "app/message_loop.h"
#include "core/platform/environment.h"
#include "core/platform/runner_process.h"
#include "core/platform/png.h"
#include "ui/shell/view_context.h"

namespace quarnel::app::test {

struct Shot {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;

    // Whether the crop holds more than one colour.
    bool varied(int x, int y, int w, int h) const {
        if (rgba.empty()) return false;
        const std::uint8_t* first = pixel(x, y);
        for (int j = y; j < y + h && j < static_cast<int>(height); ++j)
            for (int i = x; i < x + w && i < static_cast<int>(width); ++i)
                if (std::memcmp(pixel(i, j), first, 3) != 0) return true;
        return false;
    }
    const std::uint8_t* pixel(int x, int y) const { return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
    std::vector<std::uint8_t> crop(int x, int y, int w, int h) const {
        std::vector<std::uint8_t> out;
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) {
                if (i < 0 || j < 0 || i >= static_cast<int>(width) || j >= static_cast<int>(height)) {
                    out.insert(out.end(), {0, 0, 0, 0});
                    continue;
                }
                const std::uint8_t* p = pixel(i, j);
                out.insert(out.end(), p, p + 4);
            }
        return out;
    }
    // Writes the shot with the project's PNG writer (for a person to look at).
    bool save(const std::string& path) const {
        std::vector<std::uint8_t> bgra = rgba;
        for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
        std::string error;
        return platform::write_png(path, width, height, bgra, error);
    }
};

inline Shot take_shot(ImGuiHost& host) {
    Shot s;
    s.rgba = host.read_back_buffer(s.width, s.height);
    return s;
}

// The rectangle recorded under the id in a frame's list, or null.
inline const ui::ItemRect* rect_of(const std::vector<ui::ItemRect>& rects, const std::string& id) {
    for (const auto& r : rects)
        if (r.id == id) return &r;
    return nullptr;
}

// The characters that a text drawn since the last call asked for and that
// no face of the font had: the atlas keeps them as "not found" in the lookup
// of each size it baked (the window drew the fallback glyph for them). The
// marks are taken, so the next call tells only what was drawn after this one;
// ImGui looks such a character up again when it is drawn again. Called on the
// UI thread after a frame, before ImGui drops the sizes a screen no longer
// uses.
inline std::set<char32_t> missing_glyphs() {
    std::set<char32_t> out;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (!atlas || !atlas->Builder) return out;
    constexpr ImU16 kNotFound = static_cast<ImU16>(-2);
    constexpr ImU16 kUnused = static_cast<ImU16>(-1);
    ImStableVector<ImFontBaked, 32>& pool = atlas->Builder->BakedPool;
    for (int i = 0; i < pool.Size; ++i) {
        ImFontBaked& baked = pool[i];
        if (baked.WantDestroy) continue;
        for (int c = 0; c < baked.IndexLookup.Size; ++c)
            if (baked.IndexLookup.Data[c] == kNotFound) {
                out.insert(static_cast<char32_t>(c));
                baked.IndexLookup.Data[c] = kUnused;
            }
    }
    return out;
}

inline std::string code_points_text(const std::set<char32_t>& points) {
    std::string out;
    for (char32_t c : points) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "U+%04X ", static_cast<unsigned>(c));
        out += hex;
    }
    return out;
}

// Pumps window messages of this thread until `done` holds or `timeout_ms`
// passed; true when it held.
inline bool pump_until(const std::function<bool()>& done, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

// Other tests' editor frames open at the work area's top left, on the same
// display: a window in the far corner stays clear of most of them, so that
// their paints and their frames over it do not reach it.
inline void place_in_far_corner(HWND window) {
    RECT work{}, frame{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(window, &frame);
    SetWindowPos(window, nullptr, std::max(work.left, work.right - (frame.right - frame.left)),
                 std::max(work.top, work.bottom - (frame.bottom - frame.top)), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Mouse input goes to the window under the pointer, and windows of tests
// running beside this one (a plug-in's editor frame, say) may open over the
// window under test at any moment: it is kept above them while it is driven.
inline void keep_above_others(HWND window) {
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetForegroundWindow(window);
}

// Brings the window to the front, moves the system cursor to a point of its
// client area and clicks there, through the system's input queue.
inline void send_click(HWND window, int x, int y) {
    keep_above_others(window);
    POINT p{x, y};
    ClientToScreen(window, &p);
    INPUT in[3] = {};
    in[0].type = INPUT_MOUSE;
    in[0].mi.dx = p.x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1);
    in[0].mi.dy = p.y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1);
    in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    in[1].type = INPUT_MOUSE;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[2].type = INPUT_MOUSE;
    in[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(3, in, sizeof(INPUT));
}

// Brings the window to the front and presses and releases one key through
// the system's input queue.
inline void press_key(HWND window, WORD key) {
    SetForegroundWindow(window);
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[1].ki.wVk = key;
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, in, sizeof(INPUT));
}

inline std::string test_tmp(const std::string& name) { return std::string(QUARNEL_TEST_TMP_DIR) + "\\" + name; }

// quarnel.exe of this build started as a child process; ended at once when
// it is still running as the helper goes.
struct ProgramChild {
    PROCESS_INFORMATION pi{};
    bool started = false;

    explicit ProgramChild(const std::vector<std::string>& arguments) {
        std::wstring command =
            platform::build_command_line(std::string(QUARNEL_TEST_BIN_DIR) + "\\quarnel.exe", arguments);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != 0;
    }
    ~ProgramChild() {
        if (!started) return;
        if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) {
            quarnel::platform::wait_until_started(pi.hProcess, 10000);
            TerminateProcess(pi.hProcess, 99);
        }
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    ProgramChild(const ProgramChild&) = delete;
    ProgramChild& operator=(const ProgramChild&) = delete;
    // The exit code, or 259 when it has not ended within the time.
    DWORD wait(DWORD ms) {
        WaitForSingleObject(pi.hProcess, ms);
        DWORD code = 259;
        GetExitCodeProcess(pi.hProcess, &code);
        return code;
    }
};

// A top-level window of the process with that class, or null.
inline HWND find_window(DWORD pid, const wchar_t* class_name) {
    struct Found {
        DWORD pid;
        std::wstring class_name;
        HWND window = nullptr;
    } f{pid, class_name};
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            auto* f = reinterpret_cast<Found*>(p);
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            wchar_t name[64] = {};
            GetClassNameW(w, name, 64);
            if (owner == f->pid && f->class_name == name) {
                f->window = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&f));
    return f.window;
}

}  // namespace quarnel::app::test
