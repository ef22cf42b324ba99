// The run choices card of the plan screen. Every choice goes straight into
// the run form; those that change which tests run ask for a new estimate.
#include <algorithm>

#include "ui/flow/flow.h"
#include "ui/widgets/widgets.h"

namespace quarnel::ui {

namespace {

void kind_body(ViewContext& c, float w) {
    Model& m = *c.model;
    std::vector<widgets::Choice> choices;
    for (const auto& [value, label] : plugin_kind_choices()) choices.push_back({value, label});
    if (std::none_of(choices.begin(), choices.end(),
                     [&](const widgets::Choice& ch) { return ch.value == m.run_form.plugin_kind; }))
        choices.push_back({m.run_form.plugin_kind, m.run_form.plugin_kind});
    if (widgets::combo(c, "##kind", &m.run_form.plugin_kind, choices, std::min(widgets::px(c, 420), w))) m.schedule_estimate();
    std::string note;
    const std::vector<std::string> declared = declared_categories(m);
    if (!declared.empty()) {
        note = "クラスの申告: ";
        for (std::size_t i = 0; i < declared.size(); ++i) note += (i ? "、" : "") + declared[i];
        note += "。";
    }
    note += "種類に合わせて、一部の項目の判定を調整します（理由に注記が付きます）。固定の判定は変わりません";
    widgets::FontScope font(c.font_regular, 12.5f);
    widgets::wrapped_text(note, w, widgets::kSecondary);
}

void profile_body(ViewContext& c, float w) {
    Model& m = *c.model;
    RunForm& form = m.run_form;
    std::vector<widgets::Choice> choices = {{"", "既定の値"}};
    for (const std::string& file : m.settings.profiles) choices.push_back({file, path_leaf(file)});
    if (form.profile && std::find(m.settings.profiles.begin(), m.settings.profiles.end(), form.profile->path) ==
                            m.settings.profiles.end())
        choices.push_back({form.profile->path, form.profile->name});
    std::string current = form.profile ? form.profile->path : std::string();
    const float b = widgets::button_width(c, "ファイルを選ぶ…##profile", widgets::button_outlined);
    const float width = std::max(std::min(widgets::px(c, 320), w - b - widgets::px(c, 8)), widgets::px(c, 160));
    if (widgets::combo(c, "##profile", &current, choices, width)) {
        if (!current.empty()) {
            form.profile = PickedProfile{current, path_leaf(current), {}, {}};
            m.profile_load_for = "plan";
            c.send("profile_load", string_field_json("path", current));
        } else {
            form.profile.reset();
            m.schedule_estimate();
        }
    }
    // Beside the choice while both fit in the row, else under it.
    if (width + widgets::px(c, 8) + b <= w) ImGui::SameLine(0, widgets::px(c, 8));
    if (widgets::button(c, "ファイルを選ぶ…##profile", widgets::button_outlined, true, {})) {
        m.profile_pick_for = "plan";
        c.send("pick_profile", {});
    }
    if (form.profile && !form.profile->error.empty()) {
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::wrapped_text(form.profile->error, w, widgets::kDanger);
    }
}

void filter_body(ViewContext& c, float w) {
    Model& m = *c.model;
    if (widgets::text_input(c, "##only", &m.run_form.only, "例: LOAD-01 SAFE-02 perf.block-timing", std::min(widgets::px(c, 420), w)))
        m.schedule_estimate();
    widgets::FontScope font(c.font_regular, 12.5f);
    widgets::wrapped_text("テストの ID かシートの ID。空白で区切る。空なら絞らない", w, widgets::kSecondary);
}

void class_body(ViewContext& c, float w) {
    Model& m = *c.model;
    std::vector<widgets::Choice> classes;
    if (m.scan)
        for (const ClassRow& row : m.scan->classes)
            if (row.audio) classes.push_back({row.cid, row.name.empty() ? row.cid : row.name});
    std::vector<widgets::Choice> choices = {{"", "全部（" + std::to_string(classes.size()) + " 個）"}};
    choices.insert(choices.end(), classes.begin(), classes.end());
    if (widgets::combo(c, "##class", &m.run_form.class_id, choices, std::min(widgets::px(c, 420), w))) m.schedule_estimate();
}

}  // namespace

bool editor_tests_possible(const Model& m) {
    if (!m.scan) return true;
    bool any = false;
    for (const ClassRow& row : m.scan->classes) {
        if (!row.audio || (!m.run_form.class_id.empty() && row.cid != m.run_form.class_id)) continue;
        any = true;
        if (!row.editor || *row.editor) return true;  // an editor, or not known
    }
    return !any;
}

namespace {

void editor_body(ViewContext& c, float w) {
    Model& m = *c.model;
    // Where the scan found no editor in any class this run takes, there is
    // nothing to tick: the box shows that, whatever the choice says.
    const bool possible = editor_tests_possible(m);
    bool on = possible && !m.run_form.no_editor;
    widgets::form_text_start(c, widgets::checkbox_height(c));
    if (widgets::checkbox(c, "動かす##editor", &on, possible)) {
        m.run_form.no_editor = !on;
        m.schedule_estimate();
    }
    if (!possible) {
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::wrapped_text("テストするクラスには、エディターがありません（スキャンで確かめました）。エディターのテストは、理由つきの"
                              "未実施になります。",
                              w, widgets::kSecondary);
    } else if (!m.run_form.no_editor) {
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::wrapped_text("プラグインのウィンドウが画面に出ます。終わるまで、マウスとキーボードを操作しないでください。", w,
                     widgets::kSecondary);
    }
}

void older_body(ViewContext& c, float) {
    Model& m = *c.model;
    // The text sits on the label's line; the buttons beside it keep the
    // row's top, as fields do.
    const float top = ImGui::GetCursorPosY();
    if (m.run_form.older) {
        widgets::FontScope font(c.font_mono, 12);
        widgets::form_text_start(c);
        widgets::fitted_text(m.run_form.older->name, widgets::kBody, 80);
        ImGui::SameLine(0, widgets::px(c, 8));
        ImGui::SetCursorPosY(top);
        if (widgets::button(c, "外す##older", widgets::button_quiet, true, {})) {
            m.run_form.older.reset();
            m.schedule_estimate();
        }
    } else {
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::form_text_start(c);
        widgets::colored_text("なし", widgets::kSecondary);
    }
    ImGui::SameLine(0, widgets::px(c, 8));
    ImGui::SetCursorPosY(top);
    if (widgets::button(c, "ファイルを選ぶ…##older", widgets::button_outlined, true, {})) c.send("pick_older", {});
}

void consent_body(ViewContext& c, float w) {
    Model& m = *c.model;
    widgets::wrapped_text(uncontained_risk_text(m), w, widgets::rgba(94, 58, 0));
    ImGui::Dummy(ImVec2(1, widgets::px(c, 6)));
    widgets::checkbox(c, "内容を読み、このプラグインを信頼できると判断しました##consent", &m.run_form.consent, true);
}

}  // namespace

const std::vector<widgets::Choice>& preset_choices() {
    static const std::vector<widgets::Choice> kPresets = {{"quick", "かんたん確認"}, {"standard", "標準"}, {"deep", "詳しく"}};
    return kPresets;
}

const std::vector<widgets::Choice>& strictness_choices() {
    static const std::vector<widgets::Choice> kStrictness = {{"lenient", "ゆるめ"}, {"normal", "ふつう"}, {"strict", "厳しめ"}};
    return kStrictness;
}

const std::vector<std::pair<std::string, std::string>>& plugin_kind_choices() {
    static const std::vector<std::pair<std::string, std::string>> kChoices = {
        {"auto", "自動（クラスの申告から）"},
        {"none", "調整しない"},
        {"Fx|Distortion", "Distortion（SAFE-07 を警告どまり）"},
        {"Fx|Reverb", "Reverb（SAFE-03 の待ちを長く）"},
        {"Fx|Delay", "Delay（SAFE-03 の待ちを長く）"},
        {"Fx|Spatial", "Spatial（CORR-08 は入れ替わりだけ）"},
        {"Fx|Surround", "Surround（CORR-08 は入れ替わりだけ）"},
        {"Instrument", "Instrument（入力を処理する前提の項目を対象外）"},
        {"Fx|Pitch Shift", "Pitch Shift（CORR-06 を警告どまり）"},
    };
    return kChoices;
}

std::vector<std::string> declared_categories(const Model& m) {
    std::vector<std::string> out;
    if (!m.scan) return out;
    for (const ClassRow& row : m.scan->classes)
        if (row.audio && !row.sub_categories.empty() &&
            std::find(out.begin(), out.end(), row.sub_categories) == out.end())
            out.push_back(row.sub_categories);
    return out;
}

std::string_view preset_description(std::string_view preset) {
    if (preset == "quick") return "かんたん確認: 読み込み・音の安全・状態の主なテスト（使う人に渡す前のチェック）";
    if (preset == "deep")
        return "詳しく: "
               "標準の全部を、回数・長さを増やし、6 つのサンプルレートで。全プリセットの巡回・再設定の繰り返しと、VST3 "
               "ならではの呼び方（スピーカー配置・バスのオン・オフ・無音の印など）も（数分〜60 "
               "分。プラグインしだい。配る前の念入りなチェックに）";
    return "標準: 読み込み・音の安全・音の正しさ・状態・パラメーター・性能・エディター・システム・前の版との比較";
}

std::string_view strictness_description(std::string_view strictness) {
    if (strictness == "lenient") return "ゆるめ: 品質の判定の線をゆるめる（ふつうなら不合格のものが、警告になることがある）";
    if (strictness == "strict") return "厳しめ: 品質の判定の線を厳しくする（配る前の念入りなチェックに）";
    return "ふつう: これまでどおりの判定";
}

std::string containment_choice_text(const Model& m) {
    if (m.run_form.uncontained) return "AppContainer の外（この回だけ。承諾が要ります）";
    if (!app_container_usable(m)) return "AppContainer の中（既定）。ただし、この PC では AppContainer を使えません";
    return "AppContainer の中（既定）";
}

void plan_panel(ViewContext& c) {
    Model& m = *c.model;
    RunForm& form = m.run_form;
    widgets::begin_card(c, "plan-choice", 18);
    widgets::section_heading(c, "段階");
    if (segmented(c, "preset", &form.preset, preset_choices())) m.schedule_estimate();
    ImGui::Dummy(ImVec2(1, widgets::px(c, 6)));
    {
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::colored_paragraph(preset_description(form.preset), widgets::kSecondary);
    }
    widgets::separator(c, 18);
    widgets::section_heading(c, "厳しさ");
    segmented(c, "strictness", &form.strictness, strictness_choices());
    ImGui::Dummy(ImVec2(1, widgets::px(c, 6)));
    {
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::colored_paragraph(strictness_description(form.strictness), widgets::kSecondary);
        widgets::colored_paragraph("落ちた・固まった、NaN、爆音・暴走などの判定は、どの厳しさでも変わりません", widgets::kSecondary);
    }
    widgets::form_row(c, "種類", [&](float w) { kind_body(c, w); });
    widgets::separator(c, 18);
    widgets::section_heading(c, "調整");
    widgets::form_row(c, "プロファイル", [&](float w) { profile_body(c, w); });
    widgets::form_row(c, "テストを絞る", [&](float w) { filter_body(c, w); });
    widgets::form_row(c, "クラス", [&](float w) { class_body(c, w); });
    widgets::form_row(c, "エディターのテスト", [&](float w) { editor_body(c, w); });
    widgets::form_row(c, "古い版（STATE-07）", [&](float w) { older_body(c, w); });
    widgets::separator(c, 18);
    widgets::section_heading(c, "見積もり");
    estimate_box(c);
    widgets::separator(c, 18);
    ImGui::SetNextItemOpen(form.uncontained, ImGuiCond_Appearing);
    bool open = false;
    {
        widgets::FontScope font(c.font_bold, 14);
        widgets::ColorScope colour(ImGuiCol_Header, widgets::rgba(0, 0, 0, 0));
        open = ImGui::TreeNodeEx("詳しい設定（閉じ込め）##containment", ImGuiTreeNodeFlags_NoTreePushOnOpen |
                                                                         ImGuiTreeNodeFlags_SpanAvailWidth |
                                                                         ImGuiTreeNodeFlags_FramePadding);
        widgets::note_item_rect(c, "詳しい設定（閉じ込め）");
    }
    if (open && rescan_offered(m)) {
        // One warning and one consent: the offer beside the failed scan has
        // them, and scanning again outside runs the tests outside as well.
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::colored_paragraph(app_container_usable(m)
                                       ? "スキャンが閉じ込めの中で読み込めなかったので、外で動かすには、左の警告を読んで"
                                         "「閉じ込めの外でスキャンし直す」を使ってください（テストも外で動かします）。"
                                       : "この PC では AppContainer を使えないので、外で動かすには、左の警告を読んで"
                                         "「閉じ込めの外でスキャンし直す」を使ってください（テストも外で動かします）。",
                                   widgets::kSecondary);
    } else if (open) {
        widgets::form_row(
            c, "閉じ込め",
            [&](float width) {
                widgets::form_text_start(c);
                // The choice is told in a sentence that may need two lines in a narrow card.
                widgets::wrapped_text(containment_choice_text(m), width, ImGui::GetColorU32(ImGuiCol_Text));
            },
            true);
        if (widgets::checkbox(c, "この回だけ、AppContainer の外で動かす##uncontained", &form.uncontained, true) &&
            !form.uncontained)
            form.consent = false;
        if (form.uncontained) {
            ImGui::Dummy(ImVec2(1, widgets::px(c, 6)));
            widgets::notice_box(c, 1, "▲", {}, [&](float w) { consent_body(c, w); });
        }
    }
    widgets::end_card();
}

}  // namespace quarnel::ui
