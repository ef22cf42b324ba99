// The history screen: stored runs grouped by plug-in, ticks for comparing
// and deleting, and the trend of a group's sheet verdicts.
#include <algorithm>
#include <optional>

#include "ui/flow/flow.h"
#include "ui/model.h"
#include "ui/results/frame_cache.h"
#include "ui/results/history_texts.h"
#include "ui/results/result_screens.h"
#include "ui/results/result_style.h"
#include "ui/shell/screens.h"
#include "ui/view/run_groups.h"
#include "ui/view/run_texts.h"
#include "ui/widgets/text_fit.h"
#include "ui/widgets/widgets.h"

namespace quarnel::ui {
namespace {

constexpr float kLeft = 260.0f;
constexpr ImU32 kSelected = IM_COL32(231, 238, 252, 255);

// What a run's row shows, read from its list entry once.
struct RunRowTexts {
    std::string id, select_label, started, version, preset, isolation;
    std::vector<widgets::Choice> badges;
};

RunRowTexts run_row_texts(const Value& run) {
    RunRowTexts t;
    t.id = member_string(run, "id");
    t.select_label = "##select:" + t.id;
    t.started = short_timestamp(member_string(run, "started_at"));
    t.version = member_string(run, "version");
    t.preset = listed_level_text(run);
    t.isolation = member_string(run, "isolation");
    t.badges = run_summary_badges(run);
    for (widgets::Choice& b : t.badges)
        if (b.value == "stopped") b.value = "not_run";
    return t;
}

void history_run_cell(ViewContext& c, HistoryView& h, const RunRowTexts& run, std::size_t row, std::size_t column,
                      float w) {
    const std::string& id = run.id;
    switch (column) {
    case 0: {
        bool ticked = h.selected.count(id) > 0;
        if (widgets::checkbox(c, run.select_label.c_str(), &ticked, true)) {
            if (ticked) h.selected.insert(id);
            else h.selected.erase(id);
        }
        if (c.item_rects) widgets::note_item_rect(c, "select:" + std::to_string(row));
        break;
    }
    case 1: {
        widgets::body_text(run.started.c_str());
        widgets::FontScope font(c.font_mono, 12.0f);
        widgets::wrapped_text(id, w, results::kGrey);
        break;
    }
    case 2: widgets::paragraph(run.version, w); break;
    // Wraps inside its column: in a narrow window one line ran under the badges.
    case 3: widgets::paragraph(run.preset, w); break;
    case 4: {
        // On one line, 4 apart, as far as the column holds them; the next
        // goes under them instead of into the containment column.
        float used = 0;
        for (std::size_t i = 0; i < run.badges.size(); ++i) {
            const float width = widgets::verdict_badge_width(c, run.badges[i].value, run.badges[i].label, 24);
            if (i && used + widgets::px(c, 4) + width <= w) {
                ImGui::SameLine(0, widgets::px(c, 4));
                used += widgets::px(c, 4) + width;
            } else {
                used = width;
            }
            widgets::verdict_badge(c, run.badges[i].value, run.badges[i].label, 24);
        }
        break;
    }
    case 5: {
        if (run.isolation == "uncontained") {
            widgets::FontScope font(c.font_bold, 14.0f);
            widgets::colored_text("外", IM_COL32(154, 90, 0, 255));
        } else {
            widgets::body_text(run.isolation == "contained" ? "中" : "—");
        }
        break;
    }
    default:
        if (widgets::button(c, "開く##run", 2, true, {}) && c.send) c.send("open_run", string_field_json("run_id", id));
        break;
    }
}

// One row of the trend: a sheet id's verdicts (`member` "sheets"), or those of
// a test without a sheet id ("tests").
void trend_cell(ViewContext& c, const char* member, const std::string& sheet_id, const Value& runs, std::size_t column,
                float) {
    if (column == 0) {
        widgets::FontScope font(c.font_bold, 14.0f);
        widgets::fitted_text(sheet_id, results::kDark, 20);
        return;
    }
    const Value& run = runs.is_array() && column - 1 < runs.size() ? runs[column - 1] : member_view(runs, "");
    const std::string verdict = member_string(member_view(run, member), sheet_id);
    if (verdict.empty()) widgets::colored_text("—", results::kGrey);
    else widgets::verdict_badge(c, verdict, std::string(), 24);
}

std::string trend_run_label(const Value& runs, const std::string& id) {
    if (runs.is_array())
        for (const Value& run : runs) {
            if (member_string(run, "id") != id) continue;
            std::string time = short_timestamp(member_string(run, "started_at"));
            if (time.size() > 5) time = time.substr(5);
            return widgets::shorten_text(member_string(run, "version"), 16) + " " + time;
        }
    return id;
}

void empty_card(ViewContext& c, const std::string& text, bool paragraph) {
    widgets::begin_card(c, "history-empty", 18);
    if (paragraph) widgets::colored_paragraph(text, results::kGrey);
    else widgets::colored_text(text.c_str(), results::kGrey);
    widgets::end_card();
}

}  // namespace

void draw_history(ViewContext& c) {
    Model& m = *c.model;
    if (!m.history) m.history.emplace();
    HistoryView& h = *m.history;
    const bool run_going = m.run && m.run->running;

    widgets::pipeline_strip(c, workflow_pipeline(m));
    const std::vector<widgets::HeaderButton> buttons = {
        {"2 つを比べる", 0, h.selected.size() == 2, "比べる実行を 2 つ選んでください"},
        {"消す…", 3, !h.selected.empty() && !run_going, run_going ? "実行の途中は消せません" : "消す実行を選んでください"},
    };
    const int pressed =
        widgets::page_header(c, "履歴", "この PC に保存した実行（新しい順）。結果は外へ送りません。", buttons);
    if (pressed == 0) m.request_comparison();
    if (pressed == 1) m.open_delete_dialog();
    notice_area(c);
    // A list the top bar's search narrowed says so, and how to see it all.
    if (h.loaded && !h.filter.empty()) {
        ImGui::Dummy(ImVec2(1, widgets::px(c, 16)));
        widgets::notice_box(c, 0, "ⓘ", {}, [&](float w) {
            widgets::wrapped_text(history_filter_text(h.filter, element_count(h.runs)), w, widgets::kBody);
            ImGui::Dummy(ImVec2(1, widgets::px(c, 4)));
            if (widgets::button(c, "絞り込みをやめる##history-filter", widgets::button_outlined, true, {})) {
                m.search.clear();
                m.apply_search();
            }
        });
    }
    ImGui::Dummy(ImVec2(1, widgets::px(c, 16)));

    if (!h.loaded) {
        empty_card(c, "読んでいます…", false);
        return;
    }
    // Grouping 1,000 runs, the groups' two lines and the rows' heights are
    // kept while the same list is shown.
    static results::FrameKey groups_key;
    static std::vector<RunGroup> groups;
    static std::vector<std::pair<std::string, std::string>> group_lines;
    static results::RowHeights group_heights;
    static std::vector<std::uint64_t> group_rows;
    static results::RowHeights run_heights;
    static std::string heights_group;
    static std::vector<std::optional<RunRowTexts>> run_texts;  // by position in the list, read when first drawn
    const bool list_kept = groups_key.holds(h.runs);
    if (!list_kept) {
        groups = group_runs_by_plugin(h.runs);
        run_texts.assign(element_count(h.runs), std::nullopt);
        group_lines.clear();
        group_rows.clear();
        for (const RunGroup& g : groups) {
            const std::string name = g.plugin.empty() ? std::string("（名前なし）") : g.plugin;
            group_lines.emplace_back(
                widgets::shorten_text(widgets::printable_text(name), 40),
                widgets::shorten_text(
                    widgets::printable_text(g.vendor + "、実行 " + std::to_string(g.run_positions.size())), 40));
            group_rows.push_back(group_rows.size());
        }
        group_heights.heights.clear();
        run_heights.heights.clear();
    }
    if (groups.empty()) {
        empty_card(c,
                   h.filter.empty() ? std::string("まだ実行がありません。プラグインを入れて、テストを始めると、ここに並びます。")
                                    : "「" + h.filter + "」に当たる実行はありません。",
                   true);
        return;
    }
    auto chosen_it = std::find_if(groups.begin(), groups.end(), [&](const RunGroup& g) { return g.key == h.group; });
    if (chosen_it == groups.end()) {
        chosen_it = groups.begin();
        h.group = chosen_it->key;
    }
    const RunGroup& chosen = *chosen_it;

    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(255, 255, 255, 255));
    ImGui::PushStyleColor(ImGuiCol_Border, results::kRule);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, widgets::px(c, 12));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild("history", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();

    // Left column: the plug-in groups.
    ImGui::SetCursorPos(ImVec2(widgets::px(c, 16), widgets::px(c, 18)));
    ImGui::BeginGroup();
    widgets::section_heading(c, "プラグイン", {});
    group_heights.keep(groups.size(), 0, c.scale);
    results::draw_rows_in_view(group_heights, group_rows, widgets::px(c, kLeft - 32), [&](std::size_t, std::uint64_t i) {
        const RunGroup& g = groups[i];
        ImGui::PushID(static_cast<int>(i));
        const ImVec2 size(widgets::px(c, kLeft - 32), widgets::px(c, 14 * 1.4f + 12.5f * 1.4f + 2 * 8));
        const ImVec2 p = ImGui::GetCursorScreenPos();
        if (ImGui::InvisibleButton("##plugin", size) && g.key != h.group) m.select_run_group(g.key);
        if (c.item_rects) widgets::note_item_rect(c, "plugin:" + g.plugin);
        const bool is_chosen = g.key == chosen.key;
        if (is_chosen || ImGui::IsItemHovered())
            draw->AddRectFilled(p, ImVec2(p.x + size.x, p.y + size.y),
                                is_chosen ? kSelected : IM_COL32(245, 247, 251, 255), widgets::px(c, 8));
        draw->PushClipRect(p, ImVec2(p.x + size.x, p.y + size.y), true);
        const auto& [line1, line2] = group_lines[i];
        {
            widgets::FontScope font(c.font_bold, 14.0f);
            draw->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(p.x + widgets::px(c, 10), p.y + widgets::px(c, 8)),
                          results::kDark, line1.c_str());
        }
        {
            widgets::FontScope font(c.font_regular, 12.5f);
            draw->AddText(ImGui::GetFont(), ImGui::GetFontSize(),
                          ImVec2(p.x + widgets::px(c, 10), p.y + widgets::px(c, 8 + 14 * 1.4f)), results::kGrey, line2.c_str());
        }
        draw->PopClipRect();
        ImGui::PopID();
        return false;
    });
    ImGui::EndGroup();
    const float left_bottom = ImGui::GetCursorPosY();

    // Right column: the chosen group's runs, the comparison and the trend.
    const float right_x = widgets::px(c, kLeft + 22);
    const float W = ImGui::GetWindowWidth() - right_x - widgets::px(c, 22);
    ImGui::SetCursorPos(ImVec2(right_x, widgets::px(c, 18)));
    ImGui::BeginGroup();
    ImGui::PushItemWidth(W);
    {
        widgets::FontScope font(c.font_bold, 15.0f);
        widgets::fitted_text((chosen.plugin.empty() ? std::string("（名前なし）") : chosen.plugin) + " の実行", results::kDark, 80);
        widgets::note_item_rect(c, "h2:runs");
    }
    {
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::colored_text("2 つ選ぶと比べられます（古いほうを基準にします）", results::kGrey);
    }
    ImGui::Dummy(ImVec2(1, widgets::px(c, 6)));
    ImGui::BeginChild("##runs", ImVec2(W, 0), ImGuiChildFlags_AutoResizeY,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    {
        widgets::Table table(c, {0.06f, 0.22f, 0.10f, 0.12f, 0.30f, 0.10f, 0.10f}, ImGui::GetContentRegionAvail().x);
        // The run id (one word of digits), the version and the open button
        // stay whole in their columns.
        // Measured once per list, group and scale (a group may hold 1,000 runs).
        static std::vector<float> needs;
        static std::string needs_group;
        static float needs_scale = 0;
        if (needs.empty() || needs_group != chosen.key || needs_scale != c.scale || !list_kept) {
            needs.assign(7, 0.0f);
            for (std::uint64_t position : chosen.run_positions) {
                const Value& run = h.runs[position];
                needs[1] = std::max(needs[1], widgets::cell_need(c, c.font_mono, 12.0f, member_string(run, "id")));
                // The start time is one line.
                needs[1] = std::max(needs[1], widgets::cell_line_need(c, c.font_regular, 14.0f,
                                                                      short_timestamp(member_string(run, "started_at"))));
                // A level's name is one word (かんたん確認), never parted.
                needs[3] = std::max(needs[3], widgets::cell_need(c, c.font_regular, 14.0f, listed_level_text(run)));
                needs[2] = std::max(needs[2], widgets::cell_need(c, c.font_regular, 14.0f, member_string(run, "version")));
            }
            // The widest of the run's badges, each on its own line at worst.
            for (std::uint64_t position : chosen.run_positions)
                for (const widgets::Choice& b : run_summary_badges(h.runs[position]))
                    needs[4] = std::max(needs[4], widgets::verdict_badge_width(c, b.value == "stopped" ? "not_run" : b.value,
                                                                               b.label, 24) +
                                                      widgets::px(c, 24));
            needs[0] = widgets::checkbox_height(c) + widgets::px(c, 24);
            needs[6] = widgets::button_width(c, "開く##run", 2) + widgets::px(c, 24);
            needs_group = chosen.key;
            needs_scale = c.scale;
        }
        widgets::table_header(table, {"", "日時", "版", "段階", "結果", "閉じ込め", ""}, needs);
        ImDrawList* rows = ImGui::GetWindowDrawList();
        const float table_width = ImGui::GetContentRegionAvail().x;
        if (!run_heights.keep(chosen.run_positions.size(), table_width, c.scale) || heights_group != chosen.key) {
            heights_group = chosen.key;
            run_heights.heights.assign(chosen.run_positions.size(), -1.0f);
        }
        std::vector<std::uint64_t> run_rows(chosen.run_positions.size());
        for (std::size_t j = 0; j < run_rows.size(); ++j) run_rows[j] = j;
        draw_rows_in_view(run_heights, run_rows, table_width, [&](std::size_t, std::uint64_t j) {
            std::optional<RunRowTexts>& texts = run_texts[chosen.run_positions[j]];
            if (!texts) texts = run_row_texts(h.runs[chosen.run_positions[j]]);
            const RunRowTexts& run = *texts;
            const std::string& id = run.id;
            const bool ticked = h.selected.count(id) > 0;
            ImGui::PushID(id.c_str(), id.c_str() + id.size());
            const ImVec2 top = ImGui::GetCursorScreenPos();
            const float avail = ImGui::GetContentRegionAvail().x;
            // A ticked row's background goes under the row, drawn after it.
            if (ticked) {
                rows->ChannelsSplit(2);
                rows->ChannelsSetCurrent(1);
            }
            widgets::table_row(table, [&](std::size_t column, float w) {
                history_run_cell(c, h, run, j, column, w);
            });
            if (ticked) {
                rows->ChannelsSetCurrent(0);
                rows->AddRectFilled(top, ImVec2(top.x + avail, ImGui::GetCursorScreenPos().y), kSelected);
                rows->ChannelsMerge();
            }
            ImGui::PopID();
            return false;
        });
    }
    ImGui::EndChild();
    {
        widgets::FontScope font(c.font_regular, 12.5f);
        ImGui::Dummy(ImVec2(1, widgets::px(c, 6)));
        widgets::colored_text("「外」は、使う人が承諾して AppContainer の外で動かした実行です。", results::kGrey);
    }

    if (h.comparing || h.comparison) {
        widgets::column_separator(c, 18);
        widgets::section_heading(c, "比べた結果", {});
        if (h.comparing) {
            widgets::colored_text("比べています…", results::kGrey);
        } else {
            const Value& payload = *h.comparison;
            if (const std::string error = member_string(payload, "error"); !error.empty()) {
                widgets::notice_box(c, 2, "✕", error, {});
            } else {
                {
                    widgets::FontScope font(c.font_regular, 12.5f);
                    widgets::wrapped_text(compared_runs_text(payload), W, results::kGrey);
                }
                // W wide: the card's right margin is not room.
                draw_comparison(c, member_view(member_view(payload, "result"), "comparison"), W, false);
                ImGui::Dummy(ImVec2(1, 1));
                widgets::note_item_rect(c, "comparison-ready");
            }
        }
    }

    widgets::column_separator(c, 18);
    widgets::section_heading(c, "判定の移り変わり（不合格・警告が出たもの）", {});
    if (!h.trend) {
        widgets::colored_text("読んでいます…", results::kGrey);
    } else if (const std::vector<std::string> sheet_ids = trend_sheet_ids(*h.trend), test_ids = trend_test_ids(*h.trend);
               sheet_ids.empty() && test_ids.empty()) {
        widgets::colored_text("どの実行でも、不合格・警告は出ていません。", results::kGrey);
    } else {
        const Value& trend_runs = member_view(*h.trend, "runs");
        const std::size_t n = element_count(trend_runs);
        std::vector<float> fractions = {0.16f};
        for (std::size_t k = 0; k < n; ++k) fractions.push_back(0.84f / static_cast<float>(n));
        // A hang in a test without a sheet id has a row of its own, under
        // the test's id.
        std::vector<std::string> labels = {test_ids.empty() ? "シートの ID" : "シートの ID・テスト"};
        for (std::size_t k = 0; k < n; ++k) labels.push_back(trend_run_label(h.runs, member_string(trend_runs[k], "id")));
        std::vector<const char*> headers;
        for (const std::string& l : labels) headers.push_back(l.c_str());
        ImGui::BeginChild("##trend", ImVec2(W, 0), ImGuiChildFlags_AutoResizeY,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
        widgets::Table table(c, fractions, ImGui::GetContentRegionAvail().x);
        widgets::table_header(table, headers);
        for (const std::string& sheet_id : sheet_ids) {
            ImGui::PushID(sheet_id.c_str(), sheet_id.c_str() + sheet_id.size());
            widgets::table_row(table,
                               [&](std::size_t column, float w) { trend_cell(c, "sheets", sheet_id, trend_runs, column, w); });
            ImGui::PopID();
        }
        for (const std::string& test_id : test_ids) {
            ImGui::PushID("test");
            ImGui::PushID(test_id.c_str(), test_id.c_str() + test_id.size());
            widgets::table_row(table,
                               [&](std::size_t column, float w) { trend_cell(c, "tests", test_id, trend_runs, column, w); });
            ImGui::PopID();
            ImGui::PopID();
        }
        ImGui::EndChild();
    }
    ImGui::Dummy(ImVec2(1, widgets::px(c, 18)));
    ImGui::PopItemWidth();
    ImGui::EndGroup();

    const float H = std::max(ImGui::GetCursorPosY(), left_bottom + widgets::px(c, 18));
    draw->AddLine(ImVec2(origin.x + widgets::px(c, kLeft), origin.y),
                  ImVec2(origin.x + widgets::px(c, kLeft), origin.y + H), results::kRule, 1.0f);
    ImGui::SetCursorPosY(H);
    widgets::tight_spacer();
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
}

}  // namespace quarnel::ui
