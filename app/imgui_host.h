#pragma once
// The window host: the main window, the Direct3D 11 device and swap chain,
// Dear ImGui with its Win32 and Direct3D 11 back ends, the screen model and
// the frame loop of the UI thread. It draws only while something changed and
// otherwise sleeps in MsgWaitForMultipleObjects.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ui_host.h"
#include "ui/shell/view_context.h"

namespace quarnel::ui {
struct Model;
}

namespace quarnel::app {

class ImGuiHost : public UiHost {
public:
    struct Options {
        bool software_render = false;
        // Handed to every frame's ViewContext: the widgets record named item
        // rectangles into it (a test host's list; null in the program).
        std::vector<ui::ItemRect>* item_rects = nullptr;
        // Called after each frame is drawn and before it is presented; when
        // set, every pass of the loop draws, and false ends the loop.
        std::function<bool()> after_frame;
        // Rewrites each delivered message text before it is applied.
        std::function<std::string(const std::string&)> message_filter;
        // Test seam: rewrites what each Present reported (sync interval,
        // flags, the real result), so that occlusion can be shown where the
        // system never reports it. Empty: the real result.
        std::function<long(unsigned sync_interval, unsigned flags, long result)> present;
        // Test seam: the folder the fonts are read from. Empty: the Windows
        // fonts folder.
        std::wstring fonts_folder;
        // Benchmark seams: `draw` draws each frame in place of the screens
        // (it may call ui::draw itself, or draw nothing for an empty frame);
        // `frame_span` is told each frame's time in microseconds from the
        // back ends' new frame to the render data.
        std::function<void(ui::ViewContext&)> draw;
        std::function<void(double microseconds)> frame_span;
        // The file the window's size is kept in between starts (read when
        // the window opens, written when the frame loop ends). Empty: the
        // size is neither read nor kept.
        std::string window_size_file;
    };

    explicit ImGuiHost(Options options);
    ~ImGuiHost() override;
    ImGuiHost(const ImGuiHost&) = delete;
    ImGuiHost& operator=(const ImGuiHost&) = delete;

    bool start(UiCallbacks callbacks, std::string& error) override;
    void deliver(const std::string& message) override;
    HWND__* native_window() override;

    // The frame loop; returns when WM_QUIT arrives.
    void run();

    // For tests and the frame's own callers: the model, the device context's
    // back buffer (RGBA rows, top to bottom; empty on failure), frames drawn
    // so far, whether the device is the software rasteriser, the first ImGui
    // error kept while item rectangles are recorded, and the UI scale.
    ui::Model& model();
    std::vector<std::uint8_t> read_back_buffer(std::uint32_t& width, std::uint32_t& height);
    std::uint64_t frames_drawn() const;
    bool software_device() const;
    const std::string& first_error() const;
    float ui_scale() const;
    ImFont* font(int which) const;  // 0 regular, 1 bold, 2 mono
    // The texture of an evidence image by its key, as the screens get it.
    ui::Texture texture_for(const std::string& key);
    std::size_t cached_textures() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace quarnel::app
