#pragma once
// Documents the program carries inside itself, compiled in at build time.
#include <optional>
#include <string_view>

namespace quarnel::app {

// The terms of use (Japanese plain text), shown by the help screen.
std::string_view terms_text();
// The logo picture (PNG, 8-bit grey with alpha), drawn on the help screen.
std::string_view logo_png();
// The licence text of an outside component, by the licence file path the
// built-in inventory gives it ("third_party/licenses/…"); none for any other.
std::optional<std::string_view> embedded_license_text(std::string_view path);
// The built-in inventory "quarnel.third-party/1" (the same text quarnel-cli carries).
std::string_view embedded_inventory_text();
// The day this program was built, "YYYY-MM-DD" (UTC), named by the help screen.
std::string_view build_date();

}  // namespace quarnel::app
