// The sheet tab: the run's results by test or by sheet id, worst first, with
// the filter bar and a detail under each clicked test row.
#include <algorithm>

#include "ui/model.h"
#include "ui/results/evidence_rows.h"
#include "ui/results/frame_cache.h"
#include "ui/results/run_digest.h"
#include "ui/results/result_screens.h"
#include "ui/results/result_style.h"
#include "ui/results/sheet_rows.h"
#include "ui/view/run_texts.h"
#include "ui/widgets/text_fit.h"
#include "ui/view/window_words.h"
#include "ui/widgets/widgets.h"

namespace quarnel::ui {
namespace {

using core::run_model::SheetResult;
using core::run_model::Test;

void source_links(ViewContext& c, const std::vector<core::SheetSource>& sources) {
    for (std::size_t k = 0; k < sources.size(); ++k) {
        const core::SheetSource& s = sources[k];
        ImGui::PushID(static_cast<int>(k + 5000));
        const std::string label = widgets::shorten_text(source_link_text(s), 120) + "##source";
        widgets::FontScope font(c.font_regular, 12.5f);
        ImGui::PushStyleColor(ImGuiCol_Text, results::kLink);
        const ImVec2 size = ImGui::CalcTextSize(label.c_str(), nullptr, true);
        if (ImGui::Selectable(label.c_str(), false, 0, size) && c.send)
            c.send("open_external", string_field_json("url", s.url));
        ImGui::PopStyleColor();
        ImGui::PopID();
    }
}

void test_row_cell(ViewContext& c, const Test& row, const std::string& joined, std::size_t column, float w) {
    switch (column) {
    case 0: widgets::verdict_badge(c, row.verdict, std::nullopt, 24); break;
    case 1: {
        widgets::FontScope font(c.font_bold, 14.0f);
        widgets::paragraph(joined.empty() ? std::string("—") : joined, w);
        break;
    }
    case 2: {
        widgets::paragraph(row.test, w);
        std::string title = window_text(row.title);
        if (!row.class_name.empty()) title += "・" + row.class_name;
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::wrapped_text(title, w, results::kGrey);
        break;
    }
    case 3: {
        widgets::wrapped_text(window_text(row.message), w, results::kGrey);
        // What the test's pictures leave unsaid: a black picture otherwise
        // reads as an editor that draws nothing.
        const std::string note = pictures_note(row);
        if (!note.empty()) {
            widgets::FontScope font(c.font_regular, 12.5f);
            widgets::wrapped_text(note, w, results::kDark);
            widgets::note_item_rect(c, "row-picture:" + row.test);
        }
        break;
    }
    default: widgets::fitted_text(row.group, results::kDark, 8); break;
    }
}

void test_detail(ViewContext& c, RunDocument& run, std::uint64_t position, float W) {
    const Test& row = run.document.tests[position];
    const DetailTexts& texts = detail_texts(run, position);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + W * 0.15f);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(245, 247, 251, 255));
    ImGui::PushStyleColor(ImGuiCol_Border, results::kRule);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, widgets::px(c, 8));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(widgets::px(c, 14), widgets::px(c, 10)));
    ImGui::BeginChild("##detail", ImVec2(W * 0.85f, 0),
                      ImGuiChildFlags_Borders | ImGuiChildFlags_AlwaysUseWindowPadding | ImGuiChildFlags_AutoResizeY,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    {
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::facts(c,
                       {{"計測値", texts.measurements, false, false},
                        {"証跡", texts.files.empty() ? std::string("なし") : texts.files, false, false},
                        {"前の版", texts.previous, false, false}},
                       120);
        if (!row.sources.empty()) {
            widgets::colored_text("出典", results::kGrey);
            source_links(c, row.sources);
        }
        if (!texts.images.empty() && run.has_evidence_folder) {
            results::gap(c, 8);
            evidence_thumbnails(c, run.run_id, texts.images, row.test);
        }
    }
    widgets::note_item_rect(c, "detail-open");
    widgets::note_rect(c, "detail", ImGui::GetWindowPos(),
                       ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowSize().x,
                              ImGui::GetWindowPos().y + ImGui::GetWindowSize().y));
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
    results::gap(c, 9);
}

// The room of the verdict column: the widest badge, with the cell's padding
// as the other tables leave it.
float verdict_column_need(ViewContext& c) {
    float need = 0;
    for (const char* verdict : {"pass", "fail", "crashed", "warn", "reference", "not_run"})
        need = std::max(need, widgets::verdict_badge_width(c, verdict, std::nullopt, 24) + widgets::px(c, 24));
    return need;
}

std::size_t draw_test_view(ViewContext& c, RunDocument& run, float W) {
    const std::vector<Test>& tests = run.document.tests;
    widgets::Table table(c, {0.15f, 0.14f, 0.25f, 0.40f, 0.06f}, W);
    widgets::table_header(table, {"判定", "シートの ID", "テスト", "理由", "G"}, {verdict_column_need(c)});
    const std::vector<std::uint64_t>& rows = shown_rows(run.test_rows, run.digest.tests, run);
    run.test_rows.heights.keep_drawn(tests.size(), W, c.scale);
    results::draw_rows_in_view(run.test_rows.heights, rows, W, [&](std::size_t n, std::uint64_t i) {
        const Test& row = tests[i];
        const std::string key = "t" + std::to_string(i);
        const bool open = run.open_details.count(key) > 0;
        ImGui::PushID(static_cast<int>(i));
        const ImVec2 start = ImGui::GetCursorScreenPos();
        const ImVec2 start_local = ImGui::GetCursorPos();
        const std::string joined = join_texts(row.sheet_ids, "・");
        widgets::table_row(table, [&](std::size_t column, float w) { test_row_cell(c, row, joined, column, w); });
        const ImVec2 end = ImGui::GetCursorScreenPos();
        const ImVec2 end_local = ImGui::GetCursorPos();
        ImGui::SetCursorPos(start_local);
        const bool clicked = ImGui::InvisibleButton("##row", ImVec2(W, std::max(end.y - start.y, 1.0f)));
        if (c.item_rects) {
            widgets::note_item_rect(c, n == 0 ? std::string("row:first") : "row:" + row.test);
            widgets::note_item_rect(c, "row-verdict:" + row.verdict);
            for (const std::string& id : row.sheet_ids) widgets::note_item_rect(c, "row-sheet:" + id);
        }
        if (ImGui::IsItemHovered()) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            ImGui::GetWindowDrawList()->AddRectFilled(start, ImVec2(start.x + W, end.y), IM_COL32(36, 86, 211, 16));
        }
        ImGui::SetCursorPos(end_local);
        ImGui::Dummy(ImVec2(0, 0));
        if (clicked) {
            if (open) run.open_details.erase(key);
            else run.open_details.insert(key);
        }
        // A row drawn with its detail open is measured again when closed.
        if (open) test_detail(c, run, i, W);
        ImGui::PopID();
        return open;
    });
    return rows.size();
}

void sheet_row_cell(ViewContext& c, const SheetResult& row, std::size_t column, float w) {
    switch (column) {
    case 0: widgets::verdict_badge(c, row.verdict, std::nullopt, 24); break;
    case 1: {
        widgets::FontScope font(c.font_bold, 14.0f);
        widgets::fitted_text(row.sheet_id, results::kDark, 20);
        break;
    }
    case 2:
        widgets::wrapped_text(window_text(row.message), w, results::kGrey);
        source_links(c, row.sources);
        break;
    default: {
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::wrapped_text(sheet_sources_text(row), w, results::kGrey);
        break;
    }
    }
}

std::size_t draw_sheet_view(ViewContext& c, RunDocument& run, float W) {
    const std::vector<SheetResult>& results = run.document.results;
    widgets::Table table(c, {0.15f, 0.15f, 0.52f, 0.18f}, W);
    // The verdict's badge and the sheet id are drawn on one line each: their
    // columns take the room they need, so neither runs into the next.
    float id_need = 0;
    for (const SheetResult& r : results) id_need = std::max(id_need, widgets::cell_line_need(c, c.font_bold, 14.0f, r.sheet_id));
    widgets::table_header(table, {"判定", "シートの ID", "理由", "もと"}, {verdict_column_need(c), id_need});
    const std::vector<std::uint64_t>& rows = shown_rows(run.sheet_rows, run.digest.sheets, run);
    run.sheet_rows.heights.keep_drawn(results.size(), W, c.scale);
    results::draw_rows_in_view(run.sheet_rows.heights, rows, W, [&](std::size_t, std::uint64_t i) {
        ImGui::PushID(static_cast<int>(i + 100000));
        const ImVec2 start = ImGui::GetCursorScreenPos();
        widgets::table_row(table, [&](std::size_t column, float w) { sheet_row_cell(c, results[i], column, w); });
        // For a test host: which verdicts the table shows (the rows take no clicks).
        if (c.item_rects)
            widgets::note_rect(c, "sheet-row:" + results[i].verdict + ":" + results[i].sheet_id, start,
                               ImVec2(start.x + W, ImGui::GetCursorScreenPos().y));
        ImGui::PopID();
        return false;
    });
    return rows.size();
}

}  // namespace

void sheet_tab(ViewContext& c) {
    RunDocument& run = *c.model->document;
    const float x0 = ImGui::GetCursorPosX();
    const float A = ImGui::GetContentRegionAvail().x;

    // At least 240 px, and as wide as its hint, which an empty field shows whole.
    constexpr const char* kFilterHint = "テストの ID・シートの ID・理由で絞る";
    const float filter_width =
        std::max(widgets::px(c, 240), ImGui::CalcTextSize(kFilterHint).x + 2 * widgets::px(c, 10) + widgets::px(c, 4));
    widgets::text_input(c, "##sheet-filter", &run.sheet_filter, kFilterHint, filter_width, nullptr);
    ImGui::SameLine(0, widgets::px(c, 8));

    widgets::combo(c, "##sheet-group", &run.sheet_group, run.digest.groups, widgets::px(c, 200));

    for (const widgets::Choice& chip : verdict_chips()) {
        ImGui::SameLine(0, widgets::px(c, 8));
        const bool selected = run.verdict_filter == chip.value;
        widgets::FontScope font(selected ? c.font_bold : c.font_regular, 12.5f);
        ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, widgets::px(c, 14));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                            ImVec2(widgets::px(c, 10), (widgets::px(c, 28) - ImGui::GetFontSize()) * 0.5f));
        const ImU32 colours[2][5] = {
            {IM_COL32(255, 255, 255, 255), IM_COL32(245, 247, 251, 255), IM_COL32(231, 238, 252, 255),
             IM_COL32(197, 207, 220, 255), results::kDark},
            {IM_COL32(231, 238, 252, 255), IM_COL32(231, 238, 252, 255), IM_COL32(231, 238, 252, 255), results::kLink, results::kLink}};
        const ImGuiCol slots[5] = {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive, ImGuiCol_Border,
                                   ImGuiCol_Text};
        for (int k = 0; k < 5; ++k) ImGui::PushStyleColor(slots[k], colours[selected ? 1 : 0][k]);
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + widgets::px(c, 3));
        if (ImGui::Button((chip.label + "##chip").c_str())) run.verdict_filter = chip.value;
        widgets::note_item_rect(c, chip.label);
        ImGui::PopStyleColor(5);
        ImGui::PopStyleVar(3);
    }

    const std::vector<widgets::Choice> views = {{"test", "テストごと"}, {"sheet", "シートの ID ごと"}};
    // Measured as the switch draws its segments: the chosen one in bold.
    float total = 0;
    for (const widgets::Choice& v : views) {
        widgets::FontScope font(v.value == run.sheet_mode ? c.font_bold : c.font_regular, 14);
        total += ImGui::CalcTextSize(v.label.c_str()).x + widgets::px(c, 28);
    }
    ImGui::SameLine(0, widgets::px(c, 8));
    // In a narrow window (the smallest one the program allows, at any scale)
    // the row is wider than the card: the switch then goes to the next line,
    // still right-aligned, rather than past the card's edge out of reach.
    if (ImGui::GetCursorPosX() + total > x0 + A) ImGui::NewLine();
    ImGui::SetCursorPosX(std::max(x0 + A - total, ImGui::GetCursorPosX()));
    widgets::segmented(c, "sheet-mode", &run.sheet_mode, views);

    results::gap(c, 10);
    const float W = ImGui::GetContentRegionAvail().x;
    // Above the rows, where it is read before a long table: what the table
    // leaves out of the counts above it.
    const std::string note = counting_note(run);
    if (!note.empty()) {
        {
            widgets::FontScope font(c.font_regular, 12.5f);
            widgets::wrapped_text(note, W, results::kGrey);
            widgets::note_item_rect(c, "counting-note");
        }
        results::gap(c, 8);
    }
    const std::size_t n = run.sheet_mode == "test" ? draw_test_view(c, run, W) : draw_sheet_view(c, run, W);
    if (n == 0) {
        results::gap(c, 8);
        widgets::colored_text("絞り込みに当たるものがありません。", results::kGrey);
    }
}

}  // namespace quarnel::ui
