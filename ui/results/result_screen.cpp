// The result screen of one stored run: a read-only view of its record and
// of the digest made when it arrived, so no frame passes over every test.
#include "ui/results/result_screens.h"

#include "core/run_model/headline.h"
#include "ui/model.h"
#include "ui/results/result_style.h"
#include "ui/shell/screens.h"
#include "ui/view/window_words.h"
#include "ui/widgets/text_fit.h"
#include "ui/widgets/widgets.h"

namespace quarnel::ui {
namespace {

void notice_gap(const ViewContext& c, bool& first) {
    results::gap(c, first ? 14 : 8);
    first = false;
}

}  // namespace

void verdict_count_bar(ViewContext& c, const DocumentTally& t) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    struct Badge { const char* word; const char* verdict; std::int64_t count; };
    const Badge badges[] = {{"合格", "pass", t.pass},         {"不合格", "fail", t.fail},
                            {"落ちた・固まった", "crashed", t.crashed}, {"警告", "warn", t.warn},
                            {"参考", "reference", t.reference}, {"未実施", "not_run", t.not_run}};
    for (std::size_t i = 0; i < std::size(badges); ++i) {
        if (i) ImGui::SameLine(0, widgets::px(c, 8));
        const std::string label = std::string(badges[i].word) + " " + std::to_string(badges[i].count);
        widgets::verdict_badge(c, badges[i].verdict, label, 30);
        widgets::note_item_rect(c, "count:" + label);
    }
    widgets::note_rect(c, "counts", start, ImGui::GetItemRectMax());
}

void review_tab(ViewContext& c, const std::vector<ReviewItem>& items) {
    if (items.empty()) {
        widgets::colored_text("人の確認待ちの項目はありません。", results::kGrey);
        return;
    }
    {
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::colored_paragraph("自動で見た範囲では問題がなかった項目です。名前・表示などが正しいかは、人が確かめてください"
                                   "（ここでは記録しません）。",
                                   results::kGrey);
    }
    const RunDocument& run = *c.model->document;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const ReviewItem& item = items[i];
        ImGui::PushID(static_cast<int>(i));
        results::gap(c, 12);
        widgets::verdict_badge(c, "not_run", std::string("人の確認待ち"), 24);
        ImGui::SameLine(0, widgets::px(c, 8));
        {
            widgets::FontScope font(c.font_bold, 14.0f);
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + widgets::px(c, 3));
            widgets::fitted_text(item.label, results::kDark, 60);
        }
        if (!item.test.empty()) {
            ImGui::SameLine(0, widgets::px(c, 6));
            widgets::FontScope font(c.font_regular, 0.0f);
            widgets::fitted_text(item.test, results::kDark, 80);
        }
        results::gap(c, 4);
        widgets::colored_paragraph(window_text(item.message), results::kGrey);
        if (!item.images.empty() && run.has_evidence_folder) {
            results::gap(c, 8);
            std::vector<widgets::Choice> images;
            for (const std::string& file : item.images) images.push_back({file, {}});
            evidence_thumbnails(c, run.run_id, images, item.test.empty() ? item.label : item.label + " " + item.test);
        }
        ImGui::PopID();
    }
}

void draw_result(ViewContext& c) {
    Model& m = *c.model;
    RunDocument& run = *m.document;
    const core::run_model::Document& doc = run.document;
    const RunDigest& digest = run.digest;
    const DocumentTally& counts = digest.counts;
    const bool contained = digest.contained;
    const std::string& consent_text = digest.consent;

    widgets::pipeline_strip(c, digest.pipeline);
    const std::vector<widgets::HeaderButton> buttons = {{"書き出す…", 0, true, {}}, {"もう一度動かす", 0, true, {}}};
    const int pressed = widgets::page_header(c, "結果", digest.subtitle, buttons);
    ImGui::Dummy(ImVec2(1, 1));
    widgets::note_item_rect(c, "result-ready");
    if (pressed == 0) m.open_export_dialog();
    if (pressed == 1 && c.send) c.send("rerun", string_field_json("run_id", run.run_id));
    notice_area(c);

    results::gap(c, 16);
    widgets::begin_card(c, "result", 0);
    results::gap(c, 18);
    verdict_count_bar(c, counts);
    {
        // One short line, a whole number of pixels high: it moves nothing
        // below it by a rounding.
        widgets::FontScope font(c.font_regular, 12.0f);
        // The badges count the sheet ids and, beside them, every stop no
        // sheet id carries: the line under them names both.
        const std::string counted =
            counted_items_text(digest.sheet_items, static_cast<std::int64_t>(doc.tests.size()),
                               static_cast<std::int64_t>(digest.crashed_apart.size()));
        widgets::colored_text(counted.c_str(), results::kGrey);
    }
    {
        widgets::FontScope font(c.font_regular, 12.5f);
        const std::string line =
            "終了コード " + std::to_string(doc.exit_code) + "、" +
            (contained ? std::string("AppContainer の中") : "AppContainer の外（承諾: " + consent_text + "）") +
            "、実行役 " + std::to_string(doc.sessions.size()) + " 回";
        widgets::colored_paragraph(line, results::kGrey);
    }
    if (digest.frameworks) widgets::frameworks_panel(c, *digest.frameworks, "result-frameworks", 12.5f);

    bool first_notice = true;
    if (counts.cancelled >= 1) {
        notice_gap(c, first_notice);
        // Counted from where the stop came, as the stop dialog counted: the
        // tests left then include those unrun for a reason of their own.
        const core::run_model::UserStop& stop = digest.user_stop;
        widgets::notice_box(c, 3, "■",
                            std::to_string(stop.done) + " 件目のあとで、使う人が止めました。" +
                                core::run_model::user_stop_left_text(stop),
                            {});
    } else if (digest.stop.stopped()) {
        // Any other stop is said with its cause and the record's reason, not
        // only in each of the rows it left unrun.
        notice_gap(c, first_notice);
        widgets::notice_box(c, 3, "■", core::run_model::run_stop_text(digest.stop), {});
        widgets::note_item_rect(c, "run-stop");
    }
    if (!contained) {
        notice_gap(c, first_notice);
        widgets::notice_box(c, 1, "▲",
                            "この実行は、使う人が承諾して、AppContainer の外で動かしました（承諾: " + consent_text + "）。",
                            {});
    }
    const std::string& headline = digest.headline;
    if (digest.regressions > 0) {
        notice_gap(c, first_notice);
        widgets::notice_box(c, 2, "✕", {}, [&](float width) {
            widgets::wrapped_text(headline, width, IM_COL32(109, 20, 20, 255));
            ImGui::PushStyleColor(ImGuiCol_Text, results::kLink);
            const float w = ImGui::CalcTextSize("比較を見る").x;
            if (ImGui::Selectable("比較を見る##regressed", false, 0, ImVec2(w, 0))) run.tab = "compare";
            ImGui::PopStyleColor();
            widgets::note_item_rect(c, "比較を見る");
        });
    }
    if (!run.has_work_folder) {
        notice_gap(c, first_notice);
        widgets::notice_box(c, 3, "ⓘ", "この実行の作業フォルダーは、もうありません（証跡は見られません）。", {});
    }

    results::gap(c, 18);
    const std::vector<ReviewItem>& items = digest.review;
    const std::string review_label =
        items.empty() ? std::string("人の確認待ち") : "人の確認待ち " + std::to_string(items.size());
    const bool has_criteria = digest.has_criteria;
    std::vector<widgets::TabItem> tab_items = {{"sheet", "データシート"},
                                               {"review", review_label.c_str()},
                                               {"compare", "前の版との比較"},
                                               {"evidence", "証跡"}};
    if (has_criteria) tab_items.push_back({"criteria", "pluginval 基準（参考）"});
    ImGui::SetCursorPosX(0);
    widgets::tabs(c, &run.tab, tab_items);
    results::gap(c, 18);

    if (run.tab == "review") review_tab(c, items);
    else if (run.tab == "compare") draw_comparison(c, doc.comparison);
    else if (run.tab == "evidence") evidence_tab(c);
    else if (run.tab == "criteria" && has_criteria) criteria_tab(c);
    else sheet_tab(c);

    results::gap(c, 18);
    widgets::end_card();
}

}  // namespace quarnel::ui
