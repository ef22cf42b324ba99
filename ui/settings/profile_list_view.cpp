// The list of run profiles on the settings screen and its actions.
#include "ui/settings/settings_screen.h"
#include "ui/view/run_texts.h"
#include "ui/widgets/widgets.h"

namespace quarnel::ui {

void profile_row_cell(const std::string& path, bool is_default, ViewContext& c, std::size_t column, float width) {
    Model& m = *c.model;
    if (column == 0) {
        {
            widgets::FontScope font(c.font_bold, 14);
            widgets::fitted_text(path.empty() ? std::string("既定の値") : path_leaf(path), widgets::kBody, 60);
        }
        if (is_default) {
            ImGui::SameLine(0, widgets::px(c, 6));
            widgets::FontScope font(c.font_regular, 12);
            widgets::colored_text("既定で使う", widgets::kSecondary);
        }
        widgets::FontScope font(c.font_mono, 12);
        widgets::wrapped_text(path.empty() ? std::string("（ファイルなし）") : path, width, widgets::kSecondary);
        return;
    }
    bool first = true;
    ButtonRow row{first, c, width};
    if (!path.empty() && row.button("開く##profile")) {
        m.profile_load_for = "settings";
        c.send("profile_load", string_field_json("path", path));
    }
    if (!is_default && row.button("既定にする##profile"))
        m.request_settings_change([path](UiSettingsView& s) { s.default_profile = path; });
    if (!path.empty() && row.button("一覧から外す##profile"))
        m.request_settings_change([path](UiSettingsView& s) { std::erase(s.profiles, path); });
}

void profile_list(ViewContext& c) {
    Model& m = *c.model;
    const ImVec2 at = ImGui::GetCursorPos();
    ImGui::SetCursorPos(ImVec2(at.x + ImGui::GetContentRegionAvail().x - widgets::button_width(c, "新しく作る", widgets::button_outlined) -
                                   widgets::button_width(c, "読み込む…", widgets::button_outlined) - widgets::px(c, 8),
                               at.y));
    if (widgets::button(c, "読み込む…", widgets::button_outlined, true, {})) {
        m.profile_pick_for = "settings";
        c.send("pick_profile", {});
    }
    ImGui::SameLine(0, widgets::px(c, 8));
    if (widgets::button(c, "新しく作る", widgets::button_outlined, true, {})) {
        m.profile_edit = new_profile_edit(m);
        m.schedule_profile_check();
    }
    ImGui::SetCursorPos(at);
    widgets::section_heading(c, "プロファイル");
    ImGui::Dummy(ImVec2(1, widgets::px(c, 10)));
    const float width = ImGui::GetContentRegionAvail().x;
    widgets::Table table(c, {0.58f, 0.42f}, width);
    widgets::table_header(table, {"名前と場所", ""});
    std::vector<std::string> rows = {""};
    rows.insert(rows.end(), m.settings.profiles.begin(), m.settings.profiles.end());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string& path = rows[i];
        const bool is_default = path == m.settings.default_profile;
        const bool editing = m.profile_edit && !path.empty() && path == m.profile_edit->path;
        ImGui::PushID(static_cast<int>(i));
        const ImVec2 top = ImGui::GetCursorScreenPos();
        ImDrawList* draw = ImGui::GetWindowDrawList();
        draw->ChannelsSplit(2);
        draw->ChannelsSetCurrent(1);
        widgets::table_row(table, [&](std::size_t column, float w) { profile_row_cell(path, is_default, c, column, w); });
        draw->ChannelsSetCurrent(0);
        if (editing)
            draw->AddRectFilled(top, ImVec2(top.x + width, ImGui::GetCursorScreenPos().y), widgets::kSelected);
        draw->ChannelsMerge();
        ImGui::PopID();
    }
    ImGui::Dummy(ImVec2(1, widgets::px(c, 8)));
    widgets::FontScope font(c.font_regular, 12.5f);
    widgets::wrapped_text("一覧から外しても、ファイルは消しません。保存するファイルには、既定から変えた項目だけを書きます（どの PC "
                 "でも、その PC の歯止めが使われます）。",
                 ImGui::GetContentRegionAvail().x, widgets::kSecondary);
}

}  // namespace quarnel::ui
