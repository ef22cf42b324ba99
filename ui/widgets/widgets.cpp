#include "ui/widgets/widgets.h"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "ui/model.h"

namespace quarnel::ui::widgets {
namespace {

struct ButtonLook {
    ImU32 bg, hovered, active, text, border;
    float border_size;
};

ButtonLook button_look(int style) {
    switch (style) {
    case button_primary: return {kAccent, kAccentHover, kAccentHover, kWhite, kAccent, 0};
    case button_quiet: return {rgba(0, 0, 0, 0), kHover, kHover, kBody, kControlBorder, 0};
    case button_danger: return {kWhite, kHover, kHover, kDanger, rgba(228, 180, 180), 1};
    default: return {kWhite, kHover, kHover, kBody, kControlBorder, 1};
    }
}

ImFont* button_font(const ViewContext& c, int style) {
    return style == button_primary ? c.font_bold : c.font_regular;
}

// The test host's list while ui::draw draws a frame. The text widgets take
// no context, so they record what they drew through this: a layout check
// then sees texts, badges and table cells, not only controls.
std::vector<ItemRect>* g_layout = nullptr;

// The current window lays out nothing this frame (out of sight).
bool skipping() {
    const ImGuiWindow* window = ImGui::GetCurrentWindowRead();
    return window && window->SkipItems;
}

bool layout_recorded() {
    if (!g_layout) return false;
    // A tooltip floats over the screen by design.
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    return !window || !(window->Flags & ImGuiWindowFlags_Tooltip);
}

void layout_rect(std::string id, ImVec2 min, ImVec2 max) {
    if (!layout_recorded()) return;
    // In a box of its own that scrolls (a licence text), what lies above or
    // below the box's view is hidden by design: only the part in view counts.
    // (The page itself, the work area, scrolls too: all of it counts.)
    const ImGuiWindow* w = ImGui::GetCurrentWindow();
    std::string_view name = w ? std::string_view(w->Name) : std::string_view();
    if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
    if (w && (w->Flags & ImGuiWindowFlags_ChildWindow) && !(w->Flags & ImGuiWindowFlags_NoScrollbar) &&
        !name.starts_with("##work")) {
        min.y = std::clamp(min.y, w->InnerClipRect.Min.y, w->InnerClipRect.Max.y);
        max.y = std::clamp(max.y, w->InnerClipRect.Min.y, w->InnerClipRect.Max.y);
    }
    g_layout->push_back({std::move(id), min.x, min.y, max.x - min.x, max.y - min.y, skipping()});
}

// The last item under the kind and the first characters of its text.
void layout_item(std::string_view kind, std::string_view text) {
    if (!layout_recorded()) return;
    layout_rect(std::string(kind) + shorten_text(text, 24), ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

// A wrapped text's lines as one id, for a layout check to see where the
// text was broken: "wrap:" and the lines, joined by U+0001 where a line ends
// inside a run of characters, by U+0002 where it ends at spaces and by a
// line feed where the text had one. Recorded only when a line was wrapped.
void layout_breaks(std::string_view printable, const std::vector<LineSpan>& lines, ImVec2 min, ImVec2 max) {
    if (!layout_recorded() || lines.size() < 2) return;
    std::string id = "wrap:";
    bool wrapped = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) {
            const std::string_view gap = printable.substr(lines[i - 1].end, lines[i].begin - lines[i - 1].end);
            if (gap.find('\n') != std::string_view::npos) {
                id += '\n';
            } else {
                id += gap.empty() ? '\x01' : '\x02';
                wrapped = true;
            }
        }
        id.append(printable.substr(lines[i].begin, lines[i].end - lines[i].begin));
        if (lines[i].clipped) id += "…";
    }
    if (wrapped) layout_rect(std::move(id), min, max);
}

// The same for the text of the last item.
void layout_breaks(std::string_view printable, const std::vector<LineSpan>& lines) {
    layout_breaks(printable, lines, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}


}  // namespace

std::string fit_width(const std::string& text, float width) {
    if (ImGui::CalcTextSize(text.c_str()).x <= width) return text;
    const float dots = ImGui::CalcTextSize("…").x;
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t next = i;
        next_code_point(text, next);
        if (ImGui::CalcTextSize(text.data(), text.data() + next).x + dots > width) break;
        end = i = next;
    }
    return text.substr(0, end) + "…";
}

ImVec2 drawn_text(ImDrawList* draw, ImVec2 at, ImU32 colour, const std::string& text) {
    draw->AddText(at, colour, text.c_str());
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    const ImVec2 end(at.x + size.x, at.y + size.y);
    layout_rect("text:" + shorten_text(text, 24), at, end);
    return end;
}

namespace {

void draw_line(std::string_view printable, const LineSpan& line, float width) {
    const std::string_view text = printable.substr(line.begin, line.end - line.begin);
    if (!line.clipped) {
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        return;
    }
    const std::string shown = fit_width(std::string(text), width);
    ImGui::TextUnformatted(shown.c_str());
    // A line drawn cut with "…", recorded whole for a layout check to see
    // what a reader could not.
    if (shown.size() != text.size()) layout_item("clip:", text);
}

// Wraps the printable form of the text at the width with the current font
// and draws one item per line inside a group.
void draw_lines(std::string_view printable, const std::vector<LineSpan>& lines, float width) {
    const float size = ImGui::GetFontSize();
    ImGui::BeginGroup();
    for (const LineSpan& line : lines) {
        if (line.begin == line.end)
            ImGui::Dummy(ImVec2(1, size));
        else
            draw_line(printable, line, width);
    }
    ImGui::EndGroup();
    if (!printable.empty()) layout_item("text:", printable);
    layout_breaks(printable, lines);
}

}  // namespace

float px(const ViewContext& c, float v) {
    return v * c.scale;
}

void record_layout(std::vector<ItemRect>* rects) {
    g_layout = rects;
}

void open_box(std::string_view id) {
    if (!layout_recorded()) return;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    layout_rect("box-open:" + std::string(id), at, at);
}

void close_box(std::string_view id, ImVec2 min, ImVec2 max) {
    layout_rect("box:" + std::string(id), min, max);
}

void note_item_rect(ViewContext& c, std::string_view id) {
    if (!c.item_rects) return;
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    c.item_rects->push_back({std::string(id), min.x, min.y, max.x - min.x, max.y - min.y, skipping()});
}

void note_rect(ViewContext& c, std::string_view id, ImVec2 min, ImVec2 max) {
    if (!c.item_rects) return;
    c.item_rects->push_back({std::string(id), min.x, min.y, max.x - min.x, max.y - min.y, skipping()});
}

void tight_spacer() {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::PopStyleVar();
}

void separator(ViewContext& c, float space) {
    ImGui::Dummy(ImVec2(1, px(c, space)));
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float y = ImGui::GetCursorScreenPos().y;
    window->DrawList->AddLine(ImVec2(window->Pos.x, y), ImVec2(window->Pos.x + window->Size.x, y), kRule, 1.0f);
    ImGui::Dummy(ImVec2(1, px(c, space)));
}

void column_separator(ViewContext& c, float space) {
    ImGui::Dummy(ImVec2(1, px(c, space)));
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    window->DrawList->AddLine(at, ImVec2(window->Pos.x + window->Size.x, at.y), kRule, 1.0f);
    note_rect(c, "rule", at, ImVec2(window->Pos.x + window->Size.x, at.y + 1));
    ImGui::Dummy(ImVec2(1, px(c, space)));
}

void dotted_rule(ViewContext& c, ImVec2 at, float width) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    for (float d = at.x; d < at.x + width; d += px(c, 6))
        draw->AddLine(ImVec2(d, at.y), ImVec2(std::min(d + px(c, 3), at.x + width), at.y), kRule, 1.0f);
}

std::string_view visible_label(std::string_view label) {
    const std::size_t hashes = label.find("##");
    return hashes == std::string_view::npos ? label : label.substr(0, hashes);
}

bool button(ViewContext& c, const char* label, int style, bool enabled, std::string_view reason) {
    FontScope font(button_font(c, style), 14);
    const ButtonLook look = button_look(style);
    bool pressed = false;
    {
        StyleScope styles;
        styles.push(ImGuiStyleVar_FramePadding,
                    ImVec2(px(c, 14), std::max(0.0f, (px(c, 34) - ImGui::GetFontSize()) / 2)));
        styles.push(ImGuiStyleVar_FrameRounding, px(c, 8));
        styles.push(ImGuiStyleVar_FrameBorderSize, look.border_size);
        ColorScope colours;
        colours.push(ImGuiCol_Button, look.bg);
        colours.push(ImGuiCol_ButtonHovered, look.hovered);
        colours.push(ImGuiCol_ButtonActive, look.active);
        colours.push(ImGuiCol_Text, look.text);
        colours.push(ImGuiCol_Border, look.border);
        if (!enabled) ImGui::BeginDisabled();
        pressed = ImGui::Button(label);
        if (!enabled) ImGui::EndDisabled();
        note_item_rect(c, visible_label(label));
    }
    if (!enabled && !reason.empty() &&
        ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip | ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::BeginTooltip();
        {
            FontScope tip(c.font_regular, 12.5f);
            wrapped_text(reason, px(c, 360), kBody);
        }
        // What the tooltip said, for a test host to read.
        const ImGuiWindow* tip = ImGui::GetCurrentWindow();
        note_rect(c, "tooltip:" + std::string(reason), tip->Pos, ImVec2(tip->Pos.x + tip->Size.x, tip->Pos.y + tip->Size.y));
        ImGui::EndTooltip();
    }
    return pressed && enabled;
}

void same_line_if_fits(float width, float spacing, float right) {
    const float edge = right > 0 ? right : ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    if (ImGui::GetItemRectMax().x + spacing + width <= edge) ImGui::SameLine(0, spacing);
}

float button_width(ViewContext& c, const char* label, int style) {
    FontScope font(button_font(c, style), 14);
    return ImGui::CalcTextSize(label, nullptr, true).x + 2 * px(c, 14);
}

bool checkbox(ViewContext& c, const char* label, bool* value, bool enabled, float width) {
    const float start = ImGui::GetCursorScreenPos().x;
    if (!enabled) ImGui::BeginDisabled();
    bool toggled = false;
    {
        StyleScope styles;
        styles.push(ImGuiStyleVar_FrameRounding, px(c, 4));
        styles.push(ImGuiStyleVar_FrameBorderSize, 1.0f);
        styles.push(ImGuiStyleVar_FramePadding, ImVec2(px(c, 3), px(c, 3)));
        // This ImGui has no colour of its own for a ticked box's fill: a
        // ticked box takes the accent as its frame colour.
        const bool ticked = *value;
        ColorScope colours;
        colours.push(ImGuiCol_CheckMark, kWhite);
        colours.push(ImGuiCol_FrameBg, ticked ? kAccent : kWhite);
        colours.push(ImGuiCol_FrameBgHovered, ticked ? kAccentHover : kHover);
        colours.push(ImGuiCol_FrameBgActive, ticked ? kAccentHover : kHover);
        colours.push(ImGuiCol_Border, kControlBorder);
        ImGui::PushID(label);
        toggled = ImGui::Checkbox("##check", value);
        note_item_rect(c, label);
        ImGui::PopID();
    }
    const std::string_view text = visible_label(label);
    if (!text.empty()) {
        ImGui::SameLine(0, px(c, 8));
        float room = ImGui::GetContentRegionAvail().x;
        if (width > 0) room = std::min(room, width - (ImGui::GetCursorScreenPos().x - start));
        wrapped_text(text, room, kBody);
    }
    if (!enabled) ImGui::EndDisabled();
    return toggled;
}

void field_style(ViewContext& c) {
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(px(c, 10), std::max(0.0f, (px(c, 34) - ImGui::GetFontSize()) / 2)));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, px(c, 8));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, kWhite);
    ImGui::PushStyleColor(ImGuiCol_Border, kControlBorder);
}

namespace {
void pop_field_style() {
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
}
}  // namespace

bool text_input(ViewContext& c, const char* label, std::string* value, const char* hint, float width, bool* enter) {
    field_style(c);
    bool changed = false;
    {
        ColorScope hint_colour(ImGuiCol_TextDisabled, kFaint);
        ImGui::SetNextItemWidth(width);
        // A hint wider than the field would be cut at its edge: it goes
        // under the field instead, whole.
        const bool hint_fits =
            !hint || ImGui::CalcTextSize(hint).x <= width - 2 * ImGui::GetStyle().FramePadding.x;
        changed = ImGui::InputTextWithHint(label, hint_fits ? hint : "", value);
        if (enter)
            *enter = ImGui::IsItemFocused() && (ImGui::IsKeyPressed(ImGuiKey_Enter, true) ||
                                                ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, true));
        note_item_rect(c, label);
        // The hint shown in an empty field is laid out whole inside the
        // field's padding, so a hint cut at the field's edge shows.
        if (layout_recorded() && value->empty() && hint && *hint && hint_fits) {
            const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
            const float pad = ImGui::GetStyle().FramePadding.x;
            const ImVec2 inner(min.x + pad, min.y);
            layout_rect("box-open:field", inner, inner);
            const ImVec2 size = ImGui::CalcTextSize(hint);
            const float top = min.y + (max.y - min.y - size.y) / 2;
            layout_rect("text:" + shorten_text(hint, 24), ImVec2(inner.x, top), ImVec2(inner.x + size.x, top + size.y));
            layout_rect("box:field", inner, ImVec2(max.x - pad, max.y));
        }
        if (!hint_fits) {
            FontScope font(c.font_regular, 12.5f);
            wrapped_text(hint, width, kFaint);
        }
    }
    pop_field_style();
    return changed;
}

bool integer_input(ViewContext& c, const char* label, std::int64_t* value, float width, std::int64_t minimum,
                   bool enabled) {
    field_style(c);
    ImGui::SetNextItemWidth(width);
    if (!enabled) ImGui::BeginDisabled();
    std::int64_t copy = *value;
    const bool edited = ImGui::InputScalar(label, ImGuiDataType_S64, &copy, nullptr, nullptr, "%lld");
    note_item_rect(c, label);
    if (!enabled) ImGui::EndDisabled();
    pop_field_style();
    if (!edited || copy < minimum || copy == *value) return false;
    *value = copy;
    return true;
}

bool combo(ViewContext& c, const char* label, std::string* value, const std::vector<Choice>& choices, float width) {
    std::string preview = *value;
    for (const Choice& choice : choices)
        if (choice.value == *value) preview = choice.label;
    preview = shorten_text(preview, 200);
    bool changed = false;
    field_style(c);
    {
        ColorScope popup(ImGuiCol_PopupBg, kWhite);
        ImGui::SetNextItemWidth(width);
        const bool open = ImGui::BeginCombo(label, preview.c_str());
        // The rectangle of the closed field, not of the popup's last item.
        note_item_rect(c, label);
        if (open) {
            for (const Choice& choice : choices) {
                ImGui::PushID(choice.value.c_str());
                const std::string shown = shorten_text(choice.label, 200);
                const bool current = choice.value == *value;
                if (ImGui::Selectable(shown.c_str(), current) && !current) {
                    *value = choice.value;
                    changed = true;
                }
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }
    pop_field_style();
    return changed;
}

bool segmented(ViewContext& c, const char* id, std::string* value, const std::vector<Choice>& choices) {
    ImGui::PushID(id);
    const float h = px(c, 32);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    bool changed = false;
    float x = origin.x;
    std::vector<float> edges;
    // The current value is read once, so a click shows its own highlight
    // only from the next frame, like every other control.
    const std::string current = *value;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const Choice& choice = choices[i];
        const bool selected = choice.value == current;
        const std::string label = shorten_text(choice.label, 200);
        FontScope font(selected ? c.font_bold : c.font_regular, 14);
        const float w = ImGui::CalcTextSize(label.c_str()).x + 2 * px(c, 14);
        ImGui::SetCursorScreenPos(ImVec2(x, origin.y));
        if (ImGui::InvisibleButton(choice.value.c_str(), ImVec2(w, h)) && !selected) {
            *value = choice.value;
            changed = true;
        }
        const bool hovered = ImGui::IsItemHovered();
        note_item_rect(c, choice.label);
        // The first and the last option round their outer corners as the
        // outline does: a square fill would stick out past its corners.
        ImDrawFlags corners = ImDrawFlags_RoundCornersNone;
        if (i == 0) corners |= ImDrawFlags_RoundCornersLeft;
        if (i + 1 == choices.size()) corners |= ImDrawFlags_RoundCornersRight;
        if (selected || hovered)
            draw->AddRectFilled(ImVec2(x, origin.y), ImVec2(x + w, origin.y + h), selected ? kSelected : kHover,
                                corners == ImDrawFlags_RoundCornersNone ? 0.0f : px(c, 8), corners);
        draw->AddText(ImVec2(x + px(c, 14), origin.y + (h - ImGui::GetFontSize()) / 2), selected ? kAccent : kBody,
                      label.c_str());
        edges.push_back(x);
        x += w;
    }
    for (std::size_t i = 1; i < edges.size(); ++i)
        draw->AddLine(ImVec2(edges[i], origin.y), ImVec2(edges[i], origin.y + h), kControlBorder, 1.0f);
    draw->AddRect(origin, ImVec2(x, origin.y + h), kControlBorder, px(c, 8), 0, 1.0f);
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + h));
    ImGui::Dummy(ImVec2(x - origin.x, 0));
    ImGui::PopID();
    return changed;
}

void tabs(ViewContext& c, std::string* value, const std::vector<TabItem>& items) {
    const float h = px(c, 42);
    ImGui::SetCursorPosX(px(c, 22));
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const std::string current = *value;
    float x = origin.x;
    float right = origin.x;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const TabItem& item = items[i];
        if (i > 0) x += px(c, 4);
        const bool selected = item.value == current;
        FontScope font(selected ? c.font_bold : c.font_regular, 14);
        const ImVec2 size = ImGui::CalcTextSize(item.label);
        const float w = size.x + 2 * px(c, 14);
        ImGui::SetCursorScreenPos(ImVec2(x, origin.y));
        ImGui::PushID(item.value.c_str());
        if (ImGui::InvisibleButton("##tab", ImVec2(w, h)) && !selected) *value = item.value;
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        note_item_rect(c, item.label);
        note_item_rect(c, "tab:" + item.value);
        if (hovered && !selected) draw->AddRectFilled(ImVec2(x, origin.y), ImVec2(x + w, origin.y + h), kHover);
        draw->AddText(ImVec2(x + px(c, 14), origin.y + (h - size.y) / 2), selected ? kAccent : kBody, item.label);
        if (selected) draw->AddRectFilled(ImVec2(x, origin.y + h - px(c, 2)), ImVec2(x + w, origin.y + h), kAccent);
        x += w;
        right = x;
    }
    note_rect(c, "tabs", origin, ImVec2(right, origin.y + h));
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    draw->AddLine(ImVec2(window->Pos.x, origin.y + h), ImVec2(window->Pos.x + window->Size.x, origin.y + h), kRule,
                  1.0f);
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + h + 1));
    ImGui::Dummy(ImVec2(1, 0));
}

int page_header(ViewContext& c, const char* title, std::string_view subtitle,
                const std::vector<HeaderButton>& buttons) {
    ImGui::Dummy(ImVec2(1, px(c, 16)));
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float available = ImGui::GetContentRegionAvail().x;
    float total = 0;
    for (const HeaderButton& b : buttons) total += button_width(c, b.label, b.style);
    if (!buttons.empty()) total += px(c, 8) * static_cast<float>(buttons.size() - 1);
    ImVec2 after;
    float bottom = 0;
    float right = 0;
    {
        FontScope font(c.font_bold, 22);
        ColorScope colour(ImGuiCol_Text, kBody);
        ImGui::TextUnformatted(title);
        note_item_rect(c, "page-title");
        after = ImGui::GetCursorPos();
        bottom = ImGui::GetItemRectMax().y;
        right = ImGui::GetItemRectMax().x;
    }
    // A subtitle too long for the room beside the title and the buttons
    // (a run id at scale 2 in the smallest window) goes whole to a line of
    // its own below them: an id cut under a button says nothing.
    std::string below;
    if (!subtitle.empty()) {
        FontScope font(c.font_regular, 14);
        const std::string text = shorten_text(subtitle, 300);
        const float size = ImGui::GetFontSize();
        const float left = right + px(c, 16);
        const float room = std::max(0.0f, origin.x + available - total - px(c, 16) - left);
        const float width = ImGui::CalcTextSize(text.c_str()).x;
        if (width <= room) {
            ImGui::GetWindowDrawList()->AddText(ImVec2(left, bottom - 1.3f * size), kSecondary, text.c_str());
            note_rect(c, "page-sub", ImVec2(left, bottom - 1.3f * size), ImVec2(left + width, bottom));
        } else {
            below = text;
        }
    }
    int pressed = -1;
    if (!buttons.empty()) {
        ImGui::SetCursorScreenPos(ImVec2(origin.x + available - total, bottom - px(c, 34)));
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            if (i > 0) ImGui::SameLine(0, px(c, 8));
            const HeaderButton& b = buttons[i];
            if (button(c, b.label, b.style, b.enabled, b.reason)) pressed = static_cast<int>(i);
        }
    }
    ImGui::SetCursorPos(after);
    if (!below.empty()) {
        FontScope font(c.font_regular, 14);
        ImGui::Dummy(ImVec2(1, px(c, 4)));
        ImGui::BeginGroup();
        wrapped_text(below, available, kSecondary);
        ImGui::EndGroup();
        note_item_rect(c, "page-sub");
    }
    tight_spacer();
    return pressed;
}

std::string pipeline_glyph(std::int32_t state, int index) {
    if (state == pipeline_done) return "✓";
    if (state == pipeline_stopped) return "■";
    if (state == pipeline_failed) return "✕";
    return std::to_string(index + 1);
}

void pipeline_strip(ViewContext& c, const std::array<PipelineStep, 5>& steps) {
    const float available = ImGui::GetContentRegionAvail().x;
    const ImVec2 o = ImGui::GetCursorScreenPos();
    // A detail too long for its cell wraps to a second line (the strip grows
    // for all five) rather than running under the cell's edge; a third line
    // would be cut with "…".
    const float cell_room = available / 5 - px(c, 44) - px(c, 8);
    std::array<std::string, 5> details;
    std::array<std::vector<LineSpan>, 5> detail_spans;  // the lines drawn; a clipped one is cut with "…"
    std::size_t detail_lines = 1;
    {
        FontScope font(c.font_regular, 12.5f);
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const std::string& detail = details[i] =
                steps[i].detail.empty() ? std::string("—") : shorten_text(steps[i].detail, 80);
            const std::vector<LineSpan> spans = wrap_current(detail, std::max(1.0f, cell_room));
            for (std::size_t k = 0; k < spans.size() && k < 2; ++k) {
                const bool rest = k == 1 && spans.size() > 2;
                detail_spans[i].push_back({spans[k].begin, rest ? detail.size() : spans[k].end, rest || spans[k].clipped});
            }
            detail_lines = std::max(detail_lines, detail_spans[i].size());
        }
    }
    const float detail_step = px(c, 12.5f) * 1.55f;
    const float h = px(c, 14) * 1.55f + 2 * px(c, 12) + detail_step * static_cast<float>(detail_lines);
    const float rounding = px(c, 12);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(o, ImVec2(o.x + available, o.y + h), kWhite, rounding);
    note_rect(c, "pipeline", o, ImVec2(o.x + available, o.y + h));
    const float cell = available / 5;
    for (int i = 0; i < 5; ++i) {
        const PipelineStep& step = steps[static_cast<std::size_t>(i)];
        const float m = o.x + static_cast<float>(i) * cell;
        if (step.state == pipeline_current) {
            const ImDrawFlags corners = i == 0   ? ImDrawFlags_RoundCornersLeft
                                        : i == 4 ? ImDrawFlags_RoundCornersRight
                                                 : ImDrawFlags_RoundCornersNone;
            draw->AddRectFilled(ImVec2(m, o.y), ImVec2(m + cell, o.y + h), kSelected, rounding, corners);
        }
        if (i > 0) draw->AddLine(ImVec2(m, o.y), ImVec2(m, o.y + h), kRule, 1.0f);
        ImU32 fill = kWhite, outline = kControlBorder, glyph_colour = kFaint;
        if (step.state == pipeline_done) fill = outline = kDone, glyph_colour = kWhite;
        if (step.state == pipeline_current) fill = outline = kAccent, glyph_colour = kWhite;
        if (step.state == pipeline_stopped) fill = outline = kStopped, glyph_colour = kWhite;
        if (step.state == pipeline_failed) fill = outline = kDanger, glyph_colour = kWhite;
        const ImVec2 centre(m + px(c, 24), o.y + px(c, 23));
        draw->AddCircleFilled(centre, px(c, 10), fill);
        draw->AddCircle(centre, px(c, 10) - 1, outline, 0, px(c, 2));
        {
            FontScope font(c.font_bold, 11);
            const std::string glyph = pipeline_glyph(step.state, i);
            const ImVec2 size = ImGui::CalcTextSize(glyph.c_str());
            draw->AddText(ImVec2(centre.x - size.x / 2, centre.y - size.y / 2), glyph_colour, glyph.c_str());
        }
        const ImVec2 clip_min(m, o.y), clip_max(m + cell - px(c, 8), o.y + h);
        layout_rect("box-open:step", clip_min, clip_min);
        draw->PushClipRect(clip_min, clip_max, true);
        {
            FontScope font(c.font_bold, 14);
            const ImU32 colour = step.state == pipeline_current   ? kAccent
                                 : step.state == pipeline_waiting ? kSecondary
                                                                  : kBody;
            drawn_text(draw, ImVec2(m + px(c, 44), o.y + px(c, 12)), colour, printable_text(step.label));
        }
        {
            FontScope font(c.font_regular, 12.5f);
            const std::size_t n = static_cast<std::size_t>(i);
            const std::string& detail = details[n];
            const ImVec2 first(m + px(c, 44), o.y + px(c, 12) + px(c, 14) * 1.55f);
            ImVec2 lines_max = first;
            for (std::size_t k = 0; k < detail_spans[n].size(); ++k) {
                const LineSpan& span = detail_spans[n][k];
                const std::string line = detail.substr(span.begin, span.end - span.begin);
                const ImVec2 end = drawn_text(draw, ImVec2(first.x, first.y + detail_step * static_cast<float>(k)), kSecondary,
                                              span.clipped ? fit_width(line, cell_room) : line);
                lines_max = ImVec2(std::max(lines_max.x, end.x), end.y);
            }
            layout_breaks(detail, detail_spans[n], first, lines_max);
        }
        draw->PopClipRect();
        layout_rect("box:step", clip_min, clip_max);
    }
    draw->AddRect(o, ImVec2(o.x + available, o.y + h), kRule, rounding, 0, 1.0f);
    ImGui::Dummy(ImVec2(available, h));
}

void begin_card(ViewContext& c, const char* id, float padding_y) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, kWhite);
    ImGui::PushStyleColor(ImGuiCol_Border, kRule);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, px(c, 12));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(c, 22), px(c, padding_y)));
    ImGui::BeginChild(id, ImVec2(0, 0),
                      ImGuiChildFlags_Borders | ImGuiChildFlags_AlwaysUseWindowPadding | ImGuiChildFlags_AutoResizeY,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    open_box("card");
}

void end_card() {
    // What the card holds stays inside its padding (the window's work
    // rectangle), sideways and below.
    if (layout_recorded()) {
        const ImGuiWindow* w = ImGui::GetCurrentWindow();
        close_box("card", w->WorkRect.Min, ImVec2(w->WorkRect.Max.x, w->Pos.y + w->Size.y));
    }
    ImGui::EndChild();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
}

void form_row(ViewContext& c, const char* label, const std::function<void(float)>& body, bool no_rule) {
    const float x_local = ImGui::GetCursorPosX();
    const float width = ImGui::GetContentRegionAvail().x;
    if (!no_rule) dotted_rule(c, ImGui::GetCursorScreenPos(), width);
    ImGui::Dummy(ImVec2(1, px(c, 8)));
    const float y = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(y + (px(c, 34) - ImGui::GetFontSize()) / 2);
    {
        ColorScope colour(ImGuiCol_Text, kBody);
        ImGui::TextUnformatted(label);
    }
    note_item_rect(c, std::string("field:") + label);
    ImGui::SetCursorPos(ImVec2(x_local + px(c, 192), y));
    ImGui::BeginGroup();
    if (body) body(width - px(c, 192));
    ImGui::EndGroup();
    ImGui::SetCursorPosX(x_local);
    ImGui::Dummy(ImVec2(1, px(c, 8)));
}

void form_text_start(ViewContext& c, float height) {
    const float h = height > 0 ? height : ImGui::GetFontSize();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max(0.0f, (px(c, 34) - h) / 2));
}

float checkbox_height(ViewContext& c) {
    return ImGui::GetFontSize() + 2 * px(c, 3);
}

Table::Table(ViewContext& c, const std::vector<float>& fractions, float total_width)
    : context(&c), left(ImGui::GetCursorPosX()), total(total_width), pad(px(c, kCellPad)) {
    float offset = 0;
    for (float f : fractions) {
        offsets.push_back(offset);
        widths.push_back(f * total_width);
        offset += f * total_width;
    }
}

void Table::fit_columns(const std::vector<float>& given) {
    // Where the columns need more than the table has, the room around the
    // cells' contents gives way first, down to a third of itself: a word, an
    // id or a badge kept whole is worth more than the space beside it.
    std::vector<float> needs = given;
    needs.resize(widths.size(), 0.0f);
    float sum = 0;
    std::size_t padded = 0;
    for (float need : needs) {
        sum += need;
        if (need > 0) ++padded;
    }
    const float full = px(*context, kCellPad);
    pad = full;
    if (sum > total && padded > 0) {
        const float cut = std::min(2 * (full - px(*context, kCellPadLeast)), (sum - total) / static_cast<float>(padded));
        pad = full - cut / 2;
        for (float& need : needs) need = std::max(0.0f, need - cut);
    }
    float deficit = 0, slack = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const float need = needs[i];
        if (widths[i] < need) deficit += need - widths[i];
        else slack += widths[i] - need;
    }
    if (deficit <= 0 || slack <= 0) return;
    const float moved = std::min(deficit, slack);
    float offset = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const float need = needs[i];
        if (widths[i] < need) widths[i] += (need - widths[i]) * moved / deficit;
        else widths[i] -= (widths[i] - need) * moved / slack;
        offsets[i] = offset;
        offset += widths[i];
    }
}

// A pixel more than the text measures: a cell exactly as wide as its word
// could cut it for a rounding of the widths.
float cell_need(ViewContext& c, ImFont* font, float size, std::string_view text) {
    FontScope scope(font, size);
    return widest_word_current(printable_text(text)) + 1 + px(c, 24);
}

float cell_line_need(ViewContext& c, ImFont* font, float size, std::string_view text) {
    FontScope scope(font, size);
    return ImGui::CalcTextSize(printable_text(text).c_str()).x + 1 + px(c, 24);
}

void table_header(Table& table, const std::vector<const char*>& headers, const std::vector<float>& cell_needs) {
    ViewContext& c = *table.context;
    FontScope font(c.font_bold, 12.5f);
    {
        std::vector<float> needs = cell_needs;
        needs.resize(std::max(needs.size(), headers.size()), 0.0f);
        // A heading is short: it keeps its line whole where the table can
        // give it the room.
        for (std::size_t i = 0; i < headers.size(); ++i)
            needs[i] = std::max(needs[i], ImGui::CalcTextSize(printable_text(headers[i]).c_str()).x + 1 + px(c, 24));
        table.fit_columns(needs);
    }
    const float y = ImGui::GetCursorPosY();
    float lowest = y + px(c, 9) + ImGui::GetFontSize();
    for (std::size_t i = 0; i < headers.size() && i < table.offsets.size(); ++i) {
        // A heading wider than its column wraps inside it instead of
        // running into the next one.
        ImGui::SetCursorPos(ImVec2(table.offsets[i] + table.left + table.pad, y + px(c, 9)));
        wrapped_text(headers[i], std::max(table.widths[i] - 2 * table.pad, px(c, 16)), kSecondary);
        lowest = std::max(lowest, ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY());
    }
    ImGui::SetCursorPos(ImVec2(table.left, lowest + px(c, 9)));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddLine(at, ImVec2(at.x + table.total, at.y), kRule, 1.0f);
}

void table_row(const Table& table, const std::function<void(std::size_t column, float width)>& cell) {
    ViewContext& c = *table.context;
    const float y = ImGui::GetCursorPosY();
    float lowest = y;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    for (std::size_t i = 0; i < table.offsets.size(); ++i) {
        ImGui::SetCursorPos(ImVec2(table.offsets[i] + table.left + table.pad, y + px(c, 9)));
        ImGui::PushID(static_cast<int>(i));
        const float cell_x = ImGui::GetCursorScreenPos().x;
        open_box("cell");
        ImGui::BeginGroup();
        if (cell) cell(i, table.widths[i] - 2 * table.pad);
        ImGui::EndGroup();
        // What a cell holds stays inside its padding, clear of its neighbours.
        if (layout_recorded())
            close_box("cell", ImVec2(cell_x, ImGui::GetItemRectMin().y),
                      ImVec2(cell_x + table.widths[i] - 2 * table.pad, ImGui::GetItemRectMax().y));
        ImGui::PopID();
        lowest = std::max(lowest, ImGui::GetItemRectMax().y - window->Pos.y + window->Scroll.y);
    }
    ImGui::SetCursorPos(ImVec2(table.left, lowest + px(c, 9)));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddLine(at, ImVec2(at.x + table.total, at.y), kRule, 1.0f);
    ImGui::Dummy(ImVec2(1, 1));
}

void facts(ViewContext& c, const std::vector<Fact>& rows, float label_width, float room) {
    const float x = ImGui::GetCursorPosX();
    float width = ImGui::GetContentRegionAvail().x;
    if (room > 0) width = std::min(width, room);
    for (const Fact& fact : rows) {
        const float y = ImGui::GetCursorPosY();
        colored_text(fact.label, kSecondary);
        ImGui::SetCursorPos(ImVec2(x + px(c, label_width) + px(c, 16), y));
        const float value_width = width - px(c, label_width) - px(c, 16);
        const std::string_view value = fact.value.empty() ? std::string_view("—") : std::string_view(fact.value);
        if (fact.mono) {
            FontScope font(c.font_mono, 12);
            wrapped_text(value, value_width, kBody);
        } else if (fact.bold) {
            FontScope font(c.font_bold, 0);
            wrapped_text(value, value_width, kBody);
        } else {
            FontScope font(c.font_regular, 0);
            wrapped_text(value, value_width, kBody);
        }
        ImGui::SetCursorPosX(x);
        ImGui::Dummy(ImVec2(1, px(c, 2)));
    }
}

void frameworks_panel(ViewContext& c, const FrameworksView& view, const char* id, float font_size) {
    ImGui::PushID(id);
    bool open = false;
    {
        FontScope font(c.font_regular, font_size);
        ColorScope colours;
        colours.push(ImGuiCol_Header, rgba(0, 0, 0, 0));
        colours.push(ImGuiCol_Text, kSecondary);
        const std::string label =
            shorten_text("作り（推定）: " + view.summary + "（参考。判定には使わない）", 200) + "###frameworks";
        // With the frame's padding above and below: the node's box (and the
        // keyboard's focus ring inside it) would otherwise be only as tall
        // as the line and cross its glyphs.
        open = ImGui::TreeNodeEx(label.c_str(), ImGuiTreeNodeFlags_NoTreePushOnOpen | ImGuiTreeNodeFlags_SpanAvailWidth |
                                                    ImGuiTreeNodeFlags_FramePadding);
        note_item_rect(c, "作り（推定）");
    }
    if (open) {
        FontScope font(c.font_regular, 12.5f);
        ImGui::Indent(px(c, 22));
        if (view.lines.empty())
            colored_paragraph(
                "目印の表にあるフレームワーク・部品の手がかりが見つからなかった（自社の作りのプラグインなど）。",
                kSecondary);
        for (const std::string& line : view.lines) colored_paragraph("根拠: " + line, kSecondary);
        if (!view.note.empty()) colored_paragraph("※ " + view.note, kSecondary);
        colored_paragraph("DLL をバイト列として読んで推定したもので、確かではありません（プラグインが偽ることもできます）。"
                          "判定には使いません。",
                          kFaint);
        ImGui::Unindent(px(c, 22));
    }
    ImGui::PopID();
}

void progress_bar(ViewContext& c, float fraction, float width) {
    const float h = px(c, 8);
    const float clamped = std::clamp(fraction, 0.0f, 1.0f);
    const ImVec2 o = ImGui::GetCursorScreenPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(o, ImVec2(o.x + width, o.y + h), kHover, px(c, 4));
    if (width * clamped > 0)
        draw->AddRectFilled(o, ImVec2(o.x + width * clamped, o.y + h), fraction >= 1 ? kDone : kAccent, px(c, 4));
    draw->AddRect(o, ImVec2(o.x + width, o.y + h), kRule, px(c, 4), 0, 1.0f);
    ImGui::Dummy(ImVec2(width, h));
}

void section_heading(ViewContext& c, const char* title, std::string_view note) {
    {
        FontScope font(c.font_bold, 15);
        colored_text(title, kBody);
    }
    note_item_rect(c, std::string("h2:") + title);
    if (!note.empty()) {
        ImGui::SameLine(0, px(c, 12));
        FontScope font(c.font_regular, 12.5f);
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + px(c, 2));
        wrapped_text(note, ImGui::GetContentRegionAvail().x, kSecondary);
    }
    ImGui::Dummy(ImVec2(1, px(c, 4)));
}

void small_heading(ViewContext& c, const char* text) {
    {
        FontScope font(c.font_bold, 13.5f);
        colored_text(text, kSecondary);
    }
    ImGui::Dummy(ImVec2(1, px(c, 2)));
}

void body_text(const char* text) {
    ImGui::TextUnformatted(text);
    layout_item("text:", text);
}

void colored_text(const char* text, ImU32 colour) {
    ColorScope scope(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text);
    layout_item("text:", text);
}

void fitted_text(std::string_view text, ImU32 colour, std::size_t max_chars) {
    const std::string shown = shorten_text(text, max_chars);
    colored_text(shown.c_str(), colour);
}

void wrapped_text(std::string_view text, float width, ImU32 colour) {
    const std::string printable = printable_text(text);
    const std::vector<LineSpan> lines = wrap_current(printable, std::max(1.0f, width));
    ColorScope scope(ImGuiCol_Text, colour);
    StyleScope spacing;
    spacing.push(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.55f * ImGui::GetFontSize()));
    draw_lines(printable, lines, std::max(1.0f, width));
}

void paragraph(std::string_view text, float width) {
    wrapped_text(text, width, kBody);
}

void paragraph_full_width(std::string_view text) {
    paragraph(text, ImGui::GetContentRegionAvail().x);
}

void colored_paragraph(std::string_view text, ImU32 colour) {
    wrapped_text(text, ImGui::GetContentRegionAvail().x, colour);
}

void hanging_text(std::string_view text, float first_width, float width, float x, ImU32 colour) {
    const std::string printable = printable_text(text);
    const std::vector<LineSpan> lines = wrap_current(printable, std::max(1.0f, width), std::max(0.0f, first_width));
    ColorScope scope(ImGuiCol_Text, colour);
    StyleScope spacing;
    const float size = ImGui::GetFontSize();
    spacing.push(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.55f * size));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const LineSpan& line = lines[i];
        if (i == 0) {
            ImGui::SameLine(0, 0);
        } else {
            ImGui::SetCursorPosX(x);
        }
        if (line.begin == line.end) {
            ImGui::Dummy(ImVec2(i == 0 ? 0.0f : 1.0f, size));
        } else {
            draw_line(printable, line, i == 0 ? std::max(0.0f, first_width) : std::max(1.0f, width));
            layout_item("text:", std::string_view(printable).substr(line.begin, line.end - line.begin));
        }
    }
    layout_breaks(printable, lines);
}

void notice_box(ViewContext& c, int level, const char* icon, std::string_view text,
                const std::function<void(float)>& body) {
    ImU32 bg = kSelected, border = rgba(184, 202, 242), fg = kBody;
    if (level == 2) bg = rgba(251, 228, 228), border = rgba(239, 183, 183), fg = rgba(109, 20, 20);
    if (level == 1) bg = rgba(253, 240, 214), border = rgba(240, 212, 156), fg = rgba(94, 58, 0);
    if (level == 3) bg = kHover, border = kControlBorder, fg = kBody;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, bg);
    ImGui::PushStyleColor(ImGuiCol_Border, border);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, px(c, 8));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(c, 16), px(c, 12)));
    const float y = ImGui::GetCursorPosY();
    ImGui::PushID(y > 0 ? static_cast<int>(y) : 0);
    ImGui::BeginChild("##notice", ImVec2(0, 0),
                      ImGuiChildFlags_Borders | ImGuiChildFlags_AlwaysUseWindowPadding | ImGuiChildFlags_AutoResizeY,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    open_box("notice");
    {
        FontScope font(c.font_bold, 14);
        colored_text(icon, fg);
    }
    ImGui::SameLine(0, px(c, 12));
    ImGui::BeginGroup();
    {
        ColorScope colour(ImGuiCol_Text, fg);
        if (body)
            body(ImGui::GetContentRegionAvail().x);
        else
            wrapped_text(text, ImGui::GetContentRegionAvail().x, fg);
    }
    ImGui::EndGroup();
    if (layout_recorded()) {
        const ImGuiWindow* w = ImGui::GetCurrentWindow();
        close_box("notice", w->WorkRect.Min, ImVec2(w->WorkRect.Max.x, w->Pos.y + w->Size.y));
    }
    ImGui::EndChild();
    ImGui::PopID();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
}

VerdictStyle verdict_style(std::string_view verdict) {
    if (verdict == "pass") return {rgba(29, 127, 71), rgba(226, 243, 232), "✓", "合格", false};
    if (verdict == "fail") return {rgba(194, 37, 37), rgba(251, 228, 228), "✕", "不合格", false};
    if (verdict == "crashed") return {rgba(138, 29, 82), rgba(246, 224, 235), "‼", "落ちた・固まった", false};
    if (verdict == "warn") return {rgba(154, 90, 0), rgba(253, 240, 214), "▲", "警告", false};
    if (verdict == "reference") return {rgba(54, 103, 156), rgba(227, 237, 248), "ⓘ", "参考", false};
    if (verdict == "running") return {rgba(100, 109, 123), rgba(238, 240, 243), "…", "実行中", true};
    return {rgba(100, 109, 123), rgba(238, 240, 243), "–", "未実施", true};
}

float verdict_badge_width(ViewContext& c, std::string_view verdict, const std::optional<std::string>& label,
                          float height) {
    const VerdictStyle s = verdict_style(verdict);
    FontScope font(c.font_bold, height > 26 ? 13.0f : 12.5f);
    const std::string text = label ? printable_text(*label) : std::string(s.label);
    const float box = std::max(ImGui::CalcTextSize(s.icon).x, px(c, 14));
    return px(c, 6) + box + (text.empty() ? px(c, 6) : px(c, 9) + ImGui::CalcTextSize(text.c_str()).x + px(c, 6));
}

void verdict_badge(ViewContext& c, std::string_view verdict, std::optional<std::string> label, float height) {
    const VerdictStyle s = verdict_style(verdict);
    const float h = px(c, height);
    FontScope font(c.font_bold, height > 26 ? 13.0f : 12.5f);
    const std::string text = label ? printable_text(*label) : std::string(s.label);
    const float icon_width = ImGui::CalcTextSize(s.icon).x;
    const float box = std::max(icon_width, px(c, 14));
    const float width = px(c, 6) + box +
                        (text.empty() ? px(c, 6) : px(c, 9) + ImGui::CalcTextSize(text.c_str()).x + px(c, 6));
    const ImVec2 o = ImGui::GetCursorScreenPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(o, ImVec2(o.x + width, o.y + h), s.bg, px(c, 6));
    if (s.muted) draw->AddRect(o, ImVec2(o.x + width, o.y + h), rgba(183, 190, 201), px(c, 6), 0, 1.0f);
    const float ty = o.y + (h - ImGui::GetFontSize()) / 2;
    draw->AddText(ImVec2(o.x + px(c, 6) + (box - icon_width) / 2, ty), s.fg, s.icon);
    if (!text.empty()) draw->AddText(ImVec2(o.x + px(c, 6) + box + px(c, 6), ty), s.fg, text.c_str());
    ImGui::Dummy(ImVec2(width, h));
    layout_item("badge:", text.empty() ? std::string_view(s.icon) : std::string_view(text));
}

}  // namespace quarnel::ui::widgets

namespace quarnel::ui {

std::int64_t FinishedRun::count(std::string_view key) const {
    const auto found = counts.find(std::string(key));
    return found == counts.end() ? 0 : found->second;
}

}  // namespace quarnel::ui
