// The view of a run that has ended: the verdict counts, how it ran, where
// its result file is and the verdict of every test-sheet id.
#include "core/run_model/narrowed.h"
#include "ui/flow/flow.h"

#include "core/run_model/headline.h"
#include "ui/shell/screens.h"
#include "ui/view/window_words.h"
#include "ui/widgets/widgets.h"

namespace quarnel::ui {

namespace {

void cancelled_note(ViewContext& c, const FinishedRun& result, float width) {
    widgets::FontScope font(c.font_bold, 14);
    // The tests left at the stop, as the stop dialog and the stored run's
    // page count them: those the stop left unrun and those unrun for a
    // reason of their own.
    core::run_model::UserStop stop;
    stop.cancelled = result.count("cancelled");
    stop.own_reason = result.unrun_own;
    stop.left = stop.cancelled + stop.own_reason;
    widgets::wrapped_text("途中で止めました。" + core::run_model::user_stop_left_text(stop) + "それまでの結果は保存しました。",
                          width, widgets::rgba(94, 58, 0));
}

void finished_sheet_cell(ViewContext& c, const SheetRow& row, std::size_t column, float width) {
    if (column == 0) {
        widgets::verdict_badge(c, row.verdict, std::nullopt, 24);
    } else if (column == 1) {
        widgets::FontScope font(c.font_bold, 14);
        widgets::fitted_text(row.sheet_id, widgets::kBody, 20);
    } else {
        widgets::wrapped_text(window_text(row.message), width, widgets::kSecondary);
    }
}

}  // namespace

std::int64_t crashed_apart_count(const RunView& run) {
    std::int64_t n = 0;
    for (const TestRow& t : run.tests)
        if (t.verdict && *t.verdict == "crashed" && t.sheet_ids.empty()) ++n;
    return n;
}

VerdictTally sheet_tally(const RunView& run) {
    VerdictTally t;
    if (!run.outcome) return t;
    // Unlike the running tally, a sheet verdict word the screen does not know
    // counts nowhere.
    for (const SheetRow& row : run.outcome->sheets) t.add(row.verdict);
    // A crash or a hang that no sheet id carries is counted all the same.
    t.crashed += crashed_apart_count(run);
    return t;
}

std::string finished_subtitle(const Model& m) {
    const RunView& run = *m.run;
    std::string text = run_name(m) + "、" + core::run_model::narrowed_level_text(preset_label(run.preset), run.narrowed) +
                       "・" + std::string(strictness_label(run.strictness));
    if (run.outcome && !run.outcome->run_id.empty()) text += "、実行 " + run.outcome->run_id;
    return text;
}

std::string finished_containment_text(const FinishedRun& result) {
    if (result.contained) return "AppContainer の中";
    return "AppContainer の外（承諾: " + consent_word(result.consent) + "）";
}

void draw_finished(ViewContext& c) {
    Model& m = *c.model;
    const RunView& run = *m.run;
    const FinishedRun& result = *run.outcome;
    pipeline_strip(c, run_pipeline(run));
    const int pressed = widgets::page_header(c, "結果", finished_subtitle(m),
                                    {{"計画に戻る", widgets::button_outlined, true, {}}, {"ホームへ", widgets::button_outlined, true, {}}});
    ImGui::Dummy(ImVec2(1, 1));
    widgets::note_item_rect(c, "run-finished");
    if (pressed == 0) {
        m.go_to(ModelScreen::plan);
        return;
    }
    if (pressed == 1) {
        m.go_to(ModelScreen::home);
        return;
    }
    notice_area(c);
    if (result.cancelled) {
        ImGui::Dummy(ImVec2(1, widgets::px(c, 16)));
        widgets::notice_box(c, 1, "■", {}, [&](float w) { cancelled_note(c, result, w); });
    }
    if (!result.errors.empty()) {
        std::string text;
        for (std::size_t i = 0; i < result.errors.size(); ++i) text += (i ? "\n" : "") + result.errors[i];
        ImGui::Dummy(ImVec2(1, widgets::px(c, 16)));
        widgets::notice_box(c, 2, "✕", text);
    }
    if (!result.save_error.empty()) {
        ImGui::Dummy(ImVec2(1, widgets::px(c, 16)));
        widgets::notice_box(c, 1, "▲", "履歴に保存できませんでした: " + result.save_error);
    }
    ImGui::Dummy(ImVec2(1, widgets::px(c, 16)));
    widgets::begin_card(c, "finished", 18);
    verdict_tally_bar(c, sheet_tally(run), true);
    ImGui::Dummy(ImVec2(1, widgets::px(c, 8)));
    {
        widgets::FontScope font(c.font_regular, 12.0f);
        const std::string counted = counted_items_text(static_cast<std::int64_t>(result.sheets.size()),
                                                       static_cast<std::int64_t>(run.tests.size()),
                                                       crashed_apart_count(run));
        widgets::colored_text(counted.c_str(), widgets::kSecondary);
    }
    {
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::facts(c,
              {{"終了コード", std::to_string(result.exit_code)},
               {"閉じ込め", finished_containment_text(result)},
               {"時間", duration_text(result.duration_ms)},
               {"結果のファイル", result.run_json, true}},
              160);
    }
    widgets::separator(c, 18);
    widgets::section_heading(c, "シートの ID ごとの判定");
    if (result.sheets.empty()) {
        widgets::colored_text("判定はありません。", widgets::kSecondary);
    } else {
        const widgets::Table table(c, {0.18f, 0.14f, 0.68f}, ImGui::GetContentRegionAvail().x);
        for (std::size_t i = 0; i < result.sheets.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            widgets::table_row(table, [&](std::size_t column, float width) {
                finished_sheet_cell(c, result.sheets[i], column, width);
            });
            ImGui::PopID();
        }
    }
    widgets::separator(c, 18);
    widgets::colored_paragraph("データシート・比較・証跡・書き出しなど、この実行をくわしく見るには、履歴から開いた結果の画面を使います。",
                      widgets::kSecondary);
    widgets::end_card();
}

}  // namespace quarnel::ui
