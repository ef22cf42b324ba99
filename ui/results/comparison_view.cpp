// The comparison of a run with an earlier build: the change groups in a fixed
// order, measurements that moved, and differences of the conditions.
#include "ui/results/result_screens.h"

#include <algorithm>

#include "ui/model.h"
#include "ui/results/result_style.h"
#include "ui/results/verdict_words.h"
#include "ui/view/window_words.h"
#include "ui/widgets/widgets.h"

namespace quarnel::ui {
namespace {

std::string change_verdicts_text(const Value& change) {
    return result_verdict_text(member_view(change, "before")) + " → " + result_verdict_text(member_view(change, "after"));
}

// What the reason column says of a change: its message, or, where one run
// has no result for it, which one (a test new in this build, or one this
// build no longer has), so that "なし → 合格" reads as what it is.
std::string change_reason_text(const Value& change) {
    const std::string message = member_string(change, "message");
    if (!message.empty()) return window_text(message);
    if (!member_view(change, "before").is_object()) return "前の版には、この結果がない";
    if (!member_view(change, "after").is_object()) return "この版には、この結果がない";
    return {};
}

void change_cell(ViewContext& c, const Value& change, std::size_t column, float w) {
    switch (column) {
    case 0: {
        widgets::FontScope font(c.font_bold, 14.0f);
        widgets::paragraph(member_string(change, "id"), w);
        break;
    }
    case 1: {
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::wrapped_text(member_string(change, "class_name"), w, results::kGrey);
        break;
    }
    case 2: widgets::paragraph(change_verdicts_text(change), w); break;
    default: widgets::wrapped_text(change_reason_text(change), w, results::kGrey); break;
    }
}

void measurement_cell(const Value& m, std::size_t column, float w) {
    switch (column) {
    case 0: widgets::paragraph(member_string(m, "name"), w); break;
    case 1: widgets::wrapped_text(member_string(m, "class_name"), w, results::kGrey); break;
    case 2: widgets::paragraph(value_text(member_view(m, "before")), w); break;
    default: widgets::paragraph(value_text(member_view(m, "after")), w); break;
    }
}

}  // namespace

void draw_comparison(ViewContext& c, const Value& comparison, float width, bool baseline_line) {
    const float W = width > 0 ? width : ImGui::GetContentRegionAvail().x;
    if (!comparison.is_object()) {
        widgets::colored_text("比べた記録がありません。", results::kGrey);
        return;
    }
    if (member_string(comparison, "status") != "compared") {
        std::string why = member_string(member_view(comparison, "reason"), "message");
        if (why.empty()) why = "理由が記録されていない";
        widgets::wrapped_text("前の版とは比べていません: " + window_text(why), W, results::kGrey);
        return;
    }
    const Value& baseline = member_view(comparison, "baseline");
    if (baseline_line) {
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::wrapped_text("基準: " + member_string(baseline, "version") + "（実行 " + member_string(baseline, "run_id") +
                                  "、" + short_timestamp(member_string(baseline, "started_at")) + "）",
                              W, results::kGrey);
    }
    const Value& changes = member_view(comparison, "changes");
    for (const ChangeKind& kind : change_kinds()) {
        if (!changes.is_array()) break;
        std::vector<std::size_t> matching;
        for (std::size_t p = 0; p < changes.size(); ++p)
            if (member_string(changes[p], "kind") == kind.kind) matching.push_back(p);
        if (matching.empty()) continue;
        results::gap(c, 14);
        widgets::verdict_badge(c, kind.verdict, std::string(kind.label) + " " + std::to_string(matching.size()), 24);
        ImGui::PushID(kind.kind.data(), kind.kind.data() + kind.kind.size());
        // The reason column only where a row of the group has something to
        // say in it: an empty column would take half the table.
        const bool reasons = std::any_of(matching.begin(), matching.end(),
                                         [&](std::size_t p) { return !change_reason_text(changes[p]).empty(); });
        widgets::Table table(c, reasons ? std::vector<float>{0.16f, 0.18f, 0.24f, 0.42f}
                                        : std::vector<float>{0.32f, 0.32f, 0.36f},
                             W);
        // A test id keeps its line where the table has the room (up to 40 %
        // of it), and its column never cuts it inside a word; a class name
        // is one word too.
        std::vector<float> needs(3, 0.0f);
        for (std::size_t p : matching) {
            const std::string id = member_string(changes[p], "id");
            needs[0] = std::max(needs[0], std::max(widgets::cell_need(c, c.font_bold, 14, id),
                                                   std::min(widgets::cell_line_need(c, c.font_bold, 14, id), 0.4f * W)));
            needs[1] =
                std::max(needs[1], widgets::cell_need(c, c.font_regular, 12.5f, member_string(changes[p], "class_name")));
            needs[2] = std::max(needs[2], widgets::cell_need(c, c.font_regular, 14, change_verdicts_text(changes[p])));
        }
        if (reasons)
            widgets::table_header(table, {"ID", "クラス", "前 → いま", "理由"}, needs);
        else
            widgets::table_header(table, {"ID", "クラス", "前 → いま"}, needs);
        for (std::size_t p : matching) {
            ImGui::PushID(static_cast<int>(p));
            const Value& change = changes[p];
            widgets::table_row(table, [&](std::size_t column, float w) { change_cell(c, change, column, w); });
            ImGui::PopID();
        }
        ImGui::PopID();
    }
    if (!changes.is_array() || changes.empty()) {
        results::gap(c, 8);
        widgets::colored_text("判定の変化はありません。", results::kGrey);
    }
    if (const Value& listed = member_view(comparison, "changes_listed"); listed.is_boolean() && !listed.get<bool>()) {
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::wrapped_text("変化が多いので、全部は載っていません（書き出した JSON を見てください）。", W, results::kGrey);
    }
    if (const Value& measurements = member_view(comparison, "measurements");
        measurements.is_array() && !measurements.empty()) {
        results::gap(c, 14);
        {
            widgets::FontScope font(c.font_bold, 14.0f);
            widgets::body_text("計測値の大きな変化");
        }
        widgets::Table table(c, {0.34f, 0.26f, 0.20f, 0.20f}, W);
        std::vector<float> needs(4, 0.0f);
        for (const Value& m : measurements) {
            needs[0] = std::max(needs[0], widgets::cell_need(c, c.font_regular, 14, member_string(m, "name")));
            needs[1] = std::max(needs[1], widgets::cell_need(c, c.font_regular, 14, member_string(m, "class_name")));
        }
        widgets::table_header(table, {"名前", "クラス", "前", "いま"}, needs);
        for (std::size_t j = 0; j < measurements.size(); ++j) {
            ImGui::PushID(static_cast<int>(j + 2000));
            const Value& m = measurements[j];
            widgets::table_row(table, [&](std::size_t column, float w) { measurement_cell(m, column, w); });
            ImGui::PopID();
        }
    }
    if (const Value& notes = member_view(comparison, "notes"); notes.is_array() && !notes.empty()) {
        results::gap(c, 14);
        {
            widgets::FontScope font(c.font_bold, 14.0f);
            widgets::body_text("環境と条件の違い");
        }
        widgets::FontScope font(c.font_regular, 12.5f);
        for (const Value& note : notes) widgets::paragraph("・" + window_text(member_string(note, "message")), W);
    }
}

}  // namespace quarnel::ui
