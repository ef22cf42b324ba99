// The frame of the screens. Until the screens themselves are built it draws
// the current screen's name, the busy line and the notice, so the window,
// its fonts and the flow of messages can be seen and tested.
#include "ui/shell/draw.h"

#include "ui/model.h"

namespace quarnel::ui {
namespace {

const char* screen_name(ModelScreen screen) {
    switch (screen) {
    case ModelScreen::plan: return "計画";
    case ModelScreen::running: return "実行";
    case ModelScreen::result: return "結果";
    case ModelScreen::history: return "履歴";
    case ModelScreen::settings: return "設定";
    case ModelScreen::help: return "ヘルプ";
    default: return "ホーム";
    }
}

void note_item_rect(ViewContext& c, const char* id) {
    if (!c.item_rects) return;
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 size = ImGui::GetItemRectSize();
    c.item_rects->push_back({id, min.x, min.y, size.x, size.y});
}

}  // namespace

void draw(ViewContext& c) {
    if (c.item_rects) c.item_rects->clear();
    if (!c.model) return;
    Model& m = *c.model;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(viewport->WorkSize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(28 * c.scale, 20 * c.scale));
    ImGui::Begin("##quarnel", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    if (c.font_bold) ImGui::PushFont(c.font_bold, 20.0f);
    ImGui::TextUnformatted(screen_name(m.screen));
    note_item_rect(c, "screen-name");
    if (c.font_bold) ImGui::PopFont();
    if (m.busy && m.screen != ModelScreen::running) {
        ImGui::TextUnformatted(m.busy->c_str());
        note_item_rect(c, "busy");
    }
    if (m.notice && !m.notice->text.empty()) {
        ImGui::TextWrapped("%s", m.notice->text.c_str());
        note_item_rect(c, "notice");
    }
    ImGui::End();
    ImGui::PopStyleVar();
}

}  // namespace quarnel::ui
