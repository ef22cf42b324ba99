#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "runner/call_record.h"

namespace qr = quarnel::runner;

TEST(CallRecord, CallsAndUnits) {
    qr::CallRecord r;
    auto s = qr::snapshot(r);
    EXPECT_TRUE(s.valid);
    EXPECT_FALSE(s.active);
    EXPECT_EQ(s.current_unit, 0u);
    EXPECT_STREQ(s.name, "");
    qr::begin_call(r, std::string(300, 'x'));
    s = qr::snapshot(r);
    EXPECT_TRUE(s.active);
    EXPECT_EQ(std::string(s.name).size(), 255u);
    qr::end_call(r);
    s = qr::snapshot(r);
    EXPECT_FALSE(s.active);
    qr::begin_unit(r);
    EXPECT_EQ(qr::snapshot(r).current_unit, 1u);
    qr::end_unit(r);
    EXPECT_EQ(qr::snapshot(r).current_unit, 0u);
    qr::begin_unit(r);
    EXPECT_EQ(qr::snapshot(r).current_unit, 2u);
    // A writer stuck in the middle of a change: no call, but still the unit.
    r.sequence.fetch_add(1);
    s = qr::snapshot(r);
    EXPECT_FALSE(s.valid);
    EXPECT_EQ(s.current_unit, 2u);
}

// A record has the thread that owns it, and says whether its call is the
// plug-in's own; a pump inside a call hands the record back to that call.
TEST(CallRecord, OwnersPlugInCallsAndPumpsInside) {
    qr::CallRecord mine;
    qr::CallRecord other;
    const std::uint32_t self = GetCurrentThreadId();
    qr::own_record(mine, self);
    EXPECT_EQ(qr::record_of_thread(self), &mine);
    EXPECT_EQ(qr::record_of_thread(0), nullptr);
    qr::own_record(other, self);  // a thread owns one record
    EXPECT_EQ(qr::record_of_thread(self), &other);
    qr::own_record(mine, self);
    EXPECT_EQ(qr::record_of_thread(self), &mine);

    qr::begin_plugin_call(mine, "IComponent::getState");
    EXPECT_TRUE(qr::snapshot(mine).plugin);
    const std::uint64_t started = qr::snapshot(mine).started_ms;
    MSG queue;
    PeekMessageW(&queue, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists
    ASSERT_TRUE(PostThreadMessageW(self, WM_USER, 0, 0));
    qr::pump_messages(mine);
    const qr::CallSnapshot after = qr::snapshot(mine);
    EXPECT_TRUE(after.active);
    EXPECT_TRUE(after.plugin);
    EXPECT_STREQ(after.name, "IComponent::getState");
    EXPECT_EQ(after.started_ms, started);
    qr::end_call(mine);
    qr::begin_call(mine, "ShowWindow");
    EXPECT_FALSE(qr::snapshot(mine).plugin);
    qr::end_call(mine);
    qr::pump_messages(mine);  // empty queue
    EXPECT_FALSE(qr::snapshot(mine).active);
}

TEST(MessagePump, DispatchesAtMost256) {
    qr::CallRecord r;
    qr::pump_messages(r);
    EXPECT_EQ(r.sequence.load(), 0u);  // empty queue: record untouched
    for (int i = 0; i < 300; ++i) PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0);
    qr::pump_messages(r, 3600000);  // a budget no PC spends on 256 empty messages
    MSG msg;
    int left = 0;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ++left;
    EXPECT_EQ(left, 44);
    EXPECT_STREQ(qr::snapshot(r).name, qr::kMessageLoopCall);
}

// The pump at a call's end: the first call pumps, a later one only once a
// millisecond has gone by since the last pump.
TEST(MessagePump, AtACallsEndAtMostOnceAMillisecond) {
    qr::CallRecord r;
    qr::CallEndPump pump;
    EXPECT_TRUE(pump.due(0, 10000));
    PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0);
    pump.after_call(r);
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) << "the first call's end pumps";
    // 10,000 ticks a second: ten a millisecond.
    qr::CallEndPump paced;
    paced.pumped_at(5000);
    struct Case {
        std::int64_t now;
        bool due;
    };
    for (const Case c : {Case{5000, false}, Case{5009, false}, Case{5010, true}, Case{9000, true}})
        EXPECT_EQ(paced.due(c.now, 10000), c.due) << c.now;
    // A message left by a burst of calls is dispatched by the first call
    // that ends a millisecond later.
    PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0);
    Sleep(5);
    pump.after_call(r);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
}

namespace {
LRESULT CALLBACK blocking_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_APP) Sleep(150);
    return DefWindowProcW(h, m, w, l);
}
}  // namespace

// A handler that blocks ends the pump after it: the rest stays queued for
// the next one, each message was a call of its own that returned, and the
// figures hold how long the thread took to answer it.
TEST(MessagePump, AHandlerThatBlocksEndsThePumpAndIsMeasured) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &blocking_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QuarnelBlockingPumpTest";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    qr::ui_thread_figures() = {};
    qr::CallRecord r;
    for (int i = 0; i < 3; ++i) PostMessageW(window, WM_APP, 0, 0);
    qr::pump_messages(r, 50);  // less than one handler's block, on any PC
    EXPECT_FALSE(qr::snapshot(r).active);
    const qr::UiThreadFigures figures = qr::ui_thread_figures();
    EXPECT_EQ(figures.dispatched, 1u);
    EXPECT_EQ(figures.slow.count, 1u);
    ASSERT_EQ(figures.slow.slowest.size(), 1u);
    EXPECT_EQ(figures.slow.slowest[0].name, "ウィンドウメッセージ 0x8000");
    EXPECT_GE(figures.slow.slowest[0].ms, 100u);
    MSG msg;
    int left = 0;
    while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) ++left;
    EXPECT_EQ(left, 2);
    DestroyWindow(window);
}
