#pragma once
// A Dear ImGui context without a back end for drawing screens and widgets in
// tests: ImGui's own font, the program's font sizing (base 14, every size
// times the scale), input fed as events before each frame.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/model.h"
#include "ui/shell/view_context.h"

namespace quarnel::ui::test {

class Headless {
public:
    explicit Headless(float scale = 1.0f) {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;  // nothing is uploaded
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        // Tall enough that a whole screen is in view without scrolling.
        io.DisplaySize = ImVec2(1280, 2400);
        ImFont* font = io.Fonts->AddFontDefault();
        ImGuiStyle& style = ImGui::GetStyle();
        style.ScaleAllSizes(scale);
        style.FontSizeBase = 14;
        style.FontScaleMain = scale;
        view.model = &model;
        view.font_regular = view.font_bold = view.font_mono = font;
        view.scale = scale;
        view.send = [this](std::string_view type, std::string_view payload) {
            sent.emplace_back(std::string(type), std::string(payload));
        };
        view.item_rects = &rects;
    }
    ~Headless() { ImGui::DestroyContext(context_); }
    Headless(const Headless&) = delete;
    Headless& operator=(const Headless&) = delete;

    // One frame; `body` draws inside a plain full-size window ("##test")
    // unless `bare` is set (then it draws the top level itself).
    void frame(const std::function<void()>& body, bool bare = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        if (!bare) {
            rects.clear();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(io.DisplaySize);
            ImGui::Begin("##test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        }
        const std::vector<int> before = stacks();
        body();
        if (stacks() != before) stacks_balanced = false;
        if (!bare) ImGui::End();
        ImGui::Render();
    }

    // The sizes of the ImGui stacks that a draw routine must leave as it
    // found them: colours, style values, fonts, windows, groups, disabled
    // blocks and the current window's ids.
    static std::vector<int> stacks() {
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        return {g.ColorStack.Size, g.StyleVarStack.Size, g.FontStack.Size, g.CurrentWindowStack.Size,
                g.GroupStack.Size, g.DisabledStackSize, g.CurrentWindow ? g.CurrentWindow->IDStack.Size : -1};
    }

    // The texts `draw` drew in the last of `frames` frames, as ImGui's log
    // sees them (a line break between items on different lines).
    std::string logged_text(const std::function<void()>& draw, int frames = 3) {
        std::string text;
        for (int i = 0; i < frames; ++i)
            frame(
                [&] {
                    ImGui::LogToBuffer();
                    draw();
                    text = ImGui::GetCurrentContext()->LogBuffer.c_str();
                    ImGui::LogFinish();
                },
                true);
        return text;
    }

    const ItemRect* rect(const std::string& id) const {
        for (const ItemRect& r : rects)
            if (r.id == id) return &r;
        return nullptr;
    }
    static ImVec2 centre(const ItemRect& r) { return ImVec2(r.x + r.w / 2, r.y + r.h / 2); }

    // Mouse and keys for the next frame.
    void move_to(ImVec2 at) { ImGui::GetIO().AddMousePosEvent(at.x, at.y); }
    void mouse(bool down) { ImGui::GetIO().AddMouseButtonEvent(0, down); }
    void key(ImGuiKey key, bool down) { ImGui::GetIO().AddKeyEvent(key, down); }

    // Clicks the rectangle recorded under `id` in the last frame, drawing
    // `body` for the frames of the click; false when no such rectangle.
    bool click(const std::string& id, const std::function<void()>& body, bool bare = false) {
        const ItemRect* r = rect(id);
        if (!r) return false;
        const ImVec2 at = centre(*r);
        move_to(at);
        frame(body, bare);
        // The layout may have moved while it settled: aim again.
        if (const ItemRect* again = rect(id)) move_to(centre(*again));
        frame(body, bare);
        mouse(true);
        frame(body, bare);
        mouse(false);
        frame(body, bare);
        return true;
    }
    void press(ImGuiKey k, const std::function<void()>& body, bool bare = false) {
        key(k, true);
        frame(body, bare);
        key(k, false);
        frame(body, bare);
    }

    Model model;
    ViewContext view;
    std::vector<ItemRect> rects;
    std::vector<std::pair<std::string, std::string>> sent;
    bool stacks_balanced = true;

private:
    ImGuiContext* context_ = nullptr;
};

}  // namespace quarnel::ui::test
