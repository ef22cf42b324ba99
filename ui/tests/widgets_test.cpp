// The widget kit in a headless ImGui context: sizes at the three scales,
// what each control reports, and that disabled controls never act.
#include <gtest/gtest.h>

#include "ui/tests/headless.h"
#include "ui/view/frameworks_view.h"
#include "ui/widgets/widgets.h"

using namespace quarnel::ui;
using namespace quarnel::ui::widgets;
using quarnel::ui::test::Headless;

class WidgetScale : public ::testing::TestWithParam<float> {};

TEST_P(WidgetScale, SizesAreUnscaledPixelsTimesTheScale) {
    const float s = GetParam();
    Headless h(s);
    ViewContext& c = h.view;
    std::string value = "b";
    std::string text;
    float button_measured = 0, badge_width = 0, badge_height = 0, empty_text_height = 0;
    std::array<PipelineStep, 5> steps{};
    auto body = [&] {
        button_measured = button_width(c, "始める##start", button_primary);
        button(c, "始める##start", button_primary, true, {});
        segmented(c, "seg", &value, {{"a", "A"}, {"b", "B"}});
        tabs(c, &value, {{"a", "Tab A"}, {"b", "Tab B"}});
        text_input(c, "##field", &text, "hint", px(c, 200));
        pipeline_strip(c, steps);
        verdict_badge(c, "pass", std::string(), 24);
        badge_width = ImGui::GetItemRectSize().x;
        badge_height = ImGui::GetItemRectSize().y;
        wrapped_text("", 100, kBody);
        empty_text_height = ImGui::GetItemRectSize().y;
        frameworks_panel(c, FrameworksView{"JUCE", {}, {}}, "fw", 0);
    };
    h.frame(body);
    h.frame(body);
    ASSERT_TRUE(h.rect("始める"));
    EXPECT_NEAR(h.rect("始める")->h, 34 * s, 0.5f);
    EXPECT_NEAR(h.rect("始める")->w, button_measured, 0.5f);
    ASSERT_TRUE(h.rect("A") && h.rect("tabs") && h.rect("##field") && h.rect("pipeline"));
    EXPECT_NEAR(h.rect("A")->h, 32 * s, 0.01f);
    EXPECT_NEAR(h.rect("tabs")->h, 42 * s, 0.01f);
    EXPECT_NEAR(h.rect("tab:a")->x, h.rect("Tab A")->x, 0.01f);
    EXPECT_NEAR(h.rect("##field")->h, 34 * s, 0.5f);
    EXPECT_NEAR(h.rect("##field")->w, 200 * s, 0.5f);
    EXPECT_NEAR(h.rect("pipeline")->h, 65.075f * s, 0.01f);
    // An icon narrower than its 14 px box and no label: 6 + 14 + 6.
    EXPECT_NEAR(badge_width, 26 * s, 0.01f);
    EXPECT_NEAR(badge_height, 24 * s, 0.01f);
    EXPECT_NEAR(empty_text_height, 14 * s, 0.01f);
    // The frameworks row's box holds its line with the frame padding above
    // and below, so its focus ring clears the glyphs.
    ASSERT_TRUE(h.rect("作り（推定）"));
    EXPECT_NEAR(h.rect("作り（推定）")->h, (14 + 2 * 3) * s, 1.5f);
    EXPECT_TRUE(h.stacks_balanced);
}

INSTANTIATE_TEST_SUITE_P(Scales, WidgetScale, ::testing::Values(1.0f, 1.5f, 2.0f));

TEST(Widgets, DisabledButtonNeverFiresByMouseOrKeyboard) {
    for (bool enabled : {true, false}) {
        Headless h;
        int fired = 0;
        bool focus = false;
        auto body = [&] {
            if (focus) {
                ImGui::SetKeyboardFocusHere();
                ImGui::SetNavCursorVisible(true);
            }
            focus = false;
            if (button(h.view, "消す##delete", button_danger, enabled, "選んでいません")) ++fired;
        };
        h.frame(body);
        ASSERT_TRUE(h.click("消す", body));
        const int by_mouse = fired;
        for (ImGuiKey key : {ImGuiKey_Enter, ImGuiKey_Space}) {
            focus = true;
            h.frame(body);
            h.press(key, body);
            h.frame(body);
        }
        if (enabled) {
            EXPECT_EQ(by_mouse, 1);
            EXPECT_GE(fired, 2) << "keyboard activation must reach an enabled button";
        } else {
            EXPECT_EQ(fired, 0);
        }
        EXPECT_TRUE(h.stacks_balanced);
    }
}

TEST(Widgets, TabsAndSegmentedReportOnlyChanges) {
    Headless h;
    std::string tab = "usage";
    std::string mode = "test";
    std::vector<std::string> changes;
    auto body = [&] {
        tabs(h.view, &tab, {{"usage", "使い方"}, {"terms", "利用条件"}});
        if (segmented(h.view, "mode", &mode, {{"test", "テストごと"}, {"sheet", "シートごと"}}))
            changes.push_back(mode);
    };
    h.frame(body);
    ASSERT_TRUE(h.click("tab:usage", body));
    EXPECT_EQ(tab, "usage");
    ASSERT_TRUE(h.click("tab:terms", body));
    EXPECT_EQ(tab, "terms");
    ASSERT_TRUE(h.click("テストごと", body));
    EXPECT_TRUE(changes.empty());
    ASSERT_TRUE(h.click("シートごと", body));
    ASSERT_TRUE(h.click("シートごと", body));
    EXPECT_EQ(changes, (std::vector<std::string>{"sheet"}));
}

TEST(Widgets, CheckboxAndIntegerFieldKeepTheirRules) {
    Headless h;
    bool ticked = false, locked = true;
    std::int64_t count = 5;
    int stored = 0;
    bool focus_number = false;
    auto body = [&] {
        checkbox(h.view, "##overwrite", &ticked, true);
        checkbox(h.view, "固定##locked", &locked, false);
        if (focus_number) ImGui::SetKeyboardFocusHere();
        focus_number = false;
        if (integer_input(h.view, "##count", &count, 120, 1, true)) ++stored;
    };
    h.frame(body);
    ASSERT_TRUE(h.rect("##overwrite"));
    ASSERT_TRUE(h.rect("固定##locked"));
    ASSERT_TRUE(h.click("##overwrite", body));
    EXPECT_TRUE(ticked);
    ASSERT_TRUE(h.click("固定##locked", body));
    EXPECT_TRUE(locked) << "a disabled box does not toggle";

    // Focus selects the whole number; "0" is under the minimum and is not
    // taken, "07" is.
    focus_number = true;
    h.frame(body);
    h.frame(body);
    ImGui::GetIO().AddInputCharacter('0');
    h.frame(body);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(stored, 0);
    ImGui::GetIO().AddInputCharacter('7');
    h.frame(body);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(stored, 1);
    EXPECT_TRUE(h.stacks_balanced);
}

TEST(Widgets, PageHeaderRecordsTitleAndPutsALongSubtitleOnItsOwnLine) {
    Headless h;
    std::string subtitle;
    int pressed = -2;
    auto body = [&] {
        pressed = page_header(h.view, "計画", subtitle, {{"始める##go", button_primary, true, {}}});
    };
    h.frame(body);
    EXPECT_TRUE(h.rect("page-title"));
    EXPECT_FALSE(h.rect("page-sub"));
    EXPECT_EQ(pressed, -1);
    // A subtitle with room beside the title ends before the buttons.
    subtitle = "Example Gain、かんたん確認・ふつう";
    h.frame(body);
    const ItemRect* sub = h.rect("page-sub");
    const ItemRect* go = h.rect("始める");
    ASSERT_TRUE(sub && go);
    EXPECT_GT(sub->w, 0);
    EXPECT_LT(sub->x + sub->w, go->x - 16 + 1.0f);
    EXPECT_LT(sub->y, go->y + go->h);
    // One without that room is never cut under them: it takes its own
    // lines below the title and the buttons, whole.
    subtitle = "Example Gain、かんたん確認・ふつう、実行 " + std::string(150, '7');
    h.frame(body);
    sub = h.rect("page-sub");
    go = h.rect("始める");
    ASSERT_TRUE(sub && go);
    EXPECT_GE(sub->y, go->y + go->h - 1.0f);
    EXPECT_GE(sub->w, 150 * ImGui::CalcTextSize("7").x - 1.0f);
    // The button's bottom lines up with the title's.
    EXPECT_NEAR(go->y + go->h, h.rect("page-title")->y + h.rect("page-title")->h, 1.0f);
    ASSERT_TRUE(h.click("始める", body));
}

TEST(Widgets, AutoHeightCardSettlesWithinThreeFrames) {
    Headless h;
    std::vector<float> heights;
    auto body = [&] {
        begin_card(h.view, "card", 18);
        paragraph(std::string(400, 'x') + " " + std::string(400, 'y'), 300);
        end_card();
        heights.push_back(ImGui::GetItemRectSize().y);
    };
    for (int i = 0; i < 5; ++i) h.frame(body);
    EXPECT_GT(heights[2], 2 * 14 + 2 * 18);
    EXPECT_EQ(heights[2], heights[3]);
    EXPECT_EQ(heights[3], heights[4]);
    EXPECT_TRUE(h.stacks_balanced);
}

TEST(Widgets, VerdictStylesAndCounts) {
    struct Case {
        const char* word;
        const char* label;
        bool muted;
    };
    const Case cases[] = {{"pass", "合格", false},      {"fail", "不合格", false}, {"crashed", "落ちた・固まった", false},
                          {"warn", "警告", false},      {"reference", "参考", false}, {"running", "実行中", true},
                          {"not_run", "未実施", true}, {"PASS", "未実施", true}};
    for (const Case& c : cases) {
        EXPECT_STREQ(verdict_style(c.word).label, c.label) << c.word;
        EXPECT_EQ(verdict_style(c.word).muted, c.muted) << c.word;
    }
    FinishedRun run;
    run.counts = {{"pass", 3}};
    EXPECT_EQ(run.count("pass"), 3);
    EXPECT_EQ(run.count("fail"), 0);
    EXPECT_EQ(visible_label("⚙##top-settings"), "⚙");
    EXPECT_EQ(visible_label("##x"), "");
    EXPECT_EQ(visible_label("plain"), "plain");
}

// A heading is never cut inside a word: a column too narrow for its widest
// word takes the room from the others (the total stays). A heading of
// several words still wraps inside its column; the header grows, and the
// next column's heading is not overrun.
TEST(Widgets, TableHeadingsKeepTheirWordsAndWrapBetweenThem) {
    Headless h(1.0f);
    ViewContext& c = h.view;
    float one_line = 0, wrapped = 0, need = 0;
    std::vector<float> narrow_widths, wordy_widths;
    h.frame([&] {
        Table table(c, {0.5f, 0.5f}, 400);
        const float y = ImGui::GetCursorPosY();
        table_header(table, {"名前", "種類"});
        one_line = ImGui::GetCursorPosY() - y;
        Table narrow(c, {0.85f, 0.15f}, 400);
        table_header(narrow, {"名前", "パラメーター"});
        narrow_widths = narrow.widths;
        {
            FontScope font(c.font_bold, 12.5f);
            need = widest_word_current("パラメーター") + 24;
        }
        Table wordy(c, {0.5f, 0.5f}, 100);  // too narrow for the heading's one line
        const float y2 = ImGui::GetCursorPosY();
        table_header(wordy, {"名前", "当たる Quarnel の判定"});
        wrapped = ImGui::GetCursorPosY() - y2;
        wordy_widths = wordy.widths;
    });
    ASSERT_EQ(narrow_widths.size(), 2u);
    EXPECT_GT(need, 0.15f * 400);
    EXPECT_NEAR(narrow_widths[1], need + 1, 0.01f);  // a pixel for the widths' rounding
    EXPECT_NEAR(narrow_widths[0] + narrow_widths[1], 400, 0.01f);
    EXPECT_GT(one_line, 0);
    EXPECT_GT(wrapped, one_line + 0.5f * 12.5f);
    EXPECT_NEAR(wordy_widths[0] + wordy_widths[1], 100, 0.01f);
}

// Columns that together need more than the table has keep what their cells
// hold: the cells' padding narrows first (12 a side down to 4), and only
// what that cannot make up is taken from the columns in proportion.
TEST(Widgets, TableColumnsThatNeedMoreThanTheTableNarrowTheirPaddingFirst) {
    Headless h(2.0f);
    ViewContext& c = h.view;
    struct Case {
        std::vector<float> needs;  // with the full padding, scaled
        float total;
        float pad;  // each side, scaled
        bool whole;  // every cell's content has its room
    };
    const Case cases[] = {
        {{300, 200, 100}, 800, 24, true},   // room to spare: the padding stays
        {{300, 200, 160}, 600, 14, true},   // 60 over: 20 a column from the padding
        {{300, 200, 160}, 560, 8, false},   // past the least padding: shared out
    };
    for (const Case& k : cases) {
        std::vector<float> widths;
        float pad = 0;
        h.frame([&] {
            Table table(c, {0.4f, 0.3f, 0.3f}, k.total);
            table.fit_columns(k.needs);
            widths = table.widths;
            pad = table.pad;
        });
        SCOPED_TRACE(k.total);
        EXPECT_NEAR(pad, k.pad, 0.01f);
        float sum = 0;
        bool whole = true;
        for (std::size_t i = 0; i < k.needs.size(); ++i) {
            sum += widths[i];
            whole = whole && widths[i] - 2 * pad >= k.needs[i] - 2 * 24 - 0.01f;
        }
        EXPECT_NEAR(sum, k.total, 0.01f);
        EXPECT_EQ(whole, k.whole);
    }
}
