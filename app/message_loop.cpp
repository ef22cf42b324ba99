#include "app/message_loop.h"

#include <windows.h>

#include <atomic>
#include <exception>

namespace quarnel::app {
namespace {

constexpr WPARAM kPostedJob = 0xC40CC40C;
constexpr wchar_t kMessageClassName[] = L"QuarnelUiThreadMessages";

std::atomic<HWND> g_window{nullptr};
std::exception_ptr g_kept;  // UI thread only

using Job = std::function<void()>;

LRESULT CALLBACK message_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_APP && wparam == kPostedJob) {
        Job* job = reinterpret_cast<Job*>(lparam);
        try {
            (*job)();
        } catch (...) {
            keep_current_exception();
        }
        delete job;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

bool start_message_loop() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = message_window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kMessageClassName;
    RegisterClassExW(&wc);  // a second registration fails harmlessly
    HWND window = CreateWindowExW(0, kMessageClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    if (!window) return false;
    g_window.store(window);
    return true;
}

void post_to_ui_thread(std::function<void()> job) {
    auto* heap = new Job(std::move(job));
    const HWND window = g_window.load();
    if (!window || !PostMessageA(window, WM_APP, kPostedJob, reinterpret_cast<LPARAM>(heap))) delete heap;
}

void stop_message_loop() {
    post_to_ui_thread([] { PostQuitMessage(0); });
}

void keep_current_exception() {
    if (!g_kept) g_kept = std::current_exception();
}

void rethrow_kept_exception() {
    if (!g_kept) return;
    std::exception_ptr e = g_kept;
    g_kept = nullptr;
    std::rethrow_exception(e);
}

}  // namespace quarnel::app
