#pragma once
// Writes BGRA pixels as an opaque PNG file through the Windows Imaging Component.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::platform {

// `pixels`: rows top to bottom without padding, 4 bytes per pixel (B, G, R, A).
// Sets every alpha byte to 255 in the caller's buffer. On a failed write no
// file is left at the path.
bool write_png(std::string_view path, std::uint32_t width, std::uint32_t height,
               std::span<std::uint8_t> pixels, std::string& error);
bool write_png(std::string_view path, std::uint32_t width, std::uint32_t height,
               std::vector<std::uint8_t>& pixels, std::string& error);

}  // namespace quarnel::platform
