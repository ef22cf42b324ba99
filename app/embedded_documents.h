#pragma once
// Documents the program carries inside itself, built in at build time.
#include <cstdint>
#include <span>
#include <string_view>

namespace quarnel::app {

// The terms of use (Japanese plain text), shown by the help screen.
std::span<const std::uint8_t> terms_file();
// The logo picture (PNG, 8-bit grey with alpha), drawn on the help screen.
std::span<const std::uint8_t> logo_png();

inline std::string_view terms_text() {
    const auto bytes = terms_file();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace quarnel::app
