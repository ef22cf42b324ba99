#pragma once
// The main window's size, kept from one start to the next in window.json of
// the data folder ("quarnel.ui-window/1"): the client area in pixels at 96
// DPI, and whether the window was maximised. It is the window host's own
// file, apart from the settings the screens edit.
#include <optional>
#include <string>
#include <string_view>

namespace quarnel::app {

inline constexpr int kMinClientWidth = 1280;  // the smallest window the screens are laid out for
inline constexpr int kMinClientHeight = 720;
inline constexpr int kMaxClientSide = 16384;

struct WindowSize {
    int width = 0;   // client area, pixels at 96 DPI
    int height = 0;
    bool maximized = false;
    bool operator==(const WindowSize&) const = default;
};

// Nothing for a text that is not such a document or names a size outside
// the smallest window and 16384 a side.
std::optional<WindowSize> parse_window_size(std::string_view text);
std::string window_size_text(const WindowSize& size);

std::optional<WindowSize> read_window_size(const std::string& path);
// Written beside the file and moved over it; false with the reason when it
// cannot be.
bool write_window_size(const std::string& path, const WindowSize& size, std::string& error);

}  // namespace quarnel::app
