// The window host under Xvfb: window, device, fonts, the frame loop's
// drawing only while owed, input through the window, resize, minimise,
// DPI changes, drops, closing, occlusion and evidence textures.
#include <gtest/gtest.h>

#include <algorithm>

#include <windows.h>
#include <dxgi.h>
#include <shellapi.h>
#include <shlobj.h>
#include <windowsx.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/tests/gui_test_support.h"
#include "app/tests/screen_fixtures.h"
#include "app/tests/window_walk.h"
#include "app/window_size.h"
#include "core/platform/environment.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "ui/model.h"
#include "ui/shell/draw.h"

using namespace quarnel;
using namespace quarnel::app;
using namespace quarnel::app::test;

namespace {

struct Recorder {
    std::vector<std::string> requests;
    std::vector<std::string> drops;
    int closes = 0;
    std::string refuse;  // a reason to refuse every request with

    UiCallbacks callbacks() {
        UiCallbacks c;
        c.request = [this](const std::string& text, std::string& error) {
            requests.push_back(text);
            error = refuse;
            return refuse.empty();
        };
        c.drop = [this](const std::string& path) { drops.push_back(path); };
        c.close = [this] { ++closes; };
        return c;
    }
};

const ui::ItemRect* find_rect(const std::vector<ui::ItemRect>& rects, const std::string& id) {
    for (const auto& r : rects)
        if (r.id == id) return &r;
    return nullptr;
}

// The rectangles the last frame recorded, read on the UI thread between
// frames.
std::vector<ui::ItemRect> recorded_rects(const std::vector<ui::ItemRect>& rects) {
    std::promise<std::vector<ui::ItemRect>> copy;
    auto got = copy.get_future();
    post_to_ui_thread([&] { copy.set_value(rects); });
    return got.wait_for(std::chrono::seconds(60)) == std::future_status::ready ? got.get() : std::vector<ui::ItemRect>{};
}

// Whether the frame loop went to sleep: no frame for a second (longer than
// the hover delay), waited for up to two minutes.
bool loop_asleep(const ImGuiHost& host) {
    std::uint64_t last = host.frames_drawn();
    for (int i = 0; i < 120; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        const std::uint64_t now = host.frames_drawn();
        if (now == last) return true;
        last = now;
    }
    return false;
}

// A host that runs a script of steps, one per frame, and then ends.
struct ScriptedHost {
    std::vector<ui::ItemRect> rects;
    Recorder rec;
    std::unique_ptr<ImGuiHost> host;
    std::vector<std::function<void()>> steps;
    std::size_t frame = 0;

    explicit ScriptedHost(ImGuiHost::Options o = {}) {
        start_message_loop();
        o.item_rects = &rects;
        o.after_frame = [this] {
            if (frame < steps.size()) steps[frame]();
            return ++frame < steps.size();
        };
        host = std::make_unique<ImGuiHost>(std::move(o));
    }
    bool start() {
        std::string error;
        return host->start(rec.callbacks(), error);
    }
    HWND window() { return host->native_window(); }
};

HDROP make_drop(const std::vector<std::wstring>& files) {
    std::size_t chars = 1;
    for (const auto& f : files) chars += f.size() + 1;
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    auto* text = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(drop) + sizeof(DROPFILES));
    for (const auto& f : files) {
        std::memcpy(text, f.c_str(), (f.size() + 1) * sizeof(wchar_t));
        text += f.size() + 1;
    }
    *text = L'\0';
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

}  // namespace

TEST(Window, StartsDrawsAndSendsTheFirstRequests) {
    ScriptedHost s;
    Shot shot;
    s.steps = {[] {}, [] {}, [] {}, [&] { shot = take_shot(*s.host); }};
    ASSERT_TRUE(s.start());
    s.host->run();
    ASSERT_EQ(s.rec.requests.size(), 5u);
    EXPECT_EQ(s.rec.requests[0], R"({"type":"ready","id":1})");
    EXPECT_EQ(s.rec.requests[4], R"({"type":"setup_status","id":5})");
    shot.save(test_tmp("window-first.png"));
    // Not blank: the screen's name is drawn.
    const ui::ItemRect* name = find_rect(s.rects, "page-title");
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(shot.varied(static_cast<int>(name->x), static_cast<int>(name->y), static_cast<int>(name->w),
                            static_cast<int>(name->h)));
    EXPECT_EQ(s.host->first_error(), "");
    wchar_t title[64] = {};
    GetWindowTextW(s.window(), title, 64);
    EXPECT_EQ(std::wstring(title), L"Plugin Quarnel");
    wchar_t class_name[64] = {};
    GetClassNameW(s.window(), class_name, 64);
    EXPECT_EQ(std::wstring(class_name), L"PluginQuarnelImGuiWindow");
    RECT client{};
    GetClientRect(s.window(), &client);
    EXPECT_EQ(shot.width, static_cast<std::uint32_t>(client.right));
    EXPECT_EQ(shot.height, static_cast<std::uint32_t>(client.bottom));
    // No gamepad DLL: Wine's XInput polls from a thread of its own that could
    // still be running in the DLL when the back end frees it at close.
    for (const wchar_t* dll : {L"xinput1_4.dll", L"xinput1_3.dll", L"xinput9_1_0.dll"})
        EXPECT_EQ(GetModuleHandleW(dll), nullptr) << platform::to_utf8(dll);
}

// Japanese is drawn with the Japanese face: without the Japanese files the
// label's pixels differ, and two labels of one length differ from each other.
TEST(Window, JapaneseLabelsAreDrawnWithTheirOwnGlyphs) {
    auto label_crop = [](const std::wstring& fonts, std::vector<ui::ModelScreen> screens) {
        ImGuiHost::Options o;
        o.fonts_folder = fonts;
        ScriptedHost s(std::move(o));
        std::vector<std::vector<std::uint8_t>> crops;
        for (ui::ModelScreen screen : screens) {
            s.steps.push_back([&, screen] { s.host->model().screen = screen; });
            s.steps.push_back([] {});
            s.steps.push_back([&] {
                const Shot shot = take_shot(*s.host);
                const ui::ItemRect* r = find_rect(s.rects, "page-title");
                crops.push_back(r ? shot.crop(static_cast<int>(r->x), static_cast<int>(r->y), 64, 28)
                                  : std::vector<std::uint8_t>{});
            });
        }
        EXPECT_TRUE(s.start());
        s.host->run();
        return crops;
    };
    const std::string latin_only = test_tmp("fonts-latin-only");
    std::string error;
    platform::create_directories(latin_only, error);
    platform::copy_file(std::string(QUARNEL_TEST_FONTS_DIR) + "\\segoeui.ttf", latin_only + "\\segoeui.ttf", error);
    platform::copy_file(std::string(QUARNEL_TEST_FONTS_DIR) + "\\segoeuib.ttf", latin_only + "\\segoeuib.ttf", error);
    const auto full = label_crop(platform::to_wide(QUARNEL_TEST_FONTS_DIR),
                                 {ui::ModelScreen::home, ui::ModelScreen::history, ui::ModelScreen::settings});
    const auto latin = label_crop(platform::to_wide(latin_only), {ui::ModelScreen::home});
    ASSERT_EQ(full.size(), 3u);
    ASSERT_EQ(latin.size(), 1u);
    EXPECT_NE(full[0], latin[0]);  // "ホーム" with and without the Japanese face
    EXPECT_NE(full[1], full[2]);   // "履歴" and "設定"
}

// Counts what reaches the window from outside the test and owes frames: a
// paint (another program's window closed or moved over this one), an
// activation or focus change, a size change, the pointer, a key. Other tests'
// windows share the display, so a span measured for what the loop owes itself
// holds only when none of these arrived in it.
struct OutsideMessages {
    static inline std::atomic<int> seen{0};
    static inline std::atomic<LPARAM> test_pointer{-1};  // the test's own move
    HHOOK sent = nullptr, posted = nullptr;

    static bool owes_frames(UINT m, LPARAM l) {
        if (m >= WM_MOUSEMOVE && m <= WM_MOUSEHWHEEL) return !(m == WM_MOUSEMOVE && l == test_pointer.load());
        return m == WM_PAINT || m == WM_SIZE || m == WM_ACTIVATE || m == WM_SETFOCUS || m == WM_KILLFOCUS ||
               m == WM_SETCURSOR || m == WM_DPICHANGED || m == WM_DROPFILES || (m >= WM_KEYDOWN && m <= WM_UNICHAR);
    }
    static LRESULT CALLBACK on_sent(int code, WPARAM w, LPARAM l) {
        if (code >= 0) {
            const auto* c = reinterpret_cast<const CWPSTRUCT*>(l);
            if (owes_frames(c->message, c->lParam)) ++seen;
        }
        return CallNextHookEx(nullptr, code, w, l);
    }
    static LRESULT CALLBACK on_posted(int code, WPARAM w, LPARAM l) {
        if (code >= 0 && w == PM_REMOVE) {
            const auto* m = reinterpret_cast<const MSG*>(l);
            if (owes_frames(m->message, m->lParam)) ++seen;
        }
        return CallNextHookEx(nullptr, code, w, l);
    }
    // On the thread that runs the window's loop.
    OutsideMessages() {
        sent = SetWindowsHookExW(WH_CALLWNDPROC, on_sent, nullptr, GetCurrentThreadId());
        posted = SetWindowsHookExW(WH_GETMESSAGE, on_posted, nullptr, GetCurrentThreadId());
    }
    ~OutsideMessages() {
        if (sent) UnhookWindowsHookEx(sent);
        if (posted) UnhookWindowsHookEx(posted);
    }
};

TEST(Window, DrawsOnlyWhileFramesAreOwedAndStopsWhileMinimised) {
    start_message_loop();
    OutsideMessages outside;
    ASSERT_TRUE(outside.sent && outside.posted);
    ImGuiHost host({});
    Recorder rec;
    std::string error;
    ASSERT_TRUE(host.start(rec.callbacks(), error)) << error;
    const HWND window = host.native_window();
    place_in_far_corner(window);
    std::atomic<std::uint64_t> idle_before{0}, idle_after{0}, move_before{0}, after_move{0}, minimised_before{0},
        minimised_after{0}, restored{0};
    std::atomic<bool> quiet_idle{false}, quiet_move{false};
    // A busy machine draws the first frames and answers late: each step waits
    // for what it needs to see (long bounds) instead of fixed times.
    const auto settle = [&] {
        std::uint64_t last = host.frames_drawn();
        for (int i = 0; i < 60; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            const std::uint64_t now = host.frames_drawn();
            if (now == last) return;
            last = now;
        }
    };
    const auto wait_frames = [&](std::uint64_t from, std::uint64_t count) {
        for (int i = 0; i < 300 && host.frames_drawn() - from < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
    // Measures a span again while outside messages arrived in it; a loop that
    // kept owing itself paints would never give a quiet span and fails.
    const auto quiet_span = [&](const std::function<void()>& span) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline) {
            settle();
            OutsideMessages::seen = 0;
            span();
            if (OutsideMessages::seen == 0) return true;
        }
        return false;
    };
    const LPARAM pointer = MAKELPARAM(200, 200);
    OutsideMessages::test_pointer = pointer;
    std::thread driver([&] {
        wait_frames(0, 3);
        quiet_idle = quiet_span([&] {
            idle_before = host.frames_drawn();
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            idle_after = host.frames_drawn();
        });
        quiet_move = quiet_span([&] {
            move_before = host.frames_drawn();
            PostMessageW(window, WM_MOUSEMOVE, 0, pointer);
            wait_frames(move_before, 3);
            std::this_thread::sleep_for(std::chrono::milliseconds(2000));
            after_move = host.frames_drawn();
        });
        ShowWindow(window, SW_MINIMIZE);
        settle();
        minimised_before = host.frames_drawn();
        PostMessageW(window, WM_PAINT, 0, 0);
        PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        minimised_after = host.frames_drawn();
        ShowWindow(window, SW_RESTORE);
        wait_frames(minimised_after, 3);
        restored = host.frames_drawn();
        stop_message_loop();
    });
    host.run();
    driver.join();
    EXPECT_TRUE(quiet_idle) << "outside messages reached the window in every idle span for 120 s";
    EXPECT_TRUE(quiet_move) << "outside messages reached the window in every move span for 120 s";
    EXPECT_GE(idle_before.load(), 3u);
    EXPECT_EQ(idle_after.load(), idle_before.load());  // the idle loop sleeps
    // A move owes three frames, and three more once the mouse has rested for
    // the hover delay (a disabled button's reason shows then).
    EXPECT_GE(after_move - move_before, 3u);
    EXPECT_LE(after_move - move_before, 8u);
    // Minimised, neither a paint nor the pointer draws (what the test posts
    // itself; an outside paint there owes nothing either).
    EXPECT_EQ(minimised_after.load(), minimised_before.load());
    EXPECT_GE(restored - minimised_after, 3u);
}

// The loop sleeps only on a settled picture. A plan whose cards fit their
// content (the failed scan's red box and the rescan offer in the left
// column) is scrolled by the wheel alone, one notch at a time, in the
// smallest window; each time the loop has gone to sleep, one more frame
// (a paint) must change nothing that the frame recorded.
TEST(Window, TheFrameTheLoopSleepsOnIsTheSettledOne) {
    start_message_loop();
    std::vector<ui::ItemRect> rects;
    ImGuiHost::Options o;
    o.item_rects = &rects;
    ImGuiHost host(std::move(o));
    Recorder rec;
    std::string error;
    ASSERT_TRUE(host.start(rec.callbacks(), error)) << error;
    const HWND window = host.native_window();
    {
        RECT r{0, 0, 1280, 720};
        AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
        SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOMOVE);
    }
    // Away from where other tests' editor frames open: one over the resting
    // pointer takes the wheel's notches.
    place_in_far_corner(window);
    ui::Model& m = host.model();
    ui::IntakeView in;
    in.input = "C:\\Plugins\\Example.vst3";
    in.name = "Example.vst3";
    in.shape = "bundle";
    in.accepted = true;
    for (const char* id : {"LOAD-01", "LOAD-04", "LOAD-05", "LOAD-06", "LOAD-07", "LOAD-08", "LOAD-09", "LOAD-11", "LOAD-12"})
        in.results.push_back({id, "pass", "", "問題なし（パッケージの形・ファイルの中身を確かめた）", {}});
    m.intake = in;
    ui::ScanView scan;
    scan.status = "load_failed";
    scan.message = "閉じ込めの中で読み込めませんでした（AppContainer がない）";
    m.scan = scan;
    m.screen = ui::ModelScreen::plan;

    const auto recorded = [&] { return recorded_rects(rects); };
    const auto asleep = [&] { return loop_asleep(host); };
    const auto wheel = [&](int notches) {
        keep_above_others(window);
        INPUT in{};
        in.type = INPUT_MOUSE;
        in.mi.mouseData = static_cast<DWORD>(notches * WHEEL_DELTA);
        in.mi.dwFlags = MOUSEEVENTF_WHEEL;
        SendInput(1, &in, sizeof(INPUT));
    };
    const auto same = [](const std::vector<ui::ItemRect>& a, const std::vector<ui::ItemRect>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i].id != b[i].id || a[i].x != b[i].x || a[i].y != b[i].y || a[i].w != b[i].w || a[i].h != b[i].h)
                return false;
        return true;
    };
    std::vector<std::string> stale;
    bool slept = true, opened = false;
    int scrolled = 0;
    std::thread driver([&] {
        slept = asleep();
        // The pointer rests over the work area; then only the wheel turns.
        send_wheel(window, 760, 400, 0);
        slept = slept && asleep();
        // One more frame, forced by a paint, must find the layout as the
        // loop left it.
        const auto settled = [&](const std::string& after) {
            const std::vector<ui::ItemRect> seen = recorded();
            PostMessageW(window, WM_PAINT, 0, 0);
            slept = slept && asleep();
            if (!same(seen, recorded())) stale.push_back(after);
            return seen;
        };
        for (int notch = 0; notch < 8 && slept; ++notch) {
            const std::vector<ui::ItemRect> before = recorded();
            wheel(-1);
            slept = asleep();
            if (!same(before, settled("notch " + std::to_string(notch + 1)))) ++scrolled;
        }
        // The containment section opened by a click: the cards around it
        // grow, and the scroll limit with them.
        int clicks = 0;
        for (int turn = 0; turn < 30 && slept; ++turn) {
            const std::vector<ui::ItemRect> now = recorded();
            const ui::ItemRect* node = rect_of(now, "詳しい設定（閉じ込め）");
            if (node && node->y > 80 && node->y + node->h < 700) {
                // A click that another test's window took on a shared display
                // never reached ours: it is sent again, as the walk does, while
                // the section is still closed; where the section has moved
                // meanwhile it is found again first.
                const ui::ItemRect at = *node;
                while (clicks < 8 && slept && !opened) {
                    ++clicks;
                    send_click(window, static_cast<int>(at.x + 20), static_cast<int>(at.y + at.h / 2));
                    slept = asleep();
                    // Beside the failed scan's offer the section points to it
                    // instead of asking for a consent of its own.
                    const std::vector<ui::ItemRect> after = recorded();
                    opened = rect_of(after, "この回だけ、AppContainer の外で動かす##uncontained") != nullptr ||
                             std::any_of(after.begin(), after.end(), [](const ui::ItemRect& r) {
                                 return r.id.rfind("text:スキャンが閉じ込めの中で読み込めなかったので", 0) == 0;
                             });
                    const ui::ItemRect* still = rect_of(after, "詳しい設定（閉じ込め）");
                    if (!still || still->y != at.y) break;
                }
                if (!opened && clicks < 8) continue;
                settled("the section opened");
                if (opened) {
                    wheel(-10);
                    slept = slept && asleep();
                    settled("the wheel after the section opened");
                }
                break;
            }
            wheel(node && node->y <= 80 ? 1 : -1);
            slept = slept && asleep();
        }
        stop_message_loop();
    });
    host.run();
    driver.join();
    ASSERT_TRUE(slept) << "the loop never went to sleep";
    EXPECT_GE(scrolled, 2) << "the wheel did not scroll the plan";
    EXPECT_TRUE(opened) << "the containment section did not open";
    EXPECT_TRUE(stale.empty()) << "a frame drawn later still changed the layout after: " << stale.front();
}

// A run outside the AppContainer is stopped: its running page, the stopping
// notice, then the run's end. Each frame the loop sleeps on shows its
// notices whole (every notice box holds its text, inside it), and one more
// frame changes nothing.
TEST(Window, AStoppedRunsNoticesAreDrawnWholeBeforeTheLoopSleeps) {
    start_message_loop();
    std::vector<ui::ItemRect> rects;
    // Every frame shown, as it is presented.
    std::vector<std::string> shown_faults;
    std::function<std::vector<std::string>(const std::vector<ui::ItemRect>&)> faults_of;
    ImGuiHost::Options o;
    o.item_rects = &rects;
    o.present = [&](unsigned, unsigned flags, long result) {
        if (!(flags & DXGI_PRESENT_TEST) && faults_of)
            for (const std::string& f : faults_of(rects)) shown_faults.push_back(f);
        return result;
    };
    ImGuiHost host(std::move(o));
    Recorder rec;
    std::string error;
    ASSERT_TRUE(host.start(rec.callbacks(), error)) << error;
    const HWND window = host.native_window();
    place_in_far_corner(window);
    ui::Model& m = host.model();
    m.run = running_run();
    m.run->contained = false;
    m.screen = ui::ModelScreen::running;

    const auto recorded = [&] { return recorded_rects(rects); };
    const auto asleep = [&] { return loop_asleep(host); };
    // What is wrong with the notices of a frame: a notice box without text,
    // or a text that leaves its box.
    const auto notice_faults = [](const std::vector<ui::ItemRect>& seen) {
        std::vector<std::string> faults;
        std::vector<std::vector<ui::ItemRect>> open;
        for (const ui::ItemRect& r : seen) {
            if (r.id == "box-open:notice") {
                open.emplace_back();
            } else if (r.id == "box:notice" && !open.empty()) {
                if (open.back().empty()) faults.push_back("an empty notice box at y " + std::to_string(r.y));
                for (const ui::ItemRect& t : open.back())
                    if (t.y < r.y - 1 || t.y + t.h > r.y + r.h + 1) faults.push_back(t.id + " leaves its notice box");
                open.pop_back();
            } else if (!open.empty() && r.id.starts_with("text:")) {
                open.back().push_back(r);
            }
        }
        return faults;
    };
    faults_of = notice_faults;
    struct Stage {
        std::string name;
        std::vector<ui::ItemRect> seen, again;
    };
    std::vector<Stage> stages;
    bool slept = true;
    std::thread driver([&] {
        const auto settle_on = [&](const std::string& name) {
            slept = slept && asleep();
            Stage stage{name, recorded(), {}};
            PostMessageW(window, WM_PAINT, 0, 0);
            slept = slept && asleep();
            stage.again = recorded();
            stages.push_back(std::move(stage));
        };
        settle_on("running");
        post_to_ui_thread([&] { host.deliver(R"({"type":"cancelling","payload":{}})"); });
        settle_on("stopping");
        post_to_ui_thread([&] {
            host.deliver(R"({"type":"run_finished","payload":{"run_id":"20261217-101010-000001","exit_code":2,
  "cancelled":true,"saved":true,"run_json":"C:\\data\\runs\\20261217-101010-000001\\run.json","duration_ms":5000,
  "contained":false,"consent":"window","counts":{"pass":1,"crashed":1,"cancelled":2},
  "sheets":[{"sheet_id":"LOAD-01","verdict":"pass","message":"問題なし"}]}})");
        });
        settle_on("finished");
        stop_message_loop();
    });
    host.run();
    driver.join();
    ASSERT_TRUE(slept) << "the loop never went to sleep";
    ASSERT_EQ(stages.size(), 3u);
    const char* const expected[] = {"text:この回は、AppContainer の外", "text:止めています。動いている実行役を",
                                    "text:途中で止めました。残りの"};
    for (std::size_t k = 0; k < stages.size(); ++k) {
        const Stage& stage = stages[k];
        SCOPED_TRACE(stage.name);
        std::string faults;
        for (const std::string& f : notice_faults(stage.seen)) faults += f + "\n";
        EXPECT_EQ(faults, "");
        EXPECT_TRUE(std::any_of(stage.seen.begin(), stage.seen.end(),
                                [&](const ui::ItemRect& r) { return r.id.starts_with(expected[k]); }))
            << "no " << expected[k];
        // (The elapsed time ticks on while the run runs: places, not words.)
        ASSERT_EQ(stage.seen.size(), stage.again.size()) << "one more frame changed the layout";
        for (std::size_t i = 0; i < stage.seen.size(); ++i)
            EXPECT_TRUE(stage.seen[i].y == stage.again[i].y && stage.seen[i].h == stage.again[i].h)
                << "one more frame moved " << stage.seen[i].id;
    }
    std::string shown;
    for (const std::string& f : shown_faults) shown += f + "\n";
    EXPECT_EQ(shown, "") << "frames were shown with these faults";
}

// Input reaches ImGui through the window: SendInput moves the cursor the
// back end also reads, and a quick click's two transitions are both taken.
TEST(Window, InputResizeDpiDropAndClose) {
    ScriptedHost s;
    ImVec2 seen_pos;
    int clicks = 0;
    float scale_a = 0, scale_b = 0, spacing_b = 0;
    RECT suggested{10, 10, 10 + 2800, 10 + 1700};
    std::uint32_t width_after_resize = 0;
    std::chrono::steady_clock::time_point clicked_by{};
    int waits = 0;
    s.steps = {
        [&] {
            send_click(s.window(), 300, 200);
            clicked_by = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        },
        // The click comes through the system's queue, late on a busy machine:
        // this step is repeated, frame by frame, until ImGui has taken it. A
        // click that another program's window took is sent again.
        [&] {
            if (ImGui::GetIO().MouseClickedLastCount[0] >= 1 || std::chrono::steady_clock::now() > clicked_by) return;
            if (++waits % 200 == 0) send_click(s.window(), 300, 200);
            Sleep(10);
            --s.frame;
        },
        [] { Sleep(200); }, [] {}, [] {}, [] {}, [] {},
        [&] {
            seen_pos = ImGui::GetIO().MousePos;
            clicks = ImGui::GetIO().MouseClickedLastCount[0];
            SetWindowPos(s.window(), nullptr, 0, 0, 1300, 800, SWP_NOZORDER | SWP_NOMOVE);
        },
        [] {},
        [&] {
            width_after_resize = take_shot(*s.host).width;
            SendMessageW(s.window(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
        },
        [] {},
        [&] {
            scale_a = s.host->ui_scale();
            SendMessageW(s.window(), WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
        },
        [] {},
        [&] {
            scale_b = s.host->ui_scale();
            spacing_b = ImGui::GetStyle().ItemSpacing.x;
            PostMessageW(s.window(), WM_DROPFILES,
                         reinterpret_cast<WPARAM>(make_drop({L"C:\\p\\プラグイン.vst3", L"C:\\b.vst3", L"C:\\c.vst3"})), 0);
            PostMessageW(s.window(), WM_CLOSE, 0, 0);
        },
        [] {}, [] {},
    };
    ASSERT_TRUE(s.start());
    s.host->run();
    EXPECT_NEAR(seen_pos.x, 300, 2);
    EXPECT_NEAR(seen_pos.y, 200, 2);
    EXPECT_GE(clicks, 1);
    EXPECT_EQ(ImGui::GetCurrentContext()->InputEventsQueue.Size, 0);
    RECT client{};
    GetClientRect(s.window(), &client);
    EXPECT_LT(width_after_resize, 1440u);
    EXPECT_FLOAT_EQ(scale_a, 1.5f);
    EXPECT_FLOAT_EQ(scale_b, 2.0f);
    EXPECT_FLOAT_EQ(spacing_b, 16.0f);
    EXPECT_FLOAT_EQ(ImGui::GetStyle().FontScaleDpi, 2.0f);
    RECT window{};
    GetWindowRect(s.window(), &window);
    // The suggested rectangle, but never below the minimum of a 1280 x 720
    // client area at the new scale (this screen is narrower than both).
    EXPECT_GE(window.right - window.left, 2560);
    EXPECT_EQ(s.rec.drops, std::vector<std::string>{"C:\\p\\プラグイン.vst3"});
    EXPECT_EQ(s.rec.closes, 1);
    EXPECT_TRUE(IsWindow(s.window()));  // closing is App's decision
}

// However long a frame takes, a click's press and release may both reach
// the window before the next frame; each click that reaches it starts its
// action once. The window's own button ("ファイルを選ぶ…", which asks for
// the file dialog) is clicked with the messages the system posts, all of a
// case posted while one frame of 400 ms is being drawn: after a move onto
// the button; with no move since the pointer was last seen elsewhere (a
// window that opened over it and went); with the system's leave between
// the press and the release; and two clicks in one frame, which start it
// twice.
TEST(Window, EveryClickThatReachesTheWindowCountsOnceHoweverLongAFrameTakes) {
    start_message_loop();
    std::vector<ui::ItemRect> rects;
    std::atomic<bool> slow_next{false}, in_slow{false};
    std::atomic<int> asked{0};
    ImGuiHost::Options o;
    o.item_rects = &rects;
    o.draw = [&](ui::ViewContext& view) {
        ui::draw(view);
        if (slow_next.exchange(false)) {
            in_slow = true;
            Sleep(400);
            in_slow = false;
        }
    };
    ImGuiHost host(std::move(o));
    UiCallbacks callbacks;
    callbacks.request = [&](const std::string& text, std::string&) {
        if (text.find("\"type\":\"pick_file\"") != std::string::npos) ++asked;
        return true;
    };
    callbacks.drop = [](const std::string&) {};
    callbacks.close = [] {};
    std::string error;
    ASSERT_TRUE(host.start(callbacks, error)) << error;
    const HWND window = host.native_window();
    place_in_far_corner(window);
    // The pointer itself is far from the window: only the posted messages
    // say where it is.
    SetCursorPos(0, 0);

    struct Case {
        const char* what;
        bool move_first;
        bool leave_between;
        int clicks;
    };
    const Case cases[] = {
        {"a move onto the button, then the click", true, false, 1},
        {"the click with no move since the pointer was elsewhere", false, false, 1},
        {"the system's leave between the press and the release", true, true, 1},
        {"two clicks in one frame", true, false, 2},
    };
    struct Seen {
        std::string what;
        int expected = 0, started = -1;
        bool inside_one_frame = false;
    };
    std::vector<Seen> seen;
    std::thread driver([&] {
        const auto quiet = [&] {
            std::uint64_t last = host.frames_drawn();
            for (int i = 0; i < 600; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                const std::uint64_t now = host.frames_drawn();
                if (now == last && i >= 3) return;
                last = now;
            }
        };
        quiet();
        ui::ItemRect button{};
        for (const ui::ItemRect& r : recorded_rects(rects))
            if (r.id == "ファイルを選ぶ…") button = r;
        const LPARAM on = MAKELPARAM(static_cast<int>(button.x + button.w / 2), static_cast<int>(button.y + button.h / 2));
        const LPARAM off = MAKELPARAM(static_cast<int>(button.x + button.w / 2), static_cast<int>(button.y + button.h + 120));
        for (const Case& c : cases) {
            Seen s{c.what, c.clicks};
            // A busy machine may end the slow frame before every message of
            // the case is posted: such a try is made again.
            for (int attempt = 0; attempt < 10 && !s.inside_one_frame; ++attempt) {
                PostMessageW(window, WM_MOUSEMOVE, 0, off);
                quiet();
                const int before = asked.load();
                slow_next = true;
                PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(GET_X_LPARAM(off) + 1, GET_Y_LPARAM(off)));
                for (int i = 0; i < 3000 && !in_slow; ++i) Sleep(1);
                if (!in_slow) continue;
                if (c.move_first) PostMessageW(window, WM_MOUSEMOVE, 0, on);
                for (int k = 0; k < c.clicks; ++k) {
                    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, on);
                    if (c.leave_between) PostMessageW(window, WM_MOUSELEAVE, 0, 0);
                    PostMessageW(window, WM_LBUTTONUP, 0, on);
                }
                s.inside_one_frame = in_slow.load();
                // A busy machine may leave the loop unscheduled for a while:
                // the clicks are waited for (a lost one never comes), then
                // the loop's rest shows that none counted twice.
                for (int i = 0; i < 600 && asked.load() - before < c.clicks; ++i) Sleep(50);
                quiet();
                s.started = asked.load() - before;
            }
            seen.push_back(s);
        }
        stop_message_loop();
    });
    host.run();
    driver.join();
    ASSERT_EQ(seen.size(), std::size(cases));
    for (const Seen& s : seen) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(s.inside_one_frame) << "the messages never all arrived inside one frame";
        EXPECT_EQ(s.started, s.expected);
    }
}

// A screen's first frame is laid out with the scroll bar its own page
// needs, not the one of the page before: the settings (taller than the
// window) and the help (shorter) are shown in turn, and the first frame of
// each has the bar and the width of its page as later frames have them, so
// nothing is re-flowed once shown.
TEST(Window, AScreensFirstFrameHasTheScrollBarItsPageNeeds) {
    struct Layout {
        bool bar = false;
        float width = 0;
    };
    const auto work_layout = [] {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            const std::string_view name(w->Name);
            const std::size_t at = name.find("/##work_");
            if (at != std::string_view::npos && name.find('/', at + 1) == std::string_view::npos)
                return Layout{w->ScrollbarY, w->InnerRect.GetWidth()};
        }
        return Layout{};
    };
    ScriptedHost s;
    std::vector<std::pair<Layout, Layout>> seen;  // first frame, settled, for each page in turn
    const ui::ModelScreen pages[] = {ui::ModelScreen::settings, ui::ModelScreen::help, ui::ModelScreen::settings,
                                     ui::ModelScreen::help};
    for (ui::ModelScreen page : pages) {
        s.steps.push_back([&s, page] {
            s.host->model().settings.loaded = true;
            s.host->model().go_to(page);
        });
        s.steps.push_back([&] { seen.push_back({work_layout(), {}}); });
        for (int i = 0; i < 6; ++i) s.steps.push_back([] {});
        s.steps.push_back([&] { seen.back().second = work_layout(); });
    }
    ASSERT_TRUE(s.start());
    s.host->run();
    ASSERT_EQ(seen.size(), std::size(pages));
    // The check sees something only where the two pages need different bars.
    ASSERT_NE(seen[0].second.bar, seen[1].second.bar) << "the settings and the help need the same scroll bar here";
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].first.bar, seen[i].second.bar);
        EXPECT_FLOAT_EQ(seen[i].first.width, seen[i].second.width);
    }
}

// The window opens at the size it had when the program last ended, and
// maximised when it was; a file that names no usable size opens it at the
// default size.
TEST(Window, TheWindowSizeIsKeptBetweenStarts) {
    const std::string file = test_tmp("window-size.json");
    std::string error;
    platform::delete_file(file, error);
    auto client_of = [](HWND w) {
        RECT r{};
        GetClientRect(w, &r);
        return std::pair<long, long>(r.right, r.bottom);
    };
    auto start = [&](const std::function<void(ScriptedHost&)>& last_step) {
        ImGuiHost::Options o;
        o.window_size_file = file;
        auto s = std::make_unique<ScriptedHost>(std::move(o));
        ScriptedHost* host = s.get();
        s->steps = {[] {}, [] {}, [host, last_step] { last_step(*host); }, [] {}, [] {}};
        EXPECT_TRUE(s->start());
        return s;
    };
    // First start: no file yet; the user makes the window smaller.
    auto first = start([](ScriptedHost& s) {
        RECT r{0, 0, 1300, 760};
        AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
        SetWindowPos(s.window(), nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOMOVE);
    });
    first->host->run();
    EXPECT_EQ(client_of(first->window()), (std::pair<long, long>(1300, 760)));
    first.reset();
    EXPECT_EQ(read_window_size(file), (WindowSize{1300, 760, false}));

    // Second start: the kept size; then maximised.
    std::pair<long, long> opened;
    auto second = start([&opened, &client_of](ScriptedHost& s) {
        opened = client_of(s.window());
        ShowWindow(s.window(), SW_MAXIMIZE);
    });
    second->host->run();
    second.reset();
    EXPECT_EQ(opened, (std::pair<long, long>(1300, 760)));
    // The size it goes back to is kept beside the maximised state.
    EXPECT_EQ(read_window_size(file), (WindowSize{1300, 760, true}));
    bool zoomed = false;
    auto third = start([&zoomed](ScriptedHost& s) { zoomed = IsZoomed(s.window()); });
    third->host->run();
    third.reset();
    EXPECT_TRUE(zoomed);

    // What is no size of a window is not taken.
    for (const char* text : {"", "{}", R"({"schema":"quarnel.ui-window/1","width":640,"height":480})",
                             R"({"schema":"quarnel.ui-window/1","width":1300.5,"height":760})",
                             R"({"schema":"other","width":1300,"height":760})",
                             R"({"schema":"quarnel.ui-window/1","width":99999,"height":760})"})
        EXPECT_FALSE(parse_window_size(text)) << text;
    EXPECT_EQ(parse_window_size(window_size_text({1600, 1000, false})), (WindowSize{1600, 1000, false}));
}

TEST(Window, OccludedWindowPollsWithTestPresentsAndRefusalsBecomeNotices) {
    start_message_loop();
    std::atomic<int> tests{0}, normal{0};
    std::atomic<bool> occluded{true};
    ImGuiHost::Options o;
    o.present = [&](unsigned, unsigned flags, long) -> long {
        if (flags & DXGI_PRESENT_TEST) {
            ++tests;
            return occluded ? DXGI_STATUS_OCCLUDED : 0;
        }
        ++normal;
        return occluded ? DXGI_STATUS_OCCLUDED : 0;
    };
    ImGuiHost host(std::move(o));
    Recorder rec;
    rec.refuse = "知らない type";
    std::string error;
    ASSERT_TRUE(host.start(rec.callbacks(), error)) << error;
    std::atomic<std::uint64_t> while_occluded{0};
    // The driver waits for what it needs to see, never for a fixed time: a
    // busy machine may take seconds to draw the first frame.
    const auto wait_until = [](const auto& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    std::thread driver([&] {
        wait_until([&] { return host.frames_drawn() >= 1 && tests >= 5; });
        while_occluded = host.frames_drawn();
        occluded = false;
        PostMessageW(host.native_window(), WM_MOUSEMOVE, 0, 0);
        wait_until([&] { return host.frames_drawn() > while_occluded.load(); });
        stop_message_loop();
    });
    host.run();
    driver.join();
    EXPECT_EQ(while_occluded.load(), 1u);  // the first frame found the window occluded
    EXPECT_GE(tests.load(), 5);            // and the window was polled meanwhile, without drawing
    EXPECT_GT(host.frames_drawn(), while_occluded.load());
    ASSERT_TRUE(host.model().notice);
    EXPECT_EQ(host.model().notice->text, "頼みを断られました: 知らない type");
    EXPECT_EQ(host.model().notice->level, 2);
}

TEST(Window, EvidenceTexturesAreMadeOnceAndDroppedWithTheirRun) {
    ScriptedHost s;
    ui::Texture good, bad, again;
    std::size_t after_other_run = 99;
    // A 2 x 2 PNG made by the platform's writer, as evidence bytes.
    const std::string png_path = test_tmp("evidence-2x2.png");
    std::vector<std::uint8_t> pixels(16, 128);
    std::string error;
    platform::write_png(png_path, 2, 2, pixels, error);
    std::string png;
    {
        auto f = platform::open_read_only_file(png_path, error);
        png.resize(static_cast<std::size_t>(f->size()));
        f->read_at(0, {reinterpret_cast<std::uint8_t*>(png.data()), png.size()});
    }
    s.steps = {
        [&] {
            s.host->deliver(R"({"type":"run_view","payload":{"run_id":"r1","document":{}}})");
            s.host->model().images["r1|evidence/a.png"] = ui::EvidenceImage{false, png, {}};
            s.host->model().images["r1|evidence/b.png"] = ui::EvidenceImage{false, "not an image", {}};
            good = s.host->texture_for("r1|evidence/a.png");
            bad = s.host->texture_for("r1|evidence/b.png");
            s.host->model().images["r1|evidence/b.png"].error.clear();
            again = s.host->texture_for("r1|evidence/b.png");  // not decoded again
        },
        [&] {
            s.host->deliver(R"({"type":"run_view","payload":{"run_id":"r2","document":{}}})");
            after_other_run = s.host->cached_textures() + s.host->model().images.size();
        },
    };
    ASSERT_TRUE(s.start());
    s.host->run();
    EXPECT_EQ(good.width, 2);
    EXPECT_EQ(good.height, 2);
    EXPECT_EQ(bad.width, 0);
    EXPECT_EQ(again.width, 0);
    EXPECT_EQ(s.host->model().images.count("r1|evidence/b.png"), 0u);
    EXPECT_EQ(after_other_run, 0u);
}

TEST(Window, StartFailsWithoutAFontAndSaysWhy) {
    start_message_loop();
    const std::string empty = test_tmp("fonts-none");
    std::string error;
    platform::create_directories(empty, error);
    ImGuiHost::Options o;
    o.fonts_folder = platform::to_wide(empty);
    ImGuiHost host(std::move(o));
    Recorder rec;
    EXPECT_FALSE(host.start(rec.callbacks(), error));
    EXPECT_EQ(error, "画面に使う OS のフォント（Segoe UI・Yu Gothic UI・Meiryo UI）を読めない");
    EXPECT_TRUE(rec.requests.empty());
    EXPECT_FALSE(IsWindowVisible(host.native_window()));
}

// Under Wine a software device cannot follow a hardware one in the same
// process, so this test runs itself again in a process of its own.
TEST(Window, SoftwareRendererIsUsedAtOnce) {
    if (!platform::get_environment_variable("QUARNEL_GUI_ALONE")) {
        wchar_t self[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        SetEnvironmentVariableW(L"QUARNEL_GUI_ALONE", L"1");
        std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=Window.SoftwareRendererIsUsedAtOnce";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
        SetEnvironmentVariableW(L"QUARNEL_GUI_ALONE", nullptr);
        ASSERT_TRUE(started);
        WaitForSingleObject(pi.hProcess, 120000);
        DWORD code = 99;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        EXPECT_EQ(code, 0u);
        return;
    }
    ImGuiHost::Options o;
    o.software_render = true;
    ScriptedHost s(std::move(o));
    s.steps = {[] {}, [] {}};
    ASSERT_TRUE(s.start());
    s.host->run();
    EXPECT_TRUE(s.host->software_device());
    EXPECT_TRUE(s.host->model().software_render);
}
