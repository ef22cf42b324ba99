// The stored-run screens in the real window under Xvfb, with the test-only
// fonts: a saved run's result screen, a tab pressed through the window's
// input, and the history of two plug-ins.
#include <gtest/gtest.h>

#include <windows.h>

#include "app/tests/gui_test_support.h"
#include "app/tests/screen_fixtures.h"
#include "ui/model.h"

using namespace quarnel;
using namespace quarnel::app;
using namespace quarnel::app::test;

namespace {

std::optional<ui::ItemRect> find(const std::vector<ui::ItemRect>& rects, const std::string& id) {
    for (const auto& r : rects)
        if (r.id == id) return r;
    return std::nullopt;
}

bool varied(const Shot& shot, const std::optional<ui::ItemRect>& r) {
    return r && shot.varied(static_cast<int>(r->x), static_cast<int>(r->y), static_cast<int>(r->w),
                            static_cast<int>(r->h));
}

}  // namespace

TEST(ResultWindow, SavedRunTabsThroughTheWindowAndTheHistory) {
    start_message_loop();
    std::vector<ui::ItemRect> rects;
    std::vector<std::function<void()>> steps;
    std::size_t frame = 0;
    ImGuiHost::Options o;
    o.item_rects = &rects;
    o.after_frame = [&] {
        if (frame < steps.size()) steps[frame]();
        return ++frame < steps.size();
    };
    ImGuiHost host(std::move(o));
    Shot result_shot, compare_shot, history_shot;
    std::vector<ui::ItemRect> result_rects, history_rects;
    std::string tab_after_click;
    steps = {
        [&] { host.deliver(kRunViewMessage); },
        [] {}, [] {},
        [&] {
            result_shot = take_shot(host);
            result_rects = rects;
            if (auto tab = find(rects, "tab:compare"))
                send_click(host.native_window(), static_cast<int>(tab->x + tab->w / 2),
                           static_cast<int>(tab->y + tab->h / 2));
        },
        [] { Sleep(200); }, [] {}, [] {}, [] {}, [] {},
        [&] {
            tab_after_click = host.model().document ? host.model().document->tab : std::string();
            compare_shot = take_shot(host);
            host.model().go_to(ui::ModelScreen::history);
            host.deliver(kHistoryMessage);
        },
        [] {}, [] {}, [] {},
        [&] {
            history_shot = take_shot(host);
            history_rects = rects;
        },
    };
    UiCallbacks callbacks;
    callbacks.request = [](const std::string&, std::string&) { return true; };
    callbacks.drop = [](const std::string&) {};
    callbacks.close = [] {};
    std::string error;
    ASSERT_TRUE(host.start(callbacks, error)) << error;
    host.run();

    result_shot.save(test_tmp("result-screen.png"));
    compare_shot.save(test_tmp("result-compare.png"));
    history_shot.save(test_tmp("history-screen.png"));
    // The table opens on the sheet ids the badges count: the failed one.
    for (const char* id : {"result-ready", "counts", "page-title", "sheet-row:fail:SAFE-02", "tab:compare"})
        EXPECT_TRUE(find(result_rects, id)) << id;
    EXPECT_TRUE(varied(result_shot, find(result_rects, "counts")));
    EXPECT_TRUE(varied(result_shot, find(result_rects, "sheet-row:fail:SAFE-02")));
    EXPECT_EQ(tab_after_click, "compare");
    for (const char* id : {"plugin:QuarnelGain", "plugin:Other", "h2:runs", "select:0"})
        EXPECT_TRUE(find(history_rects, id)) << id;
    EXPECT_TRUE(varied(history_shot, find(history_rects, "plugin:Other")));
    EXPECT_EQ(host.first_error(), "");
}
