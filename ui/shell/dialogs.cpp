#include "ui/shell/dialogs.h"

#include <algorithm>

#include "ui/shell/screens.h"
#include "ui/view/window_words.h"
#include "ui/widgets/widgets.h"

namespace quarnel::ui {

bool setup_choice_copy = true;
bool setup_choice_path = true;
bool setup_choice_shortcut = true;
bool setup_choice_register = true;

namespace {

constexpr const char* kDefaultInstallDir = "%LOCALAPPDATA%\\Programs\\PluginQuarnel";

void reset_setup_choices() {
    setup_choice_copy = setup_choice_path = setup_choice_shortcut = setup_choice_register = true;
}

void setup_offer_body(ViewContext& c, float width) {
    const Model& m = *c.model;
    const std::string folder =
        m.setup && !m.setup->install_dir.empty() ? m.setup->install_dir : std::string(kDefaultInstallDir);
    const bool from_install = m.setup && m.setup->running_from_install;
    // From a folder that is not the whole distribution nothing can be copied;
    // the other steps still serve a copy installed earlier.
    const bool incomplete = !from_install && m.setup && !m.setup->distribution_complete;
    const Dialog& d = m.dialogs.front();
    std::string sentence = "決まった場所（" + folder +
                           "）に写して、PATH を通し、コマンドラインから使えるようにします。管理者権限は使いません。";
    if (d.automatic) sentence += "あとで、設定の画面からもできます。";
    {
        widgets::FontScope font(c.font_regular, 14);
        widgets::wrapped_text(sentence, width, widgets::kSecondary);
    }
    ImGui::Dummy(ImVec2(1, widgets::px(c, 8)));
    if (from_install || incomplete) setup_choice_copy = false;
    // The labels wrap within the dialog's margins, not at its edge.
    std::string copy = "写す: " + folder + "（あれば上書き）";
    if (from_install) copy += "（インストール先から開いているので、写さない）";
    if (incomplete) copy += "（このフォルダーには配る中身がそろっていないので、写さない）";
    widgets::checkbox(c, copy.c_str(), &setup_choice_copy, !from_install && !incomplete, width);
    widgets::checkbox(c, "ユーザーの PATH に足す（どのフォルダーからでも quarnel-cli を呼べる）", &setup_choice_path, true, width);
    widgets::checkbox(c, "スタートメニューに「Plugin Quarnel」を置く", &setup_choice_shortcut, true, width);
    widgets::checkbox(c, "「設定 → アプリ」に登録する（そこからアンインストールできる）", &setup_choice_register, true, width);
}

}  // namespace

bool has_result_buttons(const Dialog& dialog) {
    return dialog.kind == dialog_export || dialog.kind == dialog_sheet_write || dialog.kind == dialog_delete_runs;
}

std::vector<DialogButton> dialog_buttons(ViewContext& c, const Dialog& dialog) {
    auto send = [&c](const char* type, std::string payload = {}) {
        return [&c, type, payload] { c.send(type, payload); };
    };
    switch (dialog.kind) {
    case dialog_setup_offer:
        return {{dialog.automatic ? "あとで" : "やめる", widgets::button_outlined,
                 dialog.automatic ? send("setup_later") : std::function<void()>([] {}), true},
                {"インストールする", widgets::button_primary,
                 [&c] {
                     c.send("setup_install", setup_install_fields(setup_choice_copy, setup_choice_path,
                                                                  setup_choice_shortcut, setup_choice_register));
                 },
                 true}};
    case dialog_setup_result:
        // Staying is first, so that Escape and the first focus never start
        // the installed copy and close this window.
        if (dialog.can_open_installed)
            return {{"このまま使う", widgets::button_outlined, [] {}, true},
                    {"写した先の Quarnel を開く（この画面は閉じる）", widgets::button_primary, send("setup_open_installed"), true}};
        break;
    case dialog_stop_run:
        return {{"続ける", widgets::button_outlined, [] {}, true},
                {"止める", widgets::button_danger, send("cancel_run", bool_field_json("close", false)), true}};
    case dialog_stop_and_close:
        return {{"続ける", widgets::button_outlined, [] {}, true},
                {"止めて閉じる", widgets::button_danger, send("cancel_run", bool_field_json("close", true)), true}};
    default:
        break;
    }
    return {{"閉じる", widgets::button_primary, [] {}, true}};
}

void draw_dialogs(ViewContext& c) {
    Model& m = *c.model;
    if (m.dialogs.empty()) return;
    if (!ImGui::IsPopupOpen("##dialog")) ImGui::OpenPopup("##dialog");
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + viewport->WorkSize.x / 2,
                                   viewport->WorkPos.y + viewport->WorkSize.y / 2),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(widgets::px(c, 520), 0));
    bool closed = false;
    {
        widgets::ColorScope colours;
        colours.push(ImGuiCol_PopupBg, widgets::kWhite);
        colours.push(ImGuiCol_ModalWindowDimBg, widgets::rgba(20, 30, 50, 89));
        widgets::StyleScope styles;
        styles.push(ImGuiStyleVar_WindowRounding, widgets::px(c, 12));
        styles.push(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        styles.push(ImGuiStyleVar_WindowBorderSize, 0.0f);
        if (ImGui::BeginPopupModal("##dialog", nullptr,
                                   ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
            Dialog& d = m.dialogs.front();
            const float content = widgets::px(c, 520) - 2 * widgets::px(c, 24);
            widgets::note_rect(c, "dialog", ImGui::GetWindowPos(),
                      ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowSize().x,
                             ImGui::GetWindowPos().y + ImGui::GetWindowSize().y));
            ImGui::SetCursorPos(ImVec2(widgets::px(c, 24), widgets::px(c, 20)));
            widgets::open_box("dialog");
            ImGui::BeginGroup();
            {
                widgets::FontScope font(c.font_bold, 16);
                widgets::paragraph(d.title, content);
                widgets::note_item_rect(c, "dialog-title");
            }
            ImGui::Dummy(ImVec2(1, widgets::px(c, 6)));
            if (d.kind == dialog_setup_offer) {
                setup_offer_body(c, content);
            } else if (has_result_buttons(d)) {
                result_dialog_body(c, d, content);
            } else if (d.kind == dialog_setup_result) {
                widgets::FontScope font(c.font_regular, 12.5f);
                widgets::wrapped_text(window_text(d.message), content, widgets::kBody);
            } else {
                widgets::FontScope font(c.font_regular, 14);
                widgets::wrapped_text(window_text(d.message), content, widgets::kSecondary);
            }
            ImGui::EndGroup();
            {
                // The dialog's words keep its 24 px margins.
                const ImVec2 wp = ImGui::GetWindowPos(), ws = ImGui::GetWindowSize();
                widgets::close_box("dialog", ImVec2(wp.x + widgets::px(c, 24), wp.y), ImVec2(wp.x + ws.x - widgets::px(c, 24), wp.y + ws.y));
            }
            ImGui::Dummy(ImVec2(1, widgets::px(c, 20)));
            {
                const float y = ImGui::GetCursorScreenPos().y;
                const ImVec2 wp = ImGui::GetWindowPos();
                ImGui::GetWindowDrawList()->AddLine(ImVec2(wp.x, y), ImVec2(wp.x + ImGui::GetWindowSize().x, y), widgets::kRule,
                                                    1.0f);
            }
            ImGui::Dummy(ImVec2(1, widgets::px(c, 14)));
            std::vector<DialogButton> buttons = has_result_buttons(d) ? result_dialog_buttons(c, d) : dialog_buttons(c, d);
            float row = 0;
            for (const DialogButton& b : buttons) row += widgets::button_width(c, b.label.c_str(), b.style) + widgets::px(c, 8);
            ImGui::SetCursorPosX(std::max(ImGui::GetWindowSize().x - widgets::px(c, 24) - row + widgets::px(c, 8), widgets::px(c, 24)));
            if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
            std::function<void()> chosen;
            for (std::size_t i = 0; i < buttons.size(); ++i) {
                if (i > 0) ImGui::SameLine(0, widgets::px(c, 8));
                if (widgets::button(c, buttons[i].label.c_str(), buttons[i].style, buttons[i].enabled, {}) && !closed) {
                    chosen = buttons[i].action;
                    closed = true;
                }
            }
            if (!closed && !buttons.empty() && ImGui::IsKeyPressed(ImGuiKey_Escape, true) && buttons.front().enabled) {
                chosen = buttons.front().action;
                closed = true;
            }
            // The action runs after the buttons are drawn: it may push a
            // dialog of its own, which must queue behind this one.
            if (chosen) chosen();
            ImGui::Dummy(ImVec2(1, widgets::px(c, 14)));
            if (closed) ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
    }
    if (closed) {
        if (!m.dialogs.empty()) m.dialogs.erase(m.dialogs.begin());
        reset_setup_choices();
    }
}

}  // namespace quarnel::ui
