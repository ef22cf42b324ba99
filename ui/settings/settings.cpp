// The settings screen: run profiles on the left, this PC's limits, the
// outside tool, the places and the installation on the right.
#include "ui/settings/settings_screen.h"
#include "ui/flow/flow.h"
#include "ui/shell/screens.h"
#include "ui/view/run_texts.h"
#include "ui/view/value_readers.h"
#include "ui/widgets/widgets.h"

namespace quarnel::ui {

bool ButtonRow::button(const char* label) {
    // Beside the one before while it fits in the row's room, else under it.
    if (first) start = ImGui::GetCursorScreenPos().x;
    if (!first) widgets::same_line_if_fits(widgets::button_width(context, label, widgets::button_quiet), widgets::px(context, 4), room > 0 ? start + room : 0);
    first = false;
    return widgets::button(context, label, widgets::button_quiet, true, {});
}

namespace {

void muted_note(ViewContext& c, std::string_view text, float width) {
    widgets::FontScope font(c.font_regular, 12.5f);
    widgets::wrapped_text(text, width, widgets::kSecondary);
}

// A row whose whole body is one note: on the label's line.
void muted_note_on_label(ViewContext& c, std::string_view text, float width) {
    widgets::FontScope font(c.font_regular, 12.5f);
    widgets::form_text_start(c);
    widgets::wrapped_text(text, width, widgets::kSecondary);
}

bool run_going(const Model& m) {
    return m.run && m.run->running;
}

}  // namespace

std::string settings_containment_text(const Model& m) {
    if (m.features.known && !m.features.app_container)
        return "この PC では AppContainer を使えません。プラグインを動かすのは、確認と計画の画面で警告を読んで、その回だけ "
               "AppContainer の外で動かすと承諾したときだけです（Job の中。仮のユーザーは使わず、本物のユーザーのフォルダー"
               "を読み書きします）。ここでは変えられません（プロファイルにも保存しません）。";
    return "プラグインは、いつも許可のない AppContainer と Job の中で動きます（仮のユーザーの中）。AppContainer "
           "の外で動かすのは、確認と計画の「詳しい設定」で、その回だけ選んだときだけです。ここでは変えられません（"
           "プロファイルにも保存しません）。";
}

std::string settings_pluginval_note(const Model& m) {
    const std::string_view containment = m.features.known && !m.features.app_container
                                             ? "（この PC では AppContainer がないので、承諾した回の Job）"
                                             : "（AppContainer と Job）";
    return "pluginval（Tracktion。GPL-3.0）は Quarnel に同梱していません。公式の配布元からダウンロードしたものを、"
           "プラグインと同じ閉じ込め" +
           std::string(containment) +
           "の中で、レベル 10 で動かします（LOAD-02。標準の段階）。コマンドライン版は --pluginval で指定します";
}

void draw_settings(ViewContext& c) {
    Model& m = *c.model;
    pipeline_strip(c, workflow_pipeline(m));
    ProfileEdit* e = m.profile_edit ? &*m.profile_edit : nullptr;
    const bool can_revert = e && e->saved && e->has_changes();
    const bool can_save = e && e->errors.empty();
    const char* save_label = e && !e->path.empty() ? "保存する" : "名前を付けて保存…";
    const int pressed = widgets::page_header(
        c, "設定", "ここで決めたプロファイルは、コマンドライン版・CI でも、同じファイル（--profile）で使えます。",
        {{"元に戻す", widgets::button_outlined, can_revert, "読み込んだときから変えていません"},
         {save_label, widgets::button_primary, can_save,
          e ? "誤りを直してください" : "プロファイルを選ぶか、新しく作ってください"}});
    if (pressed == 0 && can_revert) {
        e->edited = *e->saved;
        e->errors.clear();
    }
    if (pressed == 1 && can_save) {
        Value payload = Value::object();
        payload["profile"] = e->edited;
        payload["path"] = e->path;
        c.send("profile_save", json::write_compact(payload));
    }
    notice_area(c);
    ImGui::Dummy(ImVec2(1, widgets::px(c, 16)));
    if (!m.settings.loaded) {
        widgets::begin_card(c, "settings-empty", 18);
        widgets::colored_text("初期化中…", widgets::kSecondary);
        widgets::end_card();
        return;
    }
    const float half = (ImGui::GetContentRegionAvail().x - widgets::px(c, 16)) * 0.5f;
    const ImVec2 p = ImGui::GetCursorPos();
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    ImGui::BeginChild("##settings-left", ImVec2(half, 0), ImGuiChildFlags_AutoResizeY, flags);
    widgets::begin_card(c, "settings-profiles", 18);
    profile_list(c);
    widgets::separator(c, 18);
    if (m.profile_edit)
        profile_editor(c);
    else
        widgets::colored_text("プロファイルを選ぶか、新しく作ってください。", widgets::kSecondary);
    widgets::end_card();
    ImGui::EndChild();
    const float left_end = ImGui::GetCursorPosY();
    ImGui::SetCursorPos(ImVec2(p.x + half + widgets::px(c, 16), p.y));
    ImGui::BeginChild("##settings-right", ImVec2(half, 0), ImGuiChildFlags_AutoResizeY, flags);
    widgets::begin_card(c, "settings-machine", 18);
    limits_section(c);
    widgets::separator(c, 18);
    widgets::section_heading(c, "閉じ込め");
    {
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::paragraph_full_width(settings_containment_text(m));
    }
    widgets::separator(c, 18);
    external_tools_section(c);
    widgets::separator(c, 18);
    places_section(c);
    widgets::separator(c, 18);
    setup_section(c);
    widgets::end_card();
    ImGui::EndChild();
    ImGui::SetCursorPos(ImVec2(p.x, std::max(ImGui::GetCursorPosY(), left_end)));
    widgets::tight_spacer();
}

void external_tools_section(ViewContext& c) {
    Model& m = *c.model;
    widgets::section_heading(c, "外部ツール");
    widgets::form_row(
        c, "pluginval",
        [&](float w) {
            const std::string& path = m.settings.pluginval;
            if (!path.empty()) {
                widgets::FontScope font(c.font_mono, 12);
                widgets::form_text_start(c);
                widgets::paragraph(path, w);
            } else {
                widgets::FontScope font(c.font_regular, 12.5f);
                widgets::form_text_start(c);
                widgets::wrapped_text("指定していない（LOAD-02 は未実施になります）", w, widgets::kSecondary);
            }
            if (widgets::button(c, "選ぶ…##pluginval", widgets::button_outlined, true, {})) c.send("pick_pluginval", {});
            if (!path.empty()) {
                ImGui::SameLine(0, widgets::px(c, 6));
                if (widgets::button(c, "外す##pluginval", widgets::button_quiet, true, {}))
                    m.request_settings_change([](UiSettingsView& s) { s.pluginval.clear(); });
            }
            const bool matching = m.pluginval_check && member_string(*m.pluginval_check, "path") == path;
            if (!path.empty() && !matching) {
                muted_note(c, "調べています…", w);
            } else if (matching) {
                const Value& check = *m.pluginval_check;
                if (member_bool(check, "ok")) {
                    std::string text = "x64 の実行ファイル。" + format_bytes(member_number(check, "bytes")) +
                                       "、署名: " + member_string(check, "signature");
                    const std::string signer = member_string(check, "signer");
                    if (!signer.empty()) text += "（" + signer + "）";
                    muted_note(c, text + "。SHA-256 " + member_string(check, "sha256"), w);
                } else {
                    muted_note(c, "使えません: " + member_string(check, "message"), w);
                }
            }
            muted_note(c, settings_pluginval_note(m), w);
        },
        true);
}

void places_section(ViewContext& c) {
    Model& m = *c.model;
    widgets::section_heading(c, "場所");
    widgets::form_row(
        c, "データの場所",
        [&](float w) {
            {
                widgets::FontScope font(c.font_mono, 12);
                widgets::form_text_start(c);
                widgets::paragraph(m.settings.data_directory, w);
            }
            muted_note(c, "履歴・作業フォルダー・画面のデータ。", w);
            if (widgets::button(c, "フォルダーを開く##data", widgets::button_quiet, true, {})) c.send("open_data_folder", {});
        },
        true);
    widgets::form_row(c, "作業の場所（砂場）", [&](float w) {
        {
            widgets::FontScope font(c.font_mono, 12);
            widgets::form_text_start(c);
            widgets::paragraph(m.settings.work_root.empty() ? m.settings.work_root_default + "（既定）" : m.settings.work_root, w);
        }
        if (widgets::button(c, "選ぶ…##work-root", widgets::button_outlined, true, {})) c.send("pick_work_root", {});
        if (!m.settings.work_root.empty()) {
            ImGui::SameLine(0, widgets::px(c, 6));
            if (widgets::button(c, "既定に戻す##work-root", widgets::button_quiet, true, {}))
                m.request_settings_change([](UiSettingsView& s) { s.work_root.clear(); });
        }
        muted_note(c,
                   "短いパスがよい（WebView2 を使うプラグインは、長いパスで動かないことがあります）。コマンドライン版は "
                   "--work-dir で決めます",
                   w);
    });
    widgets::form_row(c, "使っている量", [&](float w) {
        widgets::form_text_start(c);
        if (m.usage) {
            const std::string text = "実行 " + std::to_string(member_number(*m.usage, "runs")) + " 件、" +
                                     format_bytes(member_number(*m.usage, "bytes"));
            widgets::body_text(text.c_str());
        } else {
            widgets::colored_text("数えています…", widgets::kSecondary);
        }
        muted_note(c, "古い実行を消すのは、履歴の画面で（選んで、確かめてから）。", w);
        if (widgets::button(c, "履歴の画面へ##usage", widgets::button_quiet, true, {})) m.go_to(ModelScreen::history);
    });
}

void setup_section(ViewContext& c) {
    Model& m = *c.model;
    widgets::section_heading(c, "インストール（コマンドラインから使えるようにする）");
    if (!m.setup) {
        muted_note(c, "調べています…", ImGui::GetContentRegionAvail().x);
        return;
    }
    const SetupView& s = *m.setup;
    if (!s.error.empty()) {
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::paragraph_full_width("使えません: " + s.error);
        return;
    }
    widgets::form_row(
        c, "インストール先",
        [&](float w) {
            {
                widgets::FontScope font(c.font_mono, 12);
                widgets::form_text_start(c);
                widgets::paragraph(s.install_dir, w);
            }
            std::string state = s.installed ? "入っている" : "入っていない";
            if (s.installed && !s.installed_version.empty()) state += "（版 " + s.installed_version + "）";
            if (s.running_from_install) state += "。この画面は、インストール先のもの";
            muted_note(c, state, w);
        },
        true);
    widgets::form_row(c, "ユーザーの PATH", [&](float w) {
        muted_note_on_label(c,
                   s.path_readable && s.path_has_entry ? "入っている（新しく開いたターミナルから quarnel-cli を使える）"
                   : s.path_readable                   ? "入っていない"
                                                       : "読めない",
                   w);
    });
    widgets::form_row(c, "スタートメニュー", [&](float w) { muted_note_on_label(c, s.shortcut ? "ある" : "ない", w); });
    widgets::form_row(c, "「設定 → アプリ」",
             [&](float w) { muted_note_on_label(c, s.registered ? "登録してある" : "登録していない", w); });
    const bool running = run_going(m);
    // Nothing installed and nothing to copy here: installing cannot work.
    const bool installable = s.installed || s.running_from_install || s.distribution_complete;
    if (widgets::button(c, s.installed ? "修復・再インストール…" : "インストール…", s.installed ? widgets::button_outlined : widgets::button_primary,
               !running && installable,
               running ? "実行の途中はできません"
                       : "このフォルダーには配る中身（zip を展開したもの）がそろっていないので、ここからはインストールできません")) {
        Dialog offer;
        offer.kind = dialog_setup_offer;
        offer.title = "Plugin Quarnel をインストールしますか？";
        m.dialogs.push_back(std::move(offer));
    }
    widgets::same_line_if_fits(widgets::button_width(c, "アンインストール…", widgets::button_outlined), widgets::px(c, 8));
    if (widgets::button(c, "アンインストール…", widgets::button_outlined, s.installed && !running,
               running ? "実行の途中はできません" : "入っていません"))
        c.send("setup_remove", {});
    widgets::same_line_if_fits(button_width(c, "状態を確かめる", widgets::button_quiet), widgets::px(c, 8));
    if (widgets::button(c, "状態を確かめる", widgets::button_quiet, !m.setup_checking, "確かめています…")) {
        m.setup_checking = true;
        m.setup_check_answer.reset();
        c.send("setup_status", {});
    }
    if (m.setup_check_answer) {
        ImGui::Dummy(ImVec2(1, widgets::px(c, 4)));
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::wrapped_text(m.setup_check_answer->text, ImGui::GetContentRegionAvail().x,
                              m.setup_check_answer->level == 2 ? widgets::kDanger : widgets::kSecondary);
        widgets::note_item_rect(c, "setup-check-answer");
    }
    ImGui::Dummy(ImVec2(1, widgets::px(c, 6)));
    muted_note(c,
               "アンインストールは、開いた窓（コンソール）で確かめます。履歴は、そこで選ばない限り残ります。インストールしたあと"
               "は、インストール先の quarnel.exe（スタートメニューの「Plugin Quarnel」）を使ってください",
               ImGui::GetContentRegionAvail().x);
}

}  // namespace quarnel::ui
