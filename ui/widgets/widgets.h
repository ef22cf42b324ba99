#pragma once
// The drawing routines every screen is built from: buttons, fields, choice
// controls, tabs, page headers, the pipeline strip, cards, tables, facts,
// notices, verdict badges and wrapped text. One light look and one set of
// sizes, all multiplied by the frame's scale. Controls record their
// rectangles for a test host when it lends a list.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "ui/shell/view_context.h"
#include "ui/widgets/choice.h"
#include "ui/widgets/pipeline_step.h"
#include "ui/widgets/text_fit.h"

namespace quarnel::ui {
struct FrameworksView;
}

namespace quarnel::ui::widgets {

// The palette.
inline constexpr ImU32 rgba(int r, int g, int b, int a = 255) {
    return IM_COL32(r, g, b, a);
}
inline constexpr ImU32 kPageBg = rgba(232, 237, 244);
inline constexpr ImU32 kWhite = rgba(255, 255, 255);
inline constexpr ImU32 kBody = rgba(27, 36, 51);
inline constexpr ImU32 kSecondary = rgba(91, 104, 124);
inline constexpr ImU32 kFaint = rgba(133, 146, 166);
inline constexpr ImU32 kRule = rgba(220, 227, 237);
inline constexpr ImU32 kControlBorder = rgba(197, 207, 220);
inline constexpr ImU32 kHover = rgba(245, 247, 251);
inline constexpr ImU32 kSelected = rgba(231, 238, 252);
inline constexpr ImU32 kAccent = rgba(36, 86, 211);
inline constexpr ImU32 kAccentHover = rgba(28, 70, 176);
inline constexpr ImU32 kDone = rgba(29, 127, 71);
inline constexpr ImU32 kDanger = rgba(194, 37, 37);
inline constexpr ImU32 kStopped = rgba(100, 109, 123);

enum ButtonStyle : int { button_outlined = 0, button_primary = 1, button_quiet = 2, button_danger = 3 };

struct Fact {
    const char* label = "";
    std::string value;
    bool mono = false;
    bool bold = false;
};

struct HeaderButton {
    const char* label = "";
    int style = button_outlined;
    bool enabled = true;
    std::string reason;
};

struct TabItem {
    std::string value;
    const char* label = "";
};

struct VerdictStyle {
    ImU32 fg = 0, bg = 0;
    const char* icon = "";
    const char* label = "";
    bool muted = false;
};

// Pops one font when it leaves scope (also when an exception leaves).
class FontScope {
public:
    FontScope(ImFont* font, float size) { ImGui::PushFont(font, size); }
    ~FontScope() { ImGui::PopFont(); }
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;
};

// Pops the colours it pushed when it leaves scope.
class ColorScope {
public:
    ColorScope() = default;
    ColorScope(ImGuiCol slot, ImU32 colour) { push(slot, colour); }
    ~ColorScope() {
        if (count_) ImGui::PopStyleColor(count_);
    }
    void push(ImGuiCol slot, ImU32 colour) {
        ImGui::PushStyleColor(slot, colour);
        ++count_;
    }
    ColorScope(const ColorScope&) = delete;
    ColorScope& operator=(const ColorScope&) = delete;

private:
    int count_ = 0;
};

// Pops the style values it pushed when it leaves scope.
class StyleScope {
public:
    StyleScope() = default;
    ~StyleScope() {
        if (count_) ImGui::PopStyleVar(count_);
    }
    void push(ImGuiStyleVar var, float value) {
        ImGui::PushStyleVar(var, value);
        ++count_;
    }
    void push(ImGuiStyleVar var, ImVec2 value) {
        ImGui::PushStyleVar(var, value);
        ++count_;
    }
    StyleScope(const StyleScope&) = delete;
    StyleScope& operator=(const StyleScope&) = delete;

private:
    int count_ = 0;
};

// Sizes and records.
float px(const ViewContext& c, float v);
// While a test host lends its list (ui::draw passes it for the frame, null
// afterwards), texts, badges, table cells, cards and notices are recorded
// too: "text:", "badge:" and "cell:" with the first characters or the column,
// and each box as "box-open:" before and "box:" after what it holds, the
// box being the room inside its padding. The shipped program records nothing.
void record_layout(std::vector<ItemRect>* rects);
void open_box(std::string_view id);
void close_box(std::string_view id, ImVec2 min, ImVec2 max);
void note_item_rect(ViewContext& c, std::string_view id);
void note_rect(ViewContext& c, std::string_view id, ImVec2 min, ImVec2 max);
// The text cut to the width in the current font, "…" ending a cut one.
std::string fit_width(const std::string& text, float width);
// Draws the text at `at` through the draw list, records it as "text:" for a
// layout check, and gives its lower right corner.
ImVec2 drawn_text(ImDrawList* draw, ImVec2 at, ImU32 colour, const std::string& text);
void tight_spacer();
void separator(ViewContext& c, float space);
// A separator of the column the cursor is in: from the cursor to the
// window's right edge, never across a column beside it.
void column_separator(ViewContext& c, float space);
// A 1 px rule of 3 px dashes every 6 px, drawn without adding an item.
void dotted_rule(ViewContext& c, ImVec2 at, float width);
// The label up to its first "##" (the whole label without one).
std::string_view visible_label(std::string_view label);

// Buttons and fields.
bool button(ViewContext& c, const char* label, int style, bool enabled, std::string_view reason);
float button_width(ViewContext& c, const char* label, int style);
// Puts the next item beside the last one, `spacing` after it, when an item
// of `width` still fits there before the right edge of the room (the
// available width, or `right` when given); otherwise it goes under.
void same_line_if_fits(float width, float spacing, float right = 0);
// The text beside the box wraps to the available width, or within
// `width` (box included) when that is given and narrower.
bool checkbox(ViewContext& c, const char* label, bool* value, bool enabled, float width = 0);
// Pushes three style values and two colours; the caller pops them.
void field_style(ViewContext& c);
bool text_input(ViewContext& c, const char* label, std::string* value, const char* hint, float width,
                bool* enter = nullptr);
bool integer_input(ViewContext& c, const char* label, std::int64_t* value, float width, std::int64_t minimum,
                   bool enabled);
bool combo(ViewContext& c, const char* label, std::string* value, const std::vector<Choice>& choices, float width);
bool segmented(ViewContext& c, const char* id, std::string* value, const std::vector<Choice>& choices);
void tabs(ViewContext& c, std::string* value, const std::vector<TabItem>& items);

// Layout.
int page_header(ViewContext& c, const char* title, std::string_view subtitle,
                const std::vector<HeaderButton>& buttons);
void pipeline_strip(ViewContext& c, const std::array<PipelineStep, 5>& steps);
// The mark in a step's circle: "✓" done, "■" stopped, "✕" failed, else the
// step's number (index from 0).
std::string pipeline_glyph(std::int32_t state, int index);
void begin_card(ViewContext& c, const char* id, float padding_y);
void end_card();
void form_row(ViewContext& c, const char* label, const std::function<void(float)>& body, bool no_rule = false);
// At the start of a form row's body that begins with a line of text (or an
// item of the given height, a check box for one) rather than a 34 px field:
// moves it down to be centred on the label's line, as a field is.
void form_text_start(ViewContext& c, float height = 0);
// The height of `checkbox`'s box in the current font.
float checkbox_height(ViewContext& c);

// The room each side of a table cell's content (unscaled), and the least it
// gives way to where the columns need more than the table has.
inline constexpr float kCellPad = 12;
inline constexpr float kCellPadLeast = 4;

struct Table {
    ViewContext* context = nullptr;
    std::vector<float> offsets;
    std::vector<float> widths;
    float left = 0;
    float total = 0;
    float pad = 0;  // each side of a cell's content, scaled
    Table(ViewContext& c, const std::vector<float>& fractions, float total_width);
    // Widens the columns narrower than they need (the width of each, with
    // the full cell padding), taking the room from those wider than theirs
    // in proportion to what they can spare; the total stays. Where all the
    // needs together pass the total, the cells' padding narrows first (down
    // to its least), and only what that cannot make up is shared out.
    void fit_columns(const std::vector<float>& needs);
};
// The headings are drawn whole-worded: a column too narrow for its heading's
// widest word (パラメーター), or for what the caller says its cells need,
// first takes room from the others.
void table_header(Table& table, const std::vector<const char*>& headers, const std::vector<float>& cell_needs = {});
// The room a cell needs so that the text, in that font and size, wraps
// without a word cut inside: its widest word and the cell's padding.
float cell_need(ViewContext& c, ImFont* font, float size, std::string_view text);
// The room a cell needs for the text on one line (a text not wrapped).
float cell_line_need(ViewContext& c, ImFont* font, float size, std::string_view text);
void table_row(const Table& table, const std::function<void(std::size_t column, float width)>& cell);

// Across the available width, or `width` when that is given and narrower.
void facts(ViewContext& c, const std::vector<Fact>& rows, float label_width, float width = 0);
void frameworks_panel(ViewContext& c, const FrameworksView& view, const char* id, float font_size);
void progress_bar(ViewContext& c, float fraction, float width);

// Text.
void section_heading(ViewContext& c, const char* title, std::string_view note = {});
void small_heading(ViewContext& c, const char* text);
void body_text(const char* text);
void colored_text(const char* text, ImU32 colour);
void fitted_text(std::string_view text, ImU32 colour, std::size_t max_chars);
void wrapped_text(std::string_view text, float width, ImU32 colour);
void paragraph(std::string_view text, float width);
void paragraph_full_width(std::string_view text);
void colored_paragraph(std::string_view text, ImU32 colour);
void hanging_text(std::string_view text, float first_width, float width, float x, ImU32 colour);
void notice_box(ViewContext& c, int level, const char* icon, std::string_view text,
                const std::function<void(float)>& body = {});
VerdictStyle verdict_style(std::string_view verdict);
void verdict_badge(ViewContext& c, std::string_view verdict, std::optional<std::string> label, float height);
// The width `verdict_badge` takes for the same arguments.
float verdict_badge_width(ViewContext& c, std::string_view verdict, const std::optional<std::string>& label,
                          float height);

}  // namespace quarnel::ui::widgets
