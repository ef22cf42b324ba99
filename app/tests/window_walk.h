#pragma once
// A walk through the real window: a list of steps, one run after each frame
// the host draws, that press the rectangles the screens record with input
// sent through the system, wait on the screen model with long deadlines and
// keep screenshots for a person to look at.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/tests/gui_test_support.h"
#include "ui/model.h"

namespace quarnel::app::test {

// A key pressed and let go with Ctrl held (Ctrl+A selects a field's text).
inline void press_ctrl_key(HWND window, WORD key) {
    SetForegroundWindow(window);
    INPUT in[4] = {};
    for (INPUT& i : in) i.type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[3].ki.wVk = VK_CONTROL;
    in[1].ki.wVk = in[2].ki.wVk = key;
    in[2].ki.dwFlags = in[3].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(4, in, sizeof(INPUT));
}

// Types the text as characters through the system's input queue.
inline void type_text(HWND window, const std::wstring& text) {
    SetForegroundWindow(window);
    std::vector<INPUT> in;
    for (wchar_t ch : text)
        for (DWORD up : {DWORD{0}, DWORD{KEYEVENTF_KEYUP}}) {
            INPUT i = {};
            i.type = INPUT_KEYBOARD;
            i.ki.wScan = ch;
            i.ki.dwFlags = KEYEVENTF_UNICODE | up;
            in.push_back(i);
        }
    SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

// Turns the mouse wheel over a point of the client area (positive: away
// from the user, which scrolls up).
inline void send_wheel(HWND window, int x, int y, int notches) {
    keep_above_others(window);
    POINT p{x, y};
    ClientToScreen(window, &p);
    INPUT in[2] = {};
    in[0].type = INPUT_MOUSE;
    in[0].mi.dx = p.x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1);
    in[0].mi.dy = p.y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1);
    in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    in[1].type = INPUT_MOUSE;
    in[1].mi.mouseData = static_cast<DWORD>(notches * WHEEL_DELTA);
    in[1].mi.dwFlags = MOUSEEVENTF_WHEEL;
    SendInput(2, in, sizeof(INPUT));
}

// Moves the system cursor over a point of the client area, without a click
// (a greyed button's hover).
inline void send_move(HWND window, int x, int y) {
    keep_above_others(window);
    POINT p{x, y};
    ClientToScreen(window, &p);
    INPUT in = {};
    in.type = INPUT_MOUSE;
    in.mi.dx = p.x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1);
    in.mi.dy = p.y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1);
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &in, sizeof(INPUT));
}

struct Walk {
    std::vector<ui::ItemRect> rects;
    std::vector<std::string> requests;
    // The host; `owned` holds it until a test hands it to App.
    std::unique_ptr<ImGuiHost> owned;
    ImGuiHost* host = nullptr;
    // A step returns false to be run again after the next frame.
    std::vector<std::function<bool()>> steps;
    std::size_t step = 0;
    std::vector<std::string> failures;
    // Sees every message from App before the screen model takes it.
    std::function<void(const std::string&)> on_message;

    Walk() {
        start_message_loop();
        ImGuiHost::Options o;
        o.item_rects = &rects;
        o.message_filter = [this](const std::string& text) {
            if (on_message) on_message(text);
            return text;
        };
        // The first failure ends the walk: what follows would only wait on
        // screens that cannot come.
        o.after_frame = [this] {
            if (step < steps.size() && steps[step]()) ++step;
            return step < steps.size() && failures.empty();
        };
        owned = std::make_unique<ImGuiHost>(std::move(o));
        host = owned.get();
    }
    ui::Model& model() { return host->model(); }
    HWND window() { return host->native_window(); }
    const ui::ItemRect* rect(const std::string& id) const { return rect_of(rects, id); }

    void then(std::function<void()> f) {
        steps.push_back([f = std::move(f)] {
            f();
            return true;
        });
    }
    void wait(int frames) {
        for (int i = 0; i < frames; ++i) then([] {});
    }
    // Waits until `done` holds, at most `timeout_ms` (far longer than the
    // work takes on a busy machine); a walk that times out records `what`
    // and goes on.
    void until(const std::string& what, std::function<bool()> done, int timeout_ms = 60000) {
        auto deadline = std::make_shared<std::chrono::steady_clock::time_point>();
        steps.push_back([this, what, done = std::move(done), deadline, timeout_ms] {
            const auto now = std::chrono::steady_clock::now();
            if (*deadline == std::chrono::steady_clock::time_point{}) {
                *deadline = now + std::chrono::milliseconds(timeout_ms);
                std::fprintf(stderr, "walk: until %s\n", what.c_str());
            }
            if (done()) return true;
            Sleep(20);
            if (now < *deadline) return false;
            failures.push_back(what);
            shot("failed");
            return true;
        });
    }
    // The screen's ready rectangle is there and the shot is not blank under
    // its title; the shot is kept for a person to look at.
    void check(const std::string& name, const std::string& ready, int timeout_ms = 60000) {
        until(name + ": no " + ready, [this, ready] { return rect(ready) != nullptr; }, timeout_ms);
        wait(6);  // cards fitted to their content settle within a few frames
        then([this, name, ready] {
            const Shot shot = take_shot(*host);
            shot.save(test_tmp("screen-" + name + ".png"));
            if (!rect(ready)) {
                failures.push_back(name + ": no " + ready);
                return;
            }
            // Scrolled past the title: the work area below the top bar.
            ui::ItemRect seen{"work area", 240, 80, static_cast<float>(shot.width) - 240,
                              static_cast<float>(shot.height) - 80};
            if (const ui::ItemRect* title = rect("page-title"); title && inside(shot, *title)) seen = *title;
            if (!shot.varied(static_cast<int>(seen.x), static_cast<int>(seen.y), static_cast<int>(seen.w),
                             static_cast<int>(seen.h)))
                failures.push_back(name + ": blank under " + seen.id);
            // A text of the screen with a character the test fonts lack
            // was drawn as the replacement glyph.
            if (const std::set<char32_t> missing = missing_glyphs(); !missing.empty())
                failures.push_back(name + ": no glyph for " + code_points_text(missing));
        });
    }
    static bool inside(const Shot& shot, const ui::ItemRect& r) {
        return r.x >= 0 && r.y >= 0 && r.w > 0 && r.h > 0 && r.x + r.w <= static_cast<float>(shot.width) &&
               r.y + r.h <= static_cast<float>(shot.height);
    }
    // Scrolls with the wheel until the rectangle lies wholly in the client
    // area, below the top bar, and has kept its place for a few frames (a
    // screen whose cards are still settling moves it).
    void reach(const std::string& id, int timeout_ms = 60000) {
        reach_later([id] { return id; }, timeout_ms);
    }
    // The same for an id known only when the step runs.
    void reach_later(std::function<std::string()> id_of, int timeout_ms = 60000) {
        struct Seen {
            std::chrono::steady_clock::time_point turned;
            float y = -1e9f;
            int still = 0;
        };
        auto seen = std::make_shared<Seen>();
        until("cannot scroll to an item", [this, id_of, seen] {
            const ui::ItemRect* r = rect(id_of());
            if (!r) return false;
            RECT client{};
            GetClientRect(window(), &client);
            const float top = 80, bottom = static_cast<float>(client.bottom) - 8;
            if (r->y >= top && r->y + r->h <= bottom) {
                seen->still = r->y == seen->y ? seen->still + 1 : 0;
                seen->y = r->y;
                return seen->still >= 5;
            }
            seen->still = 0;
            seen->y = r->y;
            // One turn, then frames for the scroll to show in the rects.
            const auto now = std::chrono::steady_clock::now();
            if (now - seen->turned < std::chrono::milliseconds(300)) return false;
            seen->turned = now;
            send_wheel(window(), client.right / 2 + 100, client.bottom / 2, r->y < top ? 1 : -1);
            return false;
        }, timeout_ms);
    }
    // The rectangles lie wholly in the client area, below the top bar, and
    // have kept their places for a few frames, without the walk scrolling:
    // the screen itself shows them. `what` is recorded when they never do.
    void in_view(const std::string& what, const std::vector<std::string>& ids, int timeout_ms = 60000) {
        auto still = std::make_shared<int>(0);
        auto last = std::make_shared<std::vector<float>>();
        until(what, [this, ids, still, last] {
            RECT client{};
            GetClientRect(window(), &client);
            const float top = 80, bottom = static_cast<float>(client.bottom) - 8;
            std::vector<float> places;
            for (const std::string& id : ids) {
                const ui::ItemRect* r = rect(id);
                if (!r || r->skipped || r->y < top || r->y + r->h > bottom) {
                    *still = 0;
                    return false;
                }
                places.push_back(r->y);
            }
            *still = places == *last ? *still + 1 : 0;
            *last = places;
            return *still >= 5;
        }, timeout_ms);
    }
    void click(const std::string& id) {
        then([this, id] { click_now(id); });
    }
    // Clicks and waits until `done` holds. A click can be lost on a busy
    // machine (the item moved a frame earlier, or the press and release came
    // before the window took the mouse): one that changed nothing within a
    // few seconds is sent again at the item's current place.
    void click_until(const std::string& id, const std::string& what, std::function<bool()> done,
                     int timeout_ms = 60000) {
        click(id);
        auto clicked = std::make_shared<std::chrono::steady_clock::time_point>();
        until(what, [this, id, done = std::move(done), clicked] {
            if (done()) return true;
            const auto now = std::chrono::steady_clock::now();
            if (*clicked == std::chrono::steady_clock::time_point{}) *clicked = now;
            if (now - *clicked > std::chrono::seconds(3) && rect(id)) {
                click_now(id);
                *clicked = now;
            }
            return false;
        }, timeout_ms);
    }
    // Rests the pointer on the rectangle's centre (sent again while the
    // screen moves it) until `done` holds.
    void hover_until(const std::string& id, const std::string& what, std::function<bool()> done,
                     int timeout_ms = 60000) {
        auto sent = std::make_shared<std::chrono::steady_clock::time_point>();
        until(what, [this, id, done = std::move(done), sent] {
            if (done()) return true;
            const auto now = std::chrono::steady_clock::now();
            if (now - *sent > std::chrono::seconds(2))
                if (const ui::ItemRect* r = rect(id)) {
                    send_move(window(), static_cast<int>(r->x + r->w / 2), static_cast<int>(r->y + r->h / 2));
                    *sent = now;
                }
            return false;
        }, timeout_ms);
    }
    void click_later(std::function<std::string()> id_of) {
        then([this, id_of] { click_now(id_of()); });
    }
    // Clicks the centre of the rectangle the last frame recorded.
    void click_now(const std::string& id) {
        if (const ui::ItemRect* r = rect(id))
            send_click(window(), static_cast<int>(r->x + r->w / 2), static_cast<int>(r->y + r->h / 2));
        else
            failures.push_back("no " + id + " to click");
    }
    // Keeps the back buffer's picture in the test's folder.
    void shot(const std::string& name) {
        take_shot(*host).save(test_tmp("screen-" + name + ".png"));
    }
    // Starts the host without App: every request is taken and kept in
    // `requests`; drops and the close button do nothing.
    bool start_recording(std::string& error) {
        return host->start(UiCallbacks{[this](const std::string& text, std::string&) {
                                           requests.push_back(text);
                                           return true;
                                       },
                                       [](const std::string&) {}, [] {}},
                           error);
    }
    bool sent(const std::string& type) const {
        for (const std::string& r : requests)
            if (r.find("\"type\":\"" + type + "\"") != std::string::npos) return true;
        return false;
    }
    std::string failure_text() const {
        std::string all;
        for (const auto& f : failures) all += f + "\n";
        return all;
    }
};

}  // namespace quarnel::app::test
