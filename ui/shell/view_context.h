#pragma once
// What the window host hands the screens for every frame.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace quarnel::ui {

struct Model;

// An ImGui texture reference (no texture data; the id is the Direct3D 11
// shader resource view) and its size; all zero means no texture.
struct Texture {
    ImTextureRef ref;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// One named item rectangle in screen pixels, recorded for a test host.
struct ItemRect {
    std::string id;
    float x = 0, y = 0, w = 0, h = 0;
    // Drawn in a window that lays nothing out this frame (a child box wholly
    // out of sight): the place is the last one the window knew, not a layout.
    bool skipped = false;
};

struct ViewContext {
    Model* model = nullptr;
    ImFont* font_regular = nullptr;
    ImFont* font_bold = nullptr;
    ImFont* font_mono = nullptr;
    Texture icon;
    Texture logo;
    std::string_view terms;
    float scale = 1.0f;
    std::function<void(std::string_view type, std::string_view payload)> send;
    std::vector<ItemRect>* item_rects = nullptr;  // null in the program as shipped
    std::function<Texture(const std::string& key)> load_texture;
};

}  // namespace quarnel::ui
