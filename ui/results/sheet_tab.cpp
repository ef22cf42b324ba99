// The sheet tab: the run's results by test or by sheet id, worst first, with
// the filter bar and a detail under each clicked test row.
#include <algorithm>
#include <set>

#include "ui/model.h"
#include "ui/results/evidence_rows.h"
#include "ui/results/frame_cache.h"
#include "ui/results/result_screens.h"
#include "ui/results/result_style.h"
#include "ui/results/sheet_rows.h"
#include "ui/view/run_texts.h"
#include "ui/widgets/text_fit.h"
#include "ui/view/window_words.h"
#include "ui/widgets/widgets.h"

namespace quarnel::ui {
namespace {

// The rows of the last frames, so a document of thousands of tests is not
// sorted, filtered and measured again on every frame; only the rows that
// may be seen are drawn.
struct RowCache {
    results::FrameKey key;
    std::vector<std::uint64_t> order;  // every position, worst first
    std::vector<RowKeys> keys;         // by position: verdict and group (texts moved into `texts`)
    RowTextIndex texts;                // by position
    results::RowHeights heights;                // by position
    bool filtered = false;
    std::string filter, group, chip;
    std::vector<std::uint64_t> rows;   // the visible positions
};

template <typename Sorted, typename Keys>
RowCache& cached_rows(RowCache& cache, const ViewContext& c, const RunDocument& run, const Value& source, float W,
                      Sorted sorted, Keys keys_of) {
    if (!cache.key.holds(source)) {
        cache.order = sorted(run.document);
        cache.keys.clear();
        cache.texts.clear();
        for (std::size_t i = 0; source.is_array() && i < source.size(); ++i) {
            RowKeys keys = keys_of(source[i]);
            cache.texts.add_row(keys.texts);
            keys.texts.clear();
            cache.keys.push_back(std::move(keys));
        }
        cache.heights.heights.clear();
        cache.filtered = false;
    }
    cache.heights.keep(cache.keys.size(), W, c.scale);
    if (!cache.filtered || cache.filter != run.sheet_filter || cache.group != run.sheet_group ||
        cache.chip != run.verdict_filter) {
        cache.filtered = true;
        cache.filter = run.sheet_filter;
        cache.group = run.sheet_group;
        cache.chip = run.verdict_filter;
        cache.rows.clear();
        const std::vector<bool> text_hit = cache.texts.rows_containing(ascii_lower(run.sheet_filter));
        for (std::uint64_t i : cache.order)
            if (text_hit[i] && verdict_and_group_pass(run, cache.keys[i].verdict, cache.keys[i].group))
                cache.rows.push_back(i);
    }
    return cache;
}

// The group choices of the document, kept like the rows.
const std::vector<widgets::Choice>& group_choices(const Value& tests) {
    static results::FrameKey key;
    static std::vector<widgets::Choice> choices;
    if (!key.holds(tests)) {
        std::set<std::string> groups;
        if (tests.is_array())
            for (const Value& t : tests)
                if (std::string g = member_string(t, "group"); !g.empty()) groups.insert(std::move(g));
        choices = {{"", "まとまり: 全部"}};
        for (const std::string& g : groups) choices.push_back({g, g + " " + std::string(group_label(g))});
    }
    return choices;
}

RowCache& test_cache() {
    static RowCache cache;
    return cache;
}

RowCache& sheet_cache() {
    static RowCache cache;
    return cache;
}

void source_links(ViewContext& c, const Value& sources) {
    const std::size_t count = sources.is_array() ? sources.size() : 0;
    for (std::size_t k = 0; k < count; ++k) {
        const Value& s = sources[k];
        ImGui::PushID(static_cast<int>(k + 5000));
        const std::string label = widgets::shorten_text(source_link_text(s), 120) + "##source";
        widgets::FontScope font(c.font_regular, 12.5f);
        ImGui::PushStyleColor(ImGuiCol_Text, results::kLink);
        const ImVec2 size = ImGui::CalcTextSize(label.c_str(), nullptr, true);
        if (ImGui::Selectable(label.c_str(), false, 0, size) && c.send)
            c.send("open_external", string_field_json("url", member_string(s, "url")));
        ImGui::PopStyleColor();
        ImGui::PopID();
    }
}

void test_row_cell(ViewContext& c, const Value& row, const std::string& joined, std::size_t column, float w) {
    switch (column) {
    case 0: widgets::verdict_badge(c, member_string(row, "verdict"), std::nullopt, 24); break;
    case 1: {
        widgets::FontScope font(c.font_bold, 14.0f);
        widgets::paragraph(joined.empty() ? std::string("—") : joined, w);
        break;
    }
    case 2: {
        widgets::paragraph(member_string(row, "test"), w);
        std::string title = window_text(member_string(row, "title"));
        if (const std::string cls = member_string(row, "class_name"); !cls.empty()) title += "・" + cls;
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::wrapped_text(title, w, results::kGrey);
        break;
    }
    case 3: widgets::wrapped_text(window_text(member_string(row, "message")), w, results::kGrey); break;
    default: widgets::fitted_text(member_string(row, "group"), results::kDark, 8); break;
    }
}

void test_detail(ViewContext& c, const RunDocument& run, const Value& row, float W) {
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
        const std::string files = evidence_files_text(row);
        const std::vector<widgets::Choice> images = evidence_images(row);
        widgets::facts(c,
                       {{"計測値", measurements_text(member_view(row, "measurements")), false, false},
                        {"証跡", files.empty() ? std::string("なし") : files, false, false},
                        {"前の版", previous_build_text(run.document, row), false, false}},
                       120);
        if (const Value& sources = member_view(row, "sources"); sources.is_array() && !sources.empty()) {
            widgets::colored_text("出典", results::kGrey);
            source_links(c, sources);
        }
        if (!images.empty() && run.has_evidence_folder) {
            results::gap(c, 8);
            evidence_thumbnails(c, run.run_id, images, member_string(row, "test"));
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

std::size_t draw_test_view(ViewContext& c, RunDocument& run, float W) {
    const Value& tests = member_view(run.document, "tests");
    widgets::Table table(c, {0.15f, 0.14f, 0.25f, 0.40f, 0.06f}, W);
    widgets::table_header(table, {"判定", "シートの ID", "テスト", "理由", "G"});
    RowCache& cache = cached_rows(test_cache(), c, run, tests, W, sorted_test_rows, test_row_keys);
    results::draw_rows_in_view(cache.heights, cache.rows, W, [&](std::size_t n, std::uint64_t i) {
        const Value& row = tests[i];
        const std::string key = "t" + std::to_string(i);
        const bool open = run.open_details.count(key) > 0;
        ImGui::PushID(static_cast<int>(i));
        const ImVec2 start = ImGui::GetCursorScreenPos();
        const ImVec2 start_local = ImGui::GetCursorPos();
        const std::vector<std::string> ids = member_strings(row, "sheet_ids");
        const std::string joined = join_texts(ids, "・");
        widgets::table_row(table, [&](std::size_t column, float w) { test_row_cell(c, row, joined, column, w); });
        const ImVec2 end = ImGui::GetCursorScreenPos();
        const ImVec2 end_local = ImGui::GetCursorPos();
        ImGui::SetCursorPos(start_local);
        const bool clicked = ImGui::InvisibleButton("##row", ImVec2(W, std::max(end.y - start.y, 1.0f)));
        if (c.item_rects) {
            widgets::note_item_rect(c, n == 0 ? std::string("row:first") : "row:" + member_string(row, "test"));
            widgets::note_item_rect(c, "row-verdict:" + member_string(row, "verdict"));
            for (const std::string& id : ids) widgets::note_item_rect(c, "row-sheet:" + id);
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
        if (open) test_detail(c, run, row, W);
        ImGui::PopID();
        return open;
    });
    return cache.rows.size();
}

void sheet_row_cell(ViewContext& c, const Value& row, std::size_t column, float w) {
    switch (column) {
    case 0: widgets::verdict_badge(c, member_string(row, "verdict"), std::nullopt, 24); break;
    case 1: {
        widgets::FontScope font(c.font_bold, 14.0f);
        widgets::fitted_text(member_string(row, "sheet_id"), results::kDark, 20);
        break;
    }
    case 2:
        widgets::wrapped_text(window_text(member_string(row, "message")), w, results::kGrey);
        source_links(c, member_view(row, "sources"));
        break;
    default: {
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::wrapped_text(sheet_sources_text(row), w, results::kGrey);
        break;
    }
    }
}

std::size_t draw_sheet_view(ViewContext& c, RunDocument& run, float W) {
    const Value& results = member_view(run.document, "results");
    const Value& tests = member_view(run.document, "tests");
    widgets::Table table(c, {0.15f, 0.15f, 0.52f, 0.18f}, W);
    widgets::table_header(table, {"判定", "シートの ID", "理由", "もと"});
    RowCache& cache = cached_rows(sheet_cache(), c, run, results, W, sorted_sheet_rows,
                                  [&](const Value& row) { return sheet_row_keys(row, tests); });
    results::draw_rows_in_view(cache.heights, cache.rows, W, [&](std::size_t, std::uint64_t i) {
        const Value& row = results[i];
        ImGui::PushID(static_cast<int>(i + 100000));
        widgets::table_row(table, [&](std::size_t column, float w) { sheet_row_cell(c, row, column, w); });
        ImGui::PopID();
        return false;
    });
    return cache.rows.size();
}

}  // namespace

void sheet_tab(ViewContext& c) {
    RunDocument& run = *c.model->document;
    const Value& tests = member_view(run.document, "tests");
    const float x0 = ImGui::GetCursorPosX();
    const float A = ImGui::GetContentRegionAvail().x;

    // At least 240 px, and as wide as its hint, which an empty field shows whole.
    constexpr const char* kFilterHint = "テストの ID・シートの ID・理由で絞る";
    const float filter_width =
        std::max(widgets::px(c, 240), ImGui::CalcTextSize(kFilterHint).x + 2 * widgets::px(c, 10) + widgets::px(c, 4));
    widgets::text_input(c, "##sheet-filter", &run.sheet_filter, kFilterHint, filter_width, nullptr);
    ImGui::SameLine(0, widgets::px(c, 8));

    widgets::combo(c, "##sheet-group", &run.sheet_group, group_choices(tests), widgets::px(c, 200));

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
    float total = 0;
    for (const widgets::Choice& v : views) total += ImGui::CalcTextSize(v.label.c_str()).x + widgets::px(c, 28);
    ImGui::SameLine(0, widgets::px(c, 8));
    // In a narrow window (the smallest one the program allows, at any scale)
    // the row is wider than the card: the switch then goes to the next line,
    // still right-aligned, rather than past the card's edge out of reach.
    if (ImGui::GetCursorPosX() + total > x0 + A) ImGui::NewLine();
    ImGui::SetCursorPosX(std::max(x0 + A - total, ImGui::GetCursorPosX()));
    widgets::segmented(c, "sheet-mode", &run.sheet_mode, views);

    results::gap(c, 10);
    const float W = ImGui::GetContentRegionAvail().x;
    const std::size_t n = run.sheet_mode == "test" ? draw_test_view(c, run, W) : draw_sheet_view(c, run, W);
    if (n == 0) {
        results::gap(c, 8);
        widgets::colored_text("絞り込みに当たるものがありません。", results::kGrey);
    }
}

}  // namespace quarnel::ui
