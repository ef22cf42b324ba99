#include <gtest/gtest.h>
#include <windows.h>

#include "core/platform/text.h"
#include "runner/editor_desk.h"

namespace qr = quarnel::runner;
using quarnel::adapters::vst3::EditorSize;

TEST(EditorDesk, WindowsCascadeResizeAndIgnoreClose) {
    qr::CallRecord record;
    qr::EditorDeskWin desk(record);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    auto w0 = desk.open_window("エディター \xFF", 0);
    auto w1 = desk.open_window("b", 1);
    auto w70 = desk.open_window("c", 70);
    ASSERT_TRUE(w0 && w1 && w70);
    struct Case {
        quarnel::suite::EditorWindow* w;
        int offset;
    };
    for (const Case& c : {Case{w0.get(), 40}, Case{w1.get(), 70}, Case{w70.get(), 1960}}) {
        RECT r;
        GetWindowRect(static_cast<HWND>(c.w->native_handle()), &r);
        EXPECT_EQ(r.left, work.left + c.offset);
        EXPECT_EQ(r.top, work.top + c.offset);
    }
    wchar_t title[64];
    GetWindowTextW(static_cast<HWND>(w0->native_handle()), title, 64);
    EXPECT_EQ(std::wstring(title), L"エディター \xFFFD");
    EXPECT_FALSE(IsWindowVisible(static_cast<HWND>(w0->native_handle())));
    EXPECT_FALSE(w0->request_resize({8193, 100}));
    EXPECT_FALSE(w0->request_resize({0, 100}));
    EXPECT_TRUE(w0->request_resize({300, 200}));
    EXPECT_EQ(w0->client_size().width, 300);
    EXPECT_EQ(w0->client_size().height, 200);
    w0->refuse_resizes();
    EXPECT_FALSE(w0->request_resize({320, 240}));
    EXPECT_TRUE(w0->resize({320, 240}));
    SendMessageW(static_cast<HWND>(w0->native_handle()), WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(static_cast<HWND>(w0->native_handle())));
    // Showing and raising never activate the window.
    w0->show();
    w0->bring_to_front();
    EXPECT_TRUE(IsWindowVisible(static_cast<HWND>(w0->native_handle())));
    EXPECT_NE(GetForegroundWindow(), static_cast<HWND>(w0->native_handle()));
    HWND h = static_cast<HWND>(w1->native_handle());
    w1.reset();
    EXPECT_FALSE(IsWindow(h));
}

TEST(EditorDesk, CaptureFallsBackToPrintWindow) {
    qr::CallRecord record;
    qr::EditorDeskWin desk(record);
    auto w = desk.open_window("capture", 0);
    ASSERT_TRUE(w);
    const std::string png = std::string(QUARNEL_TEST_TMP_DIR) + "\\ui.open-once.desk.png";
    auto hidden = w->capture(png);
    EXPECT_EQ(hidden.method, "print_window");
    EXPECT_EQ(hidden.note, "枠が見えていない（隠れている・最小化）");
    EXPECT_TRUE(hidden.ok) << hidden.error;
    w->show();
    auto shown = w->capture(png);
    EXPECT_EQ(shown.note, "監視役に撮ってもらう口がない");
    int asked = 0;
    desk.set_capture_callback([&](std::uint64_t, std::uint32_t, std::uint32_t, std::string_view file) {
        ++asked;
        EXPECT_EQ(file, "ui.open-once.desk.png");
        qr::RemoteCapture r;
        r.replied = true;
        r.ok = true;
        r.edge_bottom_rows = 3;
        return r;
    });
    auto remote = w->capture(png);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(remote.ok);
    EXPECT_EQ(remote.method, "graphics_capture_supervisor");
    EXPECT_EQ(remote.edge_bottom_rows, 3);
}

TEST(EditorDesk, MessageLoopsAndPartialPictures) {
    qr::CallRecord record;
    qr::EditorDeskWin desk(record);
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, nullptr);
    EXPECT_GE(desk.drain_messages(100), 2);
    KillTimer(nullptr, timer);
    const std::int64_t us = desk.message_response_us(1000);
    EXPECT_LT(us, 1000000);
    struct Case {
        std::int64_t bottom, right, width, height;
        bool partial;
    };
    for (const Case& c : {Case{16, 0, 100, 160, true}, Case{15, 0, 100, 100, false}, Case{0, 20, 300, 100, false},
                          Case{0, 30, 300, 100, true}})
        EXPECT_EQ(qr::is_partial_capture(c.bottom, c.right, c.width, c.height), c.partial);
}
