// The pluginval criteria tab: the reference level the system's own
// observations point to, and the aspects behind it. For reference only.
#include <functional>

#include "ui/model.h"
#include "ui/results/criteria_texts.h"
#include "ui/results/result_screens.h"
#include "ui/results/result_style.h"
#include "ui/view/window_words.h"
#include "ui/widgets/widgets.h"

namespace quarnel::ui {
namespace {

void criteria_cell(ViewContext& c, const Value& aspect, bool with_level, std::size_t column, float w) {
    // Without the level column every later column moves one to the left.
    const std::size_t kind = with_level || column == 0 ? column : column + 1;
    switch (kind) {
    case 0: widgets::body_text(("#" + std::to_string(member_number(aspect, "number"))).c_str()); break;
    case 1: widgets::body_text(std::to_string(member_number(aspect, "level")).c_str()); break;
    case 2: {
        widgets::paragraph(member_string(aspect, "title"), w);
        if (const std::string names = member_string(aspect, "pluginval_names"); !names.empty()) {
            widgets::FontScope font(c.font_regular, 12.5f);
            widgets::wrapped_text("pluginval v1.0.4 での名前: " + names, w, results::kGrey);
        }
        break;
    }
    case 3: {
        widgets::FontScope font(c.font_regular, 12.5f);
        if (const Value& refs = member_view(aspect, "refs"); refs.is_array())
            for (const Value& ref : refs) widgets::paragraph(member_string(ref, "ref") + " " + criteria_ref_text(ref), w);
        break;
    }
    default: {
        const std::string status = member_string(aspect, "status");
        if (criteria_awaits_person(aspect))
            widgets::verdict_badge(c, "not_run", std::string("人の確認待ち"), 24);
        else
            widgets::verdict_badge(c, criteria_status_verdict(status), criteria_status_label(status), 24);
        widgets::note_item_rect(c, "aspect-status:" + std::to_string(member_number(aspect, "number")));
        break;
    }
    }
}

void criteria_table(ViewContext& c, const Value& aspects, const char* id, bool with_level,
                    const std::function<bool(const Value&)>& keep) {
    ImGui::PushID(id);
    const float w = ImGui::GetContentRegionAvail().x;
    widgets::Table table = with_level ? widgets::Table(c, {0.06f, 0.08f, 0.36f, 0.32f, 0.18f}, w)
                                      : widgets::Table(c, {0.06f, 0.40f, 0.36f, 0.18f}, w);
    if (with_level)
        widgets::table_header(table, {"#", "レベル", "観点", "当たる Quarnel の判定", "状態"});
    else
        widgets::table_header(table, {"#", "観点", "当たる Quarnel の判定", "状態"});
    for (std::size_t i = 0; aspects.is_array() && i < aspects.size(); ++i) {
        const Value& aspect = aspects[i];
        if (!keep(aspect)) continue;
        ImGui::PushID(static_cast<int>(i));
        widgets::table_row(table, [&](std::size_t column, float width) {
            criteria_cell(c, aspect, with_level, column, width);
        });
        ImGui::PopID();
    }
    ImGui::PopID();
}

bool has_level(const Value& aspect) { return member_view(aspect, "level").is_number(); }

}  // namespace

void criteria_tab(ViewContext& c) {
    const RunDocument& run = *c.model->document;
    const Value& crit = run.document.pluginval_criteria;
    {
        widgets::FontScope font(c.font_bold, 15.0f);
        widgets::paragraph_full_width(criteria_headline(crit));
    }
    results::gap(c, 6);
    widgets::notice_box(c, 3, "ⓘ", window_text(criteria_explanation(crit)), {});
    if (run.digest.real_pluginval) {
        const core::run_model::Test& real = run.document.tests[*run.digest.real_pluginval];
        results::gap(c, 8);
        widgets::body_text("本物の pluginval（G12・LOAD-02。上の参考とは別の判定）: ");
        ImGui::SameLine(0, widgets::px(c, 6));
        widgets::verdict_badge(c, real.verdict, std::nullopt, 24);
        widgets::colored_paragraph(window_text(real.message), results::kGrey);
    }
    const Value& aspects = member_view(crit, "aspects");
    results::gap(c, 10);
    criteria_table(c, aspects, "levels", true, has_level);
    results::gap(c, 12);
    widgets::small_heading(c, "Quarnel 独自の参考（レベルの判定には使わない）");
    criteria_table(c, aspects, "own", false,
                   [](const Value& a) { return !has_level(a) && !member_bool(a, "out_of_spec"); });
    bool any_outside = false;
    if (aspects.is_array())
        for (const Value& a : aspects) any_outside = any_outside || member_bool(a, "out_of_spec");
    if (any_outside) {
        results::gap(c, 12);
        widgets::small_heading(c, "仕様の外の呼び方への振る舞い（記録だけ。問題とはしない）");
        {
            widgets::FontScope font(c.font_regular, 12.5f);
            widgets::colored_paragraph("ホストは、準備した最大より大きいブロックや、範囲の外のパラメーターの値を渡しません"
                                       "（VST3 の決まり）。ここでは、そう呼んだときにどう振る舞ったかだけを残します。"
                                       "落ちても問題とはしません。",
                                       results::kGrey);
        }
        criteria_table(c, aspects, "outside", false, [](const Value& a) { return member_bool(a, "out_of_spec"); });
    }
}

}  // namespace quarnel::ui
