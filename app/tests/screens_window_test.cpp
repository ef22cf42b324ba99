// The screens in the real window under Xvfb: each main screen is drawn with
// the test fonts, is not blank where its title is, and is driven through the
// window with SendInput clicks and keys at the recorded rectangles.
#include <gtest/gtest.h>

#include <windows.h>

#include "app/tests/screen_fixtures.h"
#include "app/tests/window_walk.h"
#include "ui/model.h"

using namespace quarnel;
using namespace quarnel::app;
using namespace quarnel::app::test;

TEST(Screens, EveryMainScreenIsDrawnAndDrivenThroughTheWindow) {
    Walk w;
    ui::Model* m = nullptr;
    w.then([&] { m = &w.model(); });
    w.check("home", "drop");
    // The typed-path field takes the keyboard when it opens: what is typed
    // next goes into it, and Enter takes it in.
    w.click("パスを貼り付ける");
    w.until("the typed-path field did not open", [&] { return m->paste_open && w.rect("##paste") != nullptr; });
    w.wait(3);
    w.then([&] { type_text(w.window(), L"C:\\Plugins\\Typed.vst3"); });
    w.until("the typed text did not reach the field", [&] { return m->paste_path == "C:\\Plugins\\Typed.vst3"; },
            20000);
    w.then([&] { press_key(w.window(), VK_RETURN); });
    w.until("Enter did not take the typed path in", [&] { return w.sent("open_path"); }, 20000);
    w.then([&] {
        m->paste_open = false;
        m->paste_path.clear();
    });
    w.click_until("ヘルプ", "the help entry did not open help", [&] { return m->screen == ui::ModelScreen::help; });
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
    EXPECT_TRUE(w.failures.empty()) << w.failure_text();
    EXPECT_EQ(w.host->first_error(), "");
}
