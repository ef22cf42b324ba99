// Idle cost of the shown window: the process's CPU time over 10 s while the
// frame loop waits for something to draw, beside the same window drawing
// every pass of its loop for 10 s in the same run (target: at most 1/100).
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/imgui_host.h"
#include "app/message_loop.h"
#include "core/platform/text.h"

using namespace quarnel;

namespace {

constexpr int kSeconds = 10;

std::uint64_t process_cpu_100ns() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    auto v = [](const FILETIME& f) { return (static_cast<std::uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
    return v(kernel) + v(user);
}

struct Phase {
    double cpu_ms = 0;
    std::uint64_t frames = 0;
    bool ok = false;
};

Phase measure(const std::wstring& fonts, bool every_frame) {
    Phase out;
    app::ImGuiHost::Options o;
    o.fonts_folder = fonts;
    std::uint64_t start = 0;
    const auto end_at = std::chrono::steady_clock::now() + std::chrono::seconds(kSeconds + 1);
    if (every_frame) o.after_frame = [&] { return std::chrono::steady_clock::now() < end_at; };
    app::ImGuiHost host(std::move(o));
    app::UiCallbacks callbacks;
    callbacks.request = [](const std::string&, std::string&) { return true; };
    callbacks.drop = [](const std::string&) {};
    callbacks.close = [] {};
    std::string error;
    if (!host.start(callbacks, error)) {
        std::fprintf(stderr, "the window did not start: %s\n", error.c_str());
        return out;
    }
    // One second to settle (the first frames, the font atlas), then the
    // measured ten seconds.
    const DWORD ui_thread = GetCurrentThreadId();
    std::uint64_t frames_before = 0;
    std::thread timer([&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        app::post_to_ui_thread([&] {
            start = process_cpu_100ns();
            frames_before = host.frames_drawn();
        });
        std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
        if (!every_frame) PostThreadMessageW(ui_thread, WM_QUIT, 0, 0);
    });
    host.run();
    const std::uint64_t cpu = process_cpu_100ns();
    timer.join();
    out.cpu_ms = static_cast<double>(cpu - start) / 10000.0;
    out.frames = host.frames_drawn() - frames_before;
    out.ok = start != 0;
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_gui_idle <fonts folder>\n");
        return 2;
    }
    if (!app::start_message_loop()) return 2;
    const Phase drawing = measure(argv[1], true);
    const Phase idle = measure(argv[1], false);
    if (!drawing.ok || !idle.ok) return 1;
    std::printf("idle window:    %.1f ms CPU in %d s, %llu frames\n", idle.cpu_ms, kSeconds,
                static_cast<unsigned long long>(idle.frames));
    std::printf("drawing window: %.1f ms CPU in %d s, %llu frames (reference)\n", drawing.cpu_ms, kSeconds,
                static_cast<unsigned long long>(drawing.frames));
    const double ratio = drawing.cpu_ms > 0 ? idle.cpu_ms / drawing.cpu_ms : 0;
    std::printf("idle / drawing: %.4f (target at most 0.01): %s\n", ratio, ratio <= 0.01 ? "met" : "NOT met");
    return 0;
}
