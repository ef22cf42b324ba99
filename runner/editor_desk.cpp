#include "runner/editor_desk.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "core/platform/text.h"
#include "runner/editor_frame.h"
#include "runner/gpu_drawing.h"
#include "runner/own_cpu.h"
#include "runner/test_switches.h"

namespace quarnel::runner {
namespace {

constexpr UINT kResponseMessage = WM_APP + 0x141;

constexpr const char* kResponseLoopCall = "メッセージループ（応答の時間を測る。プラグインのタイマーやウィンドウの処理）";
constexpr const char* kBareOpenCall = "素のウィンドウを開いて閉じる（Quarnel の枠と子ウィンドウだけ。この PC の速さを測る）";
constexpr wchar_t kBareChildClass[] = L"QuarnelBareChild";

// A switch for the tests of what follows when the runner's own frame cannot
// be made: QUARNEL_TEST_FRAME_FAILS=n makes the n-th frame this runner opens,
// and every later one, fail as CreateWindowExW can on a starved desktop.
// Read once; unset, empty or not a number above 0 switches nothing.
constexpr const char* kFrameFailsReason = "テスト用の切り替え（QUARNEL_TEST_FRAME_FAILS）で、わざと作らなかった";

std::uint64_t frame_fails_from() {
    static const std::uint64_t from = number_switch(L"QUARNEL_TEST_FRAME_FAILS");
    return from;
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
    if (!register_frame_class()) {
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
    HWND window = CreateWindowExW(kFrameExStyle, kFrameClassName, wide.c_str(), kFrameStyle, work.left + offset, work.top + offset,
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
    if (!register_frame_class() || !register_bare_child_class()) return std::nullopt;
    RECT work{0, 0, 0, 0};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) work = RECT{0, 0, 0, 0};
    std::optional<std::uint64_t> took;
    begin_call(*main_record_, kBareOpenCall);
    // What every editor's opening has in it, and nothing of a plug-in's: a
    // frame, a child window in it, the frame sized to the child, shown and
    // painted.
    const std::uint64_t start = steady_ns();
    HWND frame = CreateWindowExW(kFrameExStyle, kFrameClassName, L"Quarnel（素のウィンドウ）", kFrameStyle, work.left + 40,
                                 work.top + 40, 640, 480, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (frame != nullptr) {
        HWND child = CreateWindowExW(0, kBareChildClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, frame, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
        RECT r{0, 0, 400, 300};
        if (child != nullptr && AdjustWindowRectEx(&r, kFrameStyle, FALSE, kFrameExStyle)) {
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
        for (int i = 0; i < 256 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
            if (msg.message != WM_QUIT) dispatch_message(*main_record_, msg);
            if (GetTickCount64() >= deadline) break;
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
        for (int i = 0; i < 256 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
            if (msg.message == WM_QUIT) continue;
            if (msg.message == WM_TIMER && msg.hwnd == nullptr) ++count;
            dispatch_message(*main_record_, msg);
            if (GetTickCount64() >= deadline) break;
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
