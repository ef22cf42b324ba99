#include "core/platform/capture.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

namespace qp = quarnel::platform;

namespace {

constexpr std::uint64_t kCaptureLimitMs = 60000;

// A window with a red client area, pumped by its own thread as an editor
// window is pumped by the runner's main thread.
class RedWindow {
public:
    RedWindow() {
        thread_ = std::thread([this] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"QuarnelCaptureTest";
            wc.hbrBackground = CreateSolidBrush(RGB(255, 0, 0));
            RegisterClassW(&wc);
            RECT r{0, 0, 120, 80};
            AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
            HWND w = CreateWindowExW(0, wc.lpszClassName, L"capture", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                                     r.right - r.left, r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
            thread_id_.store(GetCurrentThreadId());
            window_.store(w);
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        });
        while (window_.load() == nullptr) Sleep(5);
    }
    ~RedWindow() {
        PostMessageW(window_.load(), WM_CLOSE, 0, 0);
        PostThreadMessageW(thread_id_.load(), WM_QUIT, 0, 0);
        thread_.join();
    }
    HWND get() const { return window_.load(); }

private:
    std::atomic<HWND> window_{nullptr};
    std::atomic<DWORD> thread_id_{0};
    std::thread thread_;
};

// Far longer than a capture takes, even on a busy machine; ends once done.
bool wait_done(const qp::CaptureTask& task) {
    const ULONGLONG until = GetTickCount64() + 120000;
    while (!task.done() && GetTickCount64() < until) Sleep(10);
    return task.done();
}

}  // namespace

TEST(Capture, RefusesMissingWindowsAtOnce) {
    std::string error;
    EXPECT_FALSE(qp::start_window_capture(nullptr, 10, 10, kCaptureLimitMs, error));
    EXPECT_EQ(error, "撮るウィンドウがない");
    HWND w = CreateWindowExW(0, L"STATIC", L"x", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    error.clear();
    EXPECT_FALSE(qp::start_window_capture(w, 0, 10, kCaptureLimitMs, error));
    EXPECT_EQ(error, "撮るウィンドウがない");
    DestroyWindow(w);
    error.clear();
    EXPECT_FALSE(qp::start_window_capture(w, 10, 10, kCaptureLimitMs, error));
    EXPECT_EQ(error, "撮るウィンドウがない");
}

TEST(Capture, ClientAreaPixelsInOrder) {
    qp::warm_up_capture();
    RedWindow window;
    Sleep(200);
    std::string error;
    auto first = qp::start_window_capture(window.get(), 120, 80, kCaptureLimitMs, error);
    ASSERT_TRUE(first) << error;
    auto second = qp::start_window_capture(window.get(), 60, 40, kCaptureLimitMs, error);
    ASSERT_TRUE(second) << error;
    auto too_big = qp::start_window_capture(window.get(), 500, 500, kCaptureLimitMs, error);
    ASSERT_TRUE(too_big) << error;
    ASSERT_TRUE(wait_done(*too_big));
    // Jobs run in order: the first two are finished once the third is.
    EXPECT_TRUE(first->done());
    EXPECT_TRUE(second->done());

    std::vector<std::uint8_t> pixels{1, 2, 3};
    std::string job_error;
    if (!first->take_result(pixels, job_error) && job_error == "D3D11 の装置を作れない")
        GTEST_SKIP() << "no Direct3D 11 device here";
    ASSERT_TRUE(job_error.empty()) << job_error;
    ASSERT_EQ(pixels.size(), 120u * 80u * 4u);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        ASSERT_EQ(pixels[i + 0], 0) << i;     // blue
        ASSERT_EQ(pixels[i + 1], 0) << i;     // green
        ASSERT_EQ(pixels[i + 2], 255) << i;   // red
    }
    ASSERT_TRUE(second->take_result(pixels, job_error)) << job_error;
    EXPECT_EQ(pixels.size(), 60u * 40u * 4u);

    std::vector<std::uint8_t> kept{9};
    EXPECT_FALSE(too_big->take_result(kept, job_error));
    EXPECT_EQ(job_error, "撮った画面が、枠の中より小さい");
    EXPECT_EQ(kept, std::vector<std::uint8_t>{9});

    // A task dropped before its job ends does not stop the worker.
    {
        auto dropped = qp::start_window_capture(window.get(), 10, 10, kCaptureLimitMs, error);
        ASSERT_TRUE(dropped);
    }
    auto after = qp::start_window_capture(window.get(), 10, 10, kCaptureLimitMs, error);
    ASSERT_TRUE(after);
    ASSERT_TRUE(wait_done(*after));
    EXPECT_TRUE(after->take_result(pixels, job_error)) << job_error;
}
