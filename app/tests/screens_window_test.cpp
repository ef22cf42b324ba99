// The screens in the real window under Xvfb: each main screen is drawn with
// the test fonts, is not blank where its title is, and is driven through the
// window with SendInput clicks and keys at the recorded rectangles.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>

#include "app/tests/gui_test_support.h"
#include "app/tests/screen_fixtures.h"
#include "ui/model.h"

using namespace quarnel;
using namespace quarnel::app;
using namespace quarnel::app::test;

namespace {

// A window host that runs one step after each frame until the steps end.
struct Walk {
    std::vector<ui::ItemRect> rects;
    std::vector<std::string> requests;
    std::unique_ptr<ImGuiHost> host;
    // A step returns false to be run again after the next frame.
    std::vector<std::function<bool()>> steps;
    std::size_t step = 0;
    std::vector<std::string> failures;

    Walk() {
        start_message_loop();
        ImGuiHost::Options o;
        o.item_rects = &rects;
        o.after_frame = [this] {
            if (step < steps.size() && steps[step]()) ++step;
            return step < steps.size();
        };
        host = std::make_unique<ImGuiHost>(std::move(o));
    }
    ui::Model& model() { return host->model(); }
    HWND window() { return host->native_window(); }
    void then(std::function<void()> f) {
        steps.push_back([f = std::move(f)] {
            f();
            return true;
        });
    }
    void wait(int frames) {
        for (int i = 0; i < frames; ++i) then([] {});
    }
    // Waits for input to arrive through the system, far longer than it takes.
    void until(const std::string& what, std::function<bool()> done) {
        auto tries = std::make_shared<int>(0);
        steps.push_back([this, what, done = std::move(done), tries] {
            if (done()) return true;
            Sleep(20);
            if (++*tries < 1500) return false;
            failures.push_back(what);
            return true;
        });
    }
    // The screen's ready rectangle is there and the shot is not blank under
    // its title; the shot is kept for a person to look at.
    void check(const std::string& name, const std::string& ready) {
        until(name + ": no " + ready, [this, ready] { return rect_of(rects, ready) != nullptr; });
        wait(4);  // cards fitted to their content settle within three frames
        then([this, name, ready] {
            const Shot shot = take_shot(*host);
            shot.save(test_tmp("screen-" + name + ".png"));
            const ui::ItemRect* title = rect_of(rects, "page-title");
            if (!title || !rect_of(rects, ready)) {
                failures.push_back(name + ": no " + ready);
                return;
            }
            if (!shot.varied(static_cast<int>(title->x), static_cast<int>(title->y), static_cast<int>(title->w),
                             static_cast<int>(title->h)))
                failures.push_back(name + ": blank title");
        });
    }
    void click(const std::string& id) {
        then([this, id] {
            if (const ui::ItemRect* r = rect_of(rects, id))
                send_click(window(), static_cast<int>(r->x + r->w / 2), static_cast<int>(r->y + r->h / 2));
            else
                failures.push_back("no " + id + " to click");
        });
    }
    bool sent(const std::string& type) const {
        for (const std::string& r : requests)
            if (r.find("\"type\":\"" + type + "\"") != std::string::npos) return true;
        return false;
    }
};

}  // namespace

TEST(Screens, EveryMainScreenIsDrawnAndDrivenThroughTheWindow) {
    Walk w;
    ui::Model* m = nullptr;
    w.then([&] { m = &w.model(); });
    w.check("home", "drop");
    w.click("ヘルプ");
    w.until("the help entry did not open help", [&] { return m->screen == ui::ModelScreen::help; });
    w.check("help", "tab:licenses");
    w.click("tab:licenses");
    w.until("the licences tab was not chosen", [&] { return m->help_tab == "licenses"; });
    w.then([&] {
        m->intake = missing_path_intake();
        m->go_to(ui::ModelScreen::plan);
    });
    w.check("plan-missing", "page-sub");
    w.click("テストを始める");
    w.wait(30);
    w.then([&] {
        if (w.sent("start_run")) w.failures.push_back("a blocked start was sent");
        m->intake.reset();
        m->run = running_run();
        m->screen = ui::ModelScreen::running;
    });
    w.check("running", "■ 止める");
    w.click("■ 止める");
    w.until("no stop dialog", [&] { return !m->dialogs.empty(); });
    w.check("stop-dialog", "dialog-title");
    w.then([&] { press_key(w.window(), VK_ESCAPE); });
    w.until("Escape left the stop dialog open", [&] { return m->dialogs.empty(); });
    w.then([&] {
        if (w.sent("cancel_run")) w.failures.push_back("Escape stopped the run");
        ui::RunView& run = *m->run;
        run.running = false;
        run.outcome = ui::FinishedRun{};
        run.outcome->counts = {{"pass", 3}};
        run.outcome->run_json = "C:\\data\\runs\\r\\run.json";
    });
    w.check("finished", "run-finished");
    w.then([&] {
        m->settings.loaded = true;
        m->settings.limits = json::Json::parse(R"({"job_memory_max_bytes":8589934592,"max_processes":16})");
        m->go_to(ui::ModelScreen::settings);
    });
    w.check("settings", "h2:上限（下げる方向だけ）");

    std::string error;
    ASSERT_TRUE(w.host->start(UiCallbacks{[&](const std::string& text, std::string&) {
                                              w.requests.push_back(text);
                                              return true;
                                          },
                                          [](const std::string&) {}, [] {}},
                              error))
        << error;
    w.host->run();
    std::string all;
    for (const auto& f : w.failures) all += f + "\n";
    EXPECT_TRUE(w.failures.empty()) << all;
    EXPECT_EQ(w.host->first_error(), "");
}
