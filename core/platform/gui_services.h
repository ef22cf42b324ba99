#pragma once
// Two Windows services only the GUI needs: decoding an image file to RGBA
// pixels for a texture, and putting text on the clipboard.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::platform {

// Rows top to bottom, 4 bytes per pixel (R, G, B, A, not premultiplied).
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// Any format the system can decode; the first frame. The size is checked
// against `limit` per side before any pixel memory is taken.
std::optional<RgbaImage> decode_image_rgba(std::span<const std::uint8_t> bytes, std::string& error,
                                           std::uint32_t limit);
// `window` is the HWND that will own the clipboard content.
bool set_clipboard_text(void* window, std::string_view text, std::string& error);

}  // namespace quarnel::platform
