// The frame: top bar, navigation column and the work area in which the
// chosen screen is drawn, then the image viewer and the front dialog.
#include "ui/shell/draw.h"

#include <algorithm>
#include <functional>

#include <imgui_stdlib.h>

#include "ui/model.h"
#include "ui/shell/screens.h"
#include "ui/shell/shell.h"
#include "ui/view/window_words.h"
#include "ui/widgets/widgets.h"

namespace quarnel::ui {

namespace {

constexpr float kBarHeight = 56;
constexpr float kNavWide = 232;
constexpr float kNavFolded = 64;
constexpr const char* kSearchHint = "⌕  テストの ID・シートの ID・プラグインの名前で探す";

// The screen the work area draws: the home screen in place of a screen whose
// record is missing (a plan without an intake, a result without its run).
ModelScreen shown_screen(const Model& m) {
    switch (m.screen) {
    case ModelScreen::plan: return m.intake ? ModelScreen::plan : ModelScreen::home;
    case ModelScreen::running: return m.run ? ModelScreen::running : ModelScreen::home;
    case ModelScreen::result: return m.document ? ModelScreen::result : ModelScreen::home;
    case ModelScreen::history:
    case ModelScreen::settings:
    case ModelScreen::help: return m.screen;
    default: return ModelScreen::home;
    }
}

// What the work area shows: the screen, and on the result screen the run,
// on the plan screen the input, on the running screen whether the run has
// ended (its result comes up in place of the running page).
std::string page_of(const Model& m) {
    const ModelScreen screen = shown_screen(m);
    std::string page = std::to_string(static_cast<std::uint32_t>(screen));
    switch (screen) {
    case ModelScreen::plan: if (m.intake) page += "|" + m.intake->input; break;
    case ModelScreen::running: if (m.run) page += m.run->outcome ? "|finished" : "|running"; break;
    case ModelScreen::result: if (m.document) page += "|" + m.document->run_id; break;
    default: break;
    }
    return page;
}

void draw_screen(ViewContext& c) {
    Model& m = *c.model;
    switch (m.screen) {
    case ModelScreen::plan: m.intake ? draw_plan(c) : draw_home(c); break;
    case ModelScreen::running: m.run ? draw_running(c) : draw_home(c); break;
    case ModelScreen::result: m.document ? draw_result(c) : draw_home(c); break;
    case ModelScreen::history: draw_history(c); break;
    case ModelScreen::settings: draw_settings(c); break;
    case ModelScreen::help: draw_help(c); break;
    default: draw_home(c); break;
    }
}

}  // namespace

void draw(ViewContext& c) {
    if (c.item_rects) c.item_rects->clear();
    if (!c.model) return;
    widgets::record_layout(c.item_rects);
    Model& m = *c.model;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos, ImGuiCond_Always, ImVec2(0, 0));
    ImGui::SetNextWindowSize(viewport->WorkSize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, widgets::kPageBg);
    widgets::FontScope frame_font(c.font_regular, 14);
    ImGui::Begin("##quarnel", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    const ImVec2 available = ImGui::GetContentRegionAvail();
    const float width = available.x;
    draw_top_bar(c, width);
    const float height = available.y - widgets::px(c, kBarHeight);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    draw_nav(c, height);
    const float nav = widgets::px(c, m.nav_collapsed ? kNavFolded : kNavWide);
    ImGui::SetCursorScreenPos(ImVec2(p.x + nav, p.y));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(widgets::px(c, 28), widgets::px(c, 20)));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, widgets::kPageBg);
    if (std::string page = page_of(m); page != m.shown_page) {
        ImGui::SetNextWindowScroll(ImVec2(-1.0f, 0.0f));
        m.shown_page = std::move(page);
    }
    ImGui::BeginChild("##work", ImVec2(width - nav, height), ImGuiChildFlags_AlwaysUseWindowPadding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(widgets::px(c, 22), widgets::px(c, 18)));
    draw_screen(c);
    ImGui::PopStyleVar();
    ImGui::Dummy(ImVec2(1, widgets::px(c, 40)));
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    draw_image_viewer(c);
    draw_dialogs(c);
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    widgets::record_layout(nullptr);
}

void draw_top_bar(ViewContext& c, float width) {
    Model& m = *c.model;
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const float bar = widgets::px(c, kBarHeight);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(o, ImVec2(o.x + width, o.y + bar), widgets::kWhite);
    draw->AddLine(ImVec2(o.x, o.y + bar - 1), ImVec2(o.x + width, o.y + bar - 1), widgets::kRule, 1.0f);
    if (c.icon.width > 0 && c.icon.height > 0) {
        const ImVec2 at(o.x + widgets::px(c, 20), o.y + (bar - widgets::px(c, 28)) / 2);
        draw->AddImage(c.icon.ref, at, ImVec2(at.x + widgets::px(c, 28), at.y + widgets::px(c, 28)));
    }
    const float text_x = o.x + widgets::px(c, 58);
    float right = text_x;
    {
        widgets::FontScope font(c.font_bold, 15);
        draw->AddText(ImVec2(text_x, o.y + widgets::px(c, 9)), widgets::kBody, "Plugin Quarnel");
        right = std::max(right, text_x + ImGui::CalcTextSize("Plugin Quarnel").x);
    }
    {
        widgets::FontScope font(c.font_regular, 12);
        const std::string line =
            widgets::shorten_text(m.version.empty() ? std::string("開発者向け") : m.version + " 開発者向け", 512);
        draw->AddText(ImVec2(text_x, o.y + widgets::px(c, 30)), widgets::kSecondary, line.c_str());
        right = std::max(right, text_x + ImGui::CalcTextSize(line.c_str()).x);
    }
    const float search_x = right + widgets::px(c, 20);
    const float search_w = std::min(std::max(o.x + width - search_x - widgets::px(c, 120), widgets::px(c, 160)), widgets::px(c, 520));
    ImGui::SetCursorScreenPos(ImVec2(search_x, o.y + (bar - widgets::px(c, 34)) / 2));
    {
        widgets::StyleScope styles;
        styles.push(ImGuiStyleVar_FramePadding,
                    ImVec2(widgets::px(c, 12), std::max(0.0f, (widgets::px(c, 34) - ImGui::GetFontSize()) / 2)));
        styles.push(ImGuiStyleVar_FrameRounding, widgets::px(c, 8));
        styles.push(ImGuiStyleVar_FrameBorderSize, 1.0f);
        widgets::ColorScope colours;
        colours.push(ImGuiCol_FrameBg, widgets::kHover);
        colours.push(ImGuiCol_Border, widgets::kControlBorder);
        colours.push(ImGuiCol_TextDisabled, widgets::kFaint);
        ImGui::SetNextItemWidth(search_w);
        if (ImGui::InputTextWithHint("##search", kSearchHint, &m.search)) m.apply_search();
        widgets::note_item_rect(c, "search");
    }
    ImGui::SetCursorScreenPos(
        ImVec2(o.x + width - widgets::px(c, 20) - 2 * widgets::px(c, 34) - widgets::px(c, 4), o.y + (bar - widgets::px(c, 34)) / 2));
    if (widgets::button(c, "⚙##top-settings", widgets::button_quiet, true, {})) m.go_to(ModelScreen::settings);
    ImGui::SameLine(0, widgets::px(c, 4));
    if (widgets::button(c, "?##top-help", widgets::button_quiet, true, {})) m.go_to(ModelScreen::help);
    ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + bar));
    widgets::tight_spacer();
}

bool nav_item(ViewContext& c, const char* icon, const char* label, bool selected, bool folded, float width) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = widgets::px(c, 38);
    ImGui::PushID(label);
    const bool clicked = ImGui::InvisibleButton("##nav", ImVec2(width, h));
    widgets::note_item_rect(c, label);
    if (selected && c.item_rects) widgets::note_item_rect(c, std::string("selected:") + label);
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (selected || hovered)
        draw->AddRectFilled(p, ImVec2(p.x + width, p.y + h), selected ? widgets::kSelected : widgets::kHover, widgets::px(c, 8));
    widgets::FontScope font(selected ? c.font_bold : c.font_regular, 14);
    const ImU32 colour = selected ? widgets::kAccent : widgets::kBody;
    const float y = p.y + (h - ImGui::GetFontSize()) / 2;
    const float icon_width = ImGui::CalcTextSize(icon).x;
    draw->AddText(ImVec2(p.x + widgets::px(c, 12) + (widgets::px(c, 20) - icon_width) / 2, y), colour, icon);
    if (!folded) draw->AddText(ImVec2(p.x + widgets::px(c, 44), y), colour, label);
    return clicked;
}

namespace {

// The stamp in one of its forms: 0 with the year, 1 without it. Only a stamp
// in its usual shape ("2025-01-31 12:34") loses its year; anything else
// stays as the document wrote it.
std::string recent_run_stamp(const RecentRun& run, int form) {
    const std::string stamp = short_timestamp(run.started_at);
    const bool usual = stamp.size() == 16 && stamp[4] == '-' && stamp[7] == '-' && stamp[10] == ' ';
    return usual && form == 1 ? stamp.substr(5) : stamp;
}

// The run's marks, each a piece that is never parted.
std::vector<std::string> recent_run_marks(const RecentRun& run) {
    const std::string line = run_counts_text(run);
    std::vector<std::string> marks;
    const std::string_view rest = std::string_view(line).substr(short_timestamp(run.started_at).size());
    // The marks follow the stamp, each after a "、".
    constexpr std::string_view kComma = "、";
    std::size_t at = 0;
    while (at < rest.size()) {
        if (rest.substr(at, kComma.size()) == kComma) at += kComma.size();
        const std::size_t next = rest.find(kComma, at);
        marks.emplace_back(rest.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
        at = next == std::string_view::npos ? rest.size() : next;
    }
    return marks;
}

std::vector<std::string> recent_run_wrapped(const RecentRun& run, int form, float room,
                                            const std::function<float(const std::string&)>& width) {
    std::vector<std::string> lines = {recent_run_stamp(run, form)};
    for (const std::string& mark : recent_run_marks(run)) {
        // A line ends after its "、", so the next line starts with a mark.
        const std::string joined = lines.back() + "、" + mark;
        if (lines.back().empty() || width(joined) <= room) lines.back() = joined;
        else {
            lines.back() += "、";
            lines.push_back(mark);
        }
    }
    return lines;
}

}  // namespace

std::vector<std::vector<std::string>> recent_run_lines(const std::vector<RecentRun>& runs, std::size_t count, float room,
                                                       const std::function<float(const std::string&)>& width) {
    // Dates written one way with the year and another way without it, side
    // by side, read as two kinds of date: the whole list keeps the year only
    // where every row keeps it on one line.
    const std::size_t n = std::min(count, runs.size());
    int form = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (width(run_counts_text(runs[i])) > room) form = 1;
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < n; ++i) rows.push_back(recent_run_wrapped(runs[i], form, room, width));
    return rows;
}

void draw_nav(ViewContext& c, float height) {
    Model& m = *c.model;
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const float n = widgets::px(c, m.nav_collapsed ? kNavFolded : kNavWide);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(o, ImVec2(o.x + n, o.y + height), widgets::kWhite);
    draw->AddLine(ImVec2(o.x + n - 1, o.y), ImVec2(o.x + n - 1, o.y + height), widgets::kRule, 1.0f);
    const float entry = n - widgets::px(c, 24);
    const bool folded = m.nav_collapsed;
    ImGui::SetCursorScreenPos(ImVec2(o.x + widgets::px(c, 12), o.y + widgets::px(c, 16)));
    ImGui::BeginGroup();
    {
        widgets::StyleScope spacing;
        spacing.push(ImGuiStyleVar_ItemSpacing, ImVec2(widgets::px(c, 4), widgets::px(c, 4)));
        const ModelScreen s = shown_screen(m);
        // A stored run's page belongs to the history it is kept in, whether
        // opened from there, from the recent runs or at the end of a run.
        const bool home = s == ModelScreen::home || s == ModelScreen::plan || s == ModelScreen::running;
        const bool history = s == ModelScreen::history || s == ModelScreen::result;
        struct Entry {
            const char* icon;
            const char* label;
            bool selected;
            ModelScreen target;
        };
        const Entry entries[] = {{"⌂", "ホーム", home, ModelScreen::home},
                                 {"☰", "履歴", history, ModelScreen::history},
                                 {"⚙", "設定", s == ModelScreen::settings, ModelScreen::settings},
                                 {"?", "ヘルプ", s == ModelScreen::help, ModelScreen::help}};
        for (const Entry& e : entries)
            if (nav_item(c, e.icon, e.label, e.selected, folded, entry)) m.go_to(e.target);
        if (!folded) {
            ImGui::Dummy(ImVec2(1, widgets::px(c, 12)));
            {
                widgets::FontScope font(c.font_regular, 12);
                ImGui::Indent(widgets::px(c, 12));
                widgets::colored_text("最近の実行", widgets::kFaint);
                ImGui::Unindent(widgets::px(c, 12));
            }
            const float text_room = entry - widgets::px(c, 24);
            std::vector<std::vector<std::string>> rows;
            {
                widgets::FontScope font(c.font_regular, 12);
                rows = recent_run_lines(m.recent, 3, text_room,
                                        [](const std::string& t) { return ImGui::CalcTextSize(t.c_str()).x; });
            }
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const RecentRun& run = m.recent[i];
                // The name's line is cut to the row's width with "…", so a
                // long name ends inside the row on a whole letter; the lines
                // of the time and the marks are whole, the row as tall as
                // they need (a mark wider than the whole row alone is cut).
                std::string first;
                std::vector<std::string> second;
                {
                    widgets::FontScope font(c.font_regular, 14);
                    first = widgets::fit_width(
                        widgets::shorten_text((run.plugin.empty() ? std::string("（名前なし）") : run.plugin) + " " + run.version, 60),
                        text_room);
                }
                {
                    widgets::FontScope font(c.font_regular, 12);
                    for (const std::string& line : rows[i]) second.push_back(widgets::fit_width(line, text_room));
                }
                const float row_h = widgets::px(c, 14) * 1.55f + 2 * widgets::px(c, 6) +
                                    widgets::px(c, 12) * 1.4f * static_cast<float>(second.size());
                const ImVec2 r = ImGui::GetCursorScreenPos();
                ImGui::PushID(static_cast<int>(i));
                if (ImGui::InvisibleButton("##recent", ImVec2(entry, row_h)))
                    c.send("open_run", string_field_json("run_id", run.id));
                widgets::note_item_rect(c, "recent:" + run.id);
                const bool hovered = ImGui::IsItemHovered();
                ImGui::PopID();
                if (hovered) draw->AddRectFilled(r, ImVec2(r.x + entry, r.y + row_h), widgets::kHover, widgets::px(c, 8));
                draw->PushClipRect(r, ImVec2(r.x + entry, r.y + row_h), true);
                const ImVec2 text_min(r.x + widgets::px(c, 12), r.y);
                const ImVec2 text_max(text_min.x + text_room, r.y + row_h);
                widgets::open_box("recent-row");
                {
                    widgets::FontScope font(c.font_regular, 14);
                    widgets::drawn_text(draw, ImVec2(text_min.x, r.y + widgets::px(c, 6)), widgets::kBody, first);
                }
                {
                    widgets::FontScope font(c.font_regular, 12);
                    for (std::size_t k = 0; k < second.size(); ++k)
                        widgets::drawn_text(draw,
                                            ImVec2(text_min.x, r.y + widgets::px(c, 6) + widgets::px(c, 14) * 1.55f +
                                                                   widgets::px(c, 12) * 1.4f * static_cast<float>(k)),
                                            widgets::kSecondary, second[k]);
                }
                widgets::close_box("recent-row", text_min, text_max);
                draw->PopClipRect();
            }
        }
    }
    ImGui::EndGroup();
    ImGui::SetCursorScreenPos(ImVec2(o.x + widgets::px(c, 12), o.y + height - widgets::px(c, 16) - widgets::px(c, 38)));
    if (nav_item(c, folded ? "»" : "«", "一覧をたたむ", false, folded, entry)) m.nav_collapsed = !m.nav_collapsed;
}

void notice_area(ViewContext& c) {
    const Model& m = *c.model;
    if (m.busy && m.screen != ModelScreen::running) {
        ImGui::Dummy(ImVec2(1, widgets::px(c, 16)));
        widgets::notice_box(c, 0, "…", *m.busy);
    }
    if (m.notice && !m.notice->text.empty()) {
        ImGui::Dummy(ImVec2(1, widgets::px(c, 16)));
        const int level = m.notice->level;
        if (level == 2)
            widgets::notice_box(c, 2, "✕", window_text(m.notice->text));
        else if (level == 1)
            widgets::notice_box(c, 1, "▲", window_text(m.notice->text));
        else
            widgets::notice_box(c, 0, "ⓘ", window_text(m.notice->text));
    }
}

}  // namespace quarnel::ui
