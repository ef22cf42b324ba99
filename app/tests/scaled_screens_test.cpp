// Every main screen in the real window at the UI scales 1, 1.5 and 2 (the
// system's DPI injected as WM_DPICHANGED): nothing is cut at the window's
// edges, no two controls overlap, and the Japanese title is drawn with the
// Japanese face at the size of the scale. The shots stay in the test folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <map>
#include <memory>

#include "app/tests/gui_test_support.h"
#include "app/tests/screen_fixtures.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "ui/model.h"

using namespace quarnel;
using namespace quarnel::app;
using namespace quarnel::app::test;

namespace {

struct Screen {
    std::string name;
    std::string ready;  // the rectangle that says the screen is drawn
    std::function<void(ImGuiHost&)> show;
};

std::vector<Screen> main_screens() {
    return {
        {"home", "drop",
         [](ImGuiHost& h) {
             ui::Model& m = h.model();
             m.recent = {{"R2", "QuarnelGain", "Quarnel", "1.0.0", "quick", "2025-02-01T09:00:00", 1, 0, 1},
                         {"R1", std::string(300, 'W'), "V", "2.0", "standard", "2025-01-31T12:34:56", 0, 2, 0}};
             m.go_to(ui::ModelScreen::home);
         }},
        {"plan", "page-sub",
         [](ImGuiHost& h) {
             h.model().intake = missing_path_intake();
             h.model().go_to(ui::ModelScreen::plan);
         }},
        {"running", "■ 止める",
         [](ImGuiHost& h) {
             ui::Model& m = h.model();
             m.intake.reset();
             m.run = running_run();
             m.screen = ui::ModelScreen::running;
         }},
        {"finished", "run-finished",
         [](ImGuiHost& h) {
             ui::RunView& run = *h.model().run;
             run.running = false;
             run.outcome = ui::FinishedRun{};
             run.outcome->counts = {{"pass", 3}};
             run.outcome->run_json = "C:\\data\\runs\\r\\run.json";
         }},
        {"result", "result-ready", [](ImGuiHost& h) { h.deliver(kRunViewMessage); }},
        {"history", "h2:runs",
         [](ImGuiHost& h) {
             h.model().go_to(ui::ModelScreen::history);
             h.deliver(kHistoryMessage);
         }},
        {"settings", "h2:上限（下げる方向だけ）",
         [](ImGuiHost& h) {
             ui::Model& m = h.model();
             m.settings.loaded = true;
             m.settings.limits = json::Json::parse(R"({"job_memory_max_bytes":8589934592,"max_processes":16})");
             m.go_to(ui::ModelScreen::settings);
         }},
        {"help", "tab:licenses", [](ImGuiHost& h) { h.model().go_to(ui::ModelScreen::help); }},
    };
}

// What one screen at one scale showed.
struct Capture {
    bool ready = false;
    std::uint32_t width = 0, height = 0;
    std::vector<ui::ItemRect> rects;
    ui::ItemRect title;
    std::vector<std::uint8_t> title_pixels;
    long ink = 0;  // dark pixels under the title
};

long dark_pixels(const std::vector<std::uint8_t>& rgba) {
    long n = 0;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
        if (rgba[i] < 110 && rgba[i + 1] < 110 && rgba[i + 2] < 110) ++n;
    return n;
}

// Draws every screen at every scale in one window and keeps what it saw;
// the shots go to the test folder under `prefix`.
std::map<std::pair<std::string, float>, Capture> capture(const std::wstring& fonts, const std::vector<float>& scales,
                                                         const std::string& prefix) {
    start_message_loop();
    std::vector<ui::ItemRect> rects;
    std::map<std::pair<std::string, float>, Capture> out;
    std::vector<std::function<bool()>> steps;
    std::size_t step = 0;
    ImGuiHost::Options o;
    o.item_rects = &rects;
    o.fonts_folder = fonts;
    o.after_frame = [&] {
        if (step < steps.size() && steps[step]()) ++step;
        return step < steps.size();
    };
    ImGuiHost host(std::move(o));
    auto then = [&](std::function<void()> f) {
        steps.push_back([f = std::move(f)] {
            f();
            return true;
        });
    };
    const std::vector<Screen> screens = main_screens();
    for (float scale : scales) {
        then([&host, scale] {
            const UINT dpi = static_cast<UINT>(96 * scale);
            RECT r{0, 0, static_cast<LONG>(1440 * scale), static_cast<LONG>(900 * scale)};
            AdjustWindowRectExForDpi(&r, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
            RECT suggested{0, 0, r.right - r.left, r.bottom - r.top};
            SendMessageW(host.native_window(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                         reinterpret_cast<LPARAM>(&suggested));
        });
        for (const Screen& screen : screens) {
            then([&host, &screen] { screen.show(host); });
            // The screen's ready rectangle, then frames enough for cards
            // fitted to their content (nested ones too) to settle.
            auto tries = std::make_shared<int>(0);
            steps.push_back([&rects, &screen, tries] {
                return rect_of(rects, screen.ready) != nullptr || ++*tries > 300;
            });
            for (int i = 0; i < 8; ++i) then([] {});
            then([&, scale, name = screen.name, ready = screen.ready] {
                Capture& c = out[{name, scale}];
                const Shot shot = take_shot(host);
                char file[96];
                std::snprintf(file, sizeof file, "%s%s-%g.png", prefix.c_str(), name.c_str(), scale);
                shot.save(test_tmp(file));
                c.ready = rect_of(rects, ready) != nullptr;
                c.width = shot.width;
                c.height = shot.height;
                c.rects = rects;
                if (const ui::ItemRect* t = rect_of(rects, "page-title")) {
                    c.title = *t;
                    c.title_pixels = shot.crop(static_cast<int>(t->x), static_cast<int>(t->y),
                                               static_cast<int>(t->w), static_cast<int>(t->h));
                    c.ink = dark_pixels(c.title_pixels);
                }
            });
        }
    }
    UiCallbacks callbacks;
    callbacks.request = [](const std::string&, std::string&) { return true; };
    callbacks.drop = [](const std::string&) {};
    callbacks.close = [] {};
    std::string error;
    if (!host.start(callbacks, error)) {
        ADD_FAILURE() << error;
        return out;
    }
    host.run();
    EXPECT_EQ(host.first_error(), "");
    return out;
}

// Rectangles that leave the window sideways (the page scrolls only down),
// and pairs that overlap without one holding the other (1 px of rounding
// allowed).
std::vector<std::string> layout_faults(const Capture& c) {
    std::vector<std::string> faults;
    const float right = static_cast<float>(c.width) + 1;
    for (const ui::ItemRect& r : c.rects)
        if (r.x < -1 || r.x + r.w > right) faults.push_back("cut: " + r.id);
    auto inside = [](const ui::ItemRect& a, const ui::ItemRect& b) {
        return a.x >= b.x - 1 && a.y >= b.y - 1 && a.x + a.w <= b.x + b.w + 1 && a.y + a.h <= b.y + b.h + 1;
    };
    for (std::size_t i = 0; i < c.rects.size(); ++i)
        for (std::size_t j = i + 1; j < c.rects.size(); ++j) {
            const ui::ItemRect& a = c.rects[i];
            const ui::ItemRect& b = c.rects[j];
            const float w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
            const float h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
            if (w > 1 && h > 1 && !inside(a, b) && !inside(b, a))
                faults.push_back("overlap: " + a.id + " / " + b.id);
        }
    return faults;
}

}  // namespace

TEST(ScaledScreens, EveryMainScreenHoldsItsLayoutAndJapaneseAtEachScale) {
    const std::vector<float> scales = {1.0f, 1.5f, 2.0f};
    const auto full = capture(platform::to_wide(QUARNEL_TEST_FONTS_DIR), scales, "scaled-");
    // The same titles without the Japanese faces: what a missing face draws.
    const std::string latin_only = test_tmp("fonts-latin-only-scaled");
    std::string error;
    platform::create_directories(latin_only, error);
    for (const char* face : {"segoeui.ttf", "segoeuib.ttf"})
        platform::copy_file(std::string(QUARNEL_TEST_FONTS_DIR) + "\\" + face, latin_only + "\\" + face, error);
    const auto latin = capture(platform::to_wide(latin_only), {2.0f}, "scaled-latin-");

    for (const Screen& screen : main_screens()) {
        const Capture& base = full.at({screen.name, 1.0f});
        for (float scale : scales) {
            const Capture& c = full.at({screen.name, scale});
            SCOPED_TRACE(screen.name + " at " + std::to_string(scale));
            ASSERT_TRUE(c.ready) << "no " << screen.ready;
            EXPECT_GE(c.width, static_cast<std::uint32_t>(1280 * scale));
            std::string all;
            for (const std::string& f : layout_faults(c)) all += f + "\n";
            EXPECT_EQ(all, "");
            ASSERT_GT(base.ink, 0) << "no ink under the title";
            // The title's glyphs grow with the scale: its width by the
            // scale, its ink by the scale squared.
            EXPECT_NEAR(c.title.w / base.title.w, scale, 0.15 * scale);
            const double ink = static_cast<double>(c.ink) / static_cast<double>(base.ink);
            EXPECT_GT(ink, 0.5 * scale * scale);
            EXPECT_LT(ink, 1.6 * scale * scale);
        }
        const Capture& without = latin.at({screen.name, 2.0f});
        EXPECT_NE(full.at({screen.name, 2.0f}).title_pixels, without.title_pixels)
            << screen.name << ": the title looks the same without the Japanese faces";
    }
}
