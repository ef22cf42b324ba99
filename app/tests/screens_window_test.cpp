// The screens in the real window under Xvfb: each main screen is drawn with
// the test fonts, is not blank where its title is, and is driven through the
// window with SendInput clicks and keys at the recorded rectangles.
#include <gtest/gtest.h>

#include <windows.h>

#include "app/tests/screen_fixtures.h"
#include "app/tests/window_walk.h"
#include "ui/flow/flow.h"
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
    ASSERT_TRUE(w.start_recording(error)) << error;
    w.host->run();
    EXPECT_TRUE(w.failures.empty()) << w.failure_text();
    EXPECT_EQ(w.host->first_error(), "");
}

// Going from page to page through the window: a run opened from the side
// bar's recent runs shows its headline at the top, not at the scroll the
// run shown before it left; the side bar marks the page the window shows;
// and the pipeline strip of the history follows the plug-in in hand.
TEST(Screens, ANewPageStartsAtItsTopAndTheSideBarMarksIt) {
    Walk w;
    ui::Model* m = nullptr;
    std::string runs;
    for (int i = 0; i < 40; ++i)
        runs += std::string(i ? "," : "") + R"({"id":"2025013112345)" + std::to_string(i % 10) + "-0000" +
                std::to_string(10 + i) + R"(","plugin":"QuarnelGain","vendor":"Quarnel","started_at":"2025-01-31T12:34:56",)" +
                R"("version":"1.0.)" + std::to_string(i) + R"(","preset":"quick","isolation":"contained","counts":{"fail":1}})";
    // A stored run of 60 tests and 60 sheet items: its page, which opens on
    // the sheet items, is taller than the window.
    auto tall_run = [](const std::string& id) {
        std::string tests, results;
        for (int i = 0; i < 60; ++i) {
            const std::string n = std::to_string(i);
            tests += std::string(i ? "," : "") + R"({"test":"load.speed-)" + n +
                     R"(","title":"読み込みの速さ","group":"G01","verdict":"pass","sheet_ids":["LOAD-)" + n + R"("]})";
            results += std::string(i ? "," : "") + R"({"sheet_id":"LOAD-)" + n +
                       R"(","verdict":"pass","message":"読み込みは速い","from":[{"source":"load.speed-)" + n + R"("}]})";
        }
        return R"({"type":"run_view","payload":{"run_id":")" + id + R"(","work_folder":true,"evidence_folder":false,"document":{)"
               R"("format":"quarnel.run/1","exit_code":0,"input":{"name":"QuarnelGain.vst3","shape":"bundle"},)"
               R"("plan":{"preset":"quick"},"run":{"started_at":"2025-01-31T12:34:56"},"tests":[)" +
               tests + R"(],"results":[)" + results + "]}}}";
    };
    w.then([&] {
        m = &w.model();
        m->recent = {{"R1", "QuarnelGain", "Quarnel", "1.0.0", "quick", "2025-01-31T12:34:56", 1, 0, 0}};
        m->intake = missing_path_intake();
        m->go_to(ui::ModelScreen::history);
        w.host->deliver(R"({"type":"history","payload":{"runs":[)" + runs + "]}}");
    });
    w.check("nav-history", "h2:runs");
    w.then([&] {
        // The strip shows the plug-in in hand (its refused input), not five
        // empty steps.
        if (!w.rect("text:見つからない")) w.failures.push_back("the history's strip does not show the intake");
    });
    // One stored run, scrolled down with the wheel until its headline is
    // out of view; then the side bar's recent run.
    w.then([&] { w.host->deliver(tall_run("R0")); });
    w.until("the first run did not open", [&] { return m->document && m->document->run_id == "R0" && w.rect("result-ready"); });
    auto turned = std::make_shared<int>(0);
    w.until("the run's page did not scroll", [&, turned] {
        const ui::ItemRect* title = w.rect("page-title");
        if (title && title->y < 0) return true;
        if (++*turned % 20 == 0) {
            RECT client{};
            GetClientRect(w.window(), &client);
            send_wheel(w.window(), client.right / 2 + 100, client.bottom / 2, -5);
        }
        return false;
    });
    w.click_until("recent:R1", "the side bar's run was not asked for", [&] { return w.sent("open_run"); });
    w.then([&] { w.host->deliver(tall_run("R1")); });
    w.until("the run did not open", [&] { return m->document && m->document->run_id == "R1" && w.rect("result-ready"); });
    w.wait(6);
    w.then([&] {
        w.shot("nav-result-from-side-bar");
        // The side bar marks the history, where the stored run is kept: its
        // entry has the selected background, ホーム none.
        const Shot shot = take_shot(*w.host);
        auto background = [&](const char* entry) {
            const ui::ItemRect* r = w.rect(entry);
            if (!r) return std::string("none");
            const std::uint8_t* p = shot.pixel(static_cast<int>(r->x + r->w - 6), static_cast<int>(r->y + r->h / 2));
            return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
        };
        if (background("履歴") != "231,238,252" || background("ホーム") != "255,255,255")
            w.failures.push_back("the side bar marks 履歴 " + background("履歴") + " and ホーム " + background("ホーム"));
        const ui::ItemRect* title = w.rect("page-title");
        RECT client{};
        GetClientRect(w.window(), &client);
        if (!title || title->y < 56 || title->y + title->h > static_cast<float>(client.bottom))
            w.failures.push_back("the opened run's headline is out of view at " +
                                 std::to_string(title ? title->y : -1.0f));
    });
    // The chosen first option of a choice control keeps inside its rounded
    // outline: its corner shows the card behind, not the selected fill.
    w.then([&] {
        ui::IntakeView in;
        in.input = "C:\\Plugins\\Gain.vst3";
        in.name = "Gain";
        in.shape = "bundle";
        in.accepted = true;
        in.results = {{"LOAD-12", "pass", "", "moduleinfo.json があり、ファクトリーの申告と合っている", {}}};
        m->intake = in;
        ui::ScanView scan;
        scan.status = "ok";
        m->scan = scan;
        m->go_to(ui::ModelScreen::plan);
    });
    w.check("nav-plan", "かんたん確認");
    w.reach("かんたん確認");
    w.click_until("かんたん確認", "the first preset was not chosen", [&] { return m->run_form.preset == "quick"; });
    w.wait(6);
    w.then([&] {
        w.shot("nav-plan-first-preset");
        const ui::ItemRect* r = w.rect("かんたん確認");
        if (!r) return;
        const Shot shot = take_shot(*w.host);
        const std::uint8_t* corner = shot.pixel(static_cast<int>(r->x) + 1, static_cast<int>(r->y) + 1);
        if (corner[0] == 231 && corner[1] == 238 && corner[2] == 252)
            w.failures.push_back("the chosen option's fill sticks out at its rounded corner");
    });

    std::string error;
    ASSERT_TRUE(w.start_recording(error)) << error;
    w.host->run();
    EXPECT_TRUE(w.failures.empty()) << w.failure_text();
    EXPECT_EQ(w.host->first_error(), "");
}
