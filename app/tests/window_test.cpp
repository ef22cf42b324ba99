// The window host under Xvfb: window, device, fonts, frames and input.
#include <gtest/gtest.h>

#include "app/tests/gui_test_support.h"
#include "ui/model.h"

using namespace quarnel;
using namespace quarnel::app;
using namespace quarnel::app::test;

namespace {

struct Recorder {
    std::vector<std::string> requests;
    std::vector<std::string> drops;
    int closes = 0;

    UiCallbacks callbacks() {
        UiCallbacks c;
        c.request = [this](const std::string& text, std::string&) {
            requests.push_back(text);
            return true;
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

}  // namespace

TEST(Window, StartsDrawsAndSendsTheFirstRequests) {
    ASSERT_TRUE(start_message_loop());
    std::vector<ui::ItemRect> rects;
    Shot shot;
    int frames = 0;
    ImGuiHost::Options o;
    o.item_rects = &rects;
    ImGuiHost* self = nullptr;
    o.after_frame = [&] {
        if (++frames == 4) shot = take_shot(*self);
        return frames < 4;
    };
    ImGuiHost host(std::move(o));
    self = &host;
    Recorder rec;
    std::string error;
    ASSERT_TRUE(host.start(rec.callbacks(), error)) << error;
    host.run();
    ASSERT_EQ(rec.requests.size(), 5u);
    EXPECT_EQ(rec.requests[0], R"({"type":"ready","id":1})");
    EXPECT_EQ(rec.requests[4], R"({"type":"setup_status","id":5})");
    shot.save(test_tmp("window-first.png"));
    const ui::ItemRect* name = find_rect(rects, "screen-name");
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(shot.varied(static_cast<int>(name->x), static_cast<int>(name->y), static_cast<int>(name->w),
                            static_cast<int>(name->h)));
    EXPECT_EQ(host.first_error(), "");
}
