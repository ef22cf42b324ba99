#pragma once
// The GUI's own settings, kept in settings.json of the data folder as the
// document "quarnel.ui-settings/1". The command line never reads them.
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"

namespace quarnel::core {

struct UiSettings {
    std::vector<std::string> profiles;  // profile files, in the user's order
    std::string default_profile;        // empty, or one of `profiles`
    std::string work_root;              // empty: the default work root
    std::string pluginval;              // empty: none chosen
    bool setup_asked = false;           // the install offer has been answered

    bool operator==(const UiSettings&) const = default;
};

}  // namespace quarnel::core

namespace quarnel::core::gui_messages {

inline constexpr std::size_t kUiSettingsMaxBytes = 1048576;
inline constexpr std::size_t kUiSettingsMaxProfiles = 32;
inline constexpr std::size_t kUiSettingsTextMax = 32767;

// Never fails: whatever it cannot use stays at the default.
UiSettings read_ui_settings(std::string_view text);
// Indented document ending with one line break.
std::string write_ui_settings(const UiSettings& settings);
json::Json ui_settings_value(const UiSettings& settings);
// A string of 0 to 32,767 bytes of valid UTF-8 without control characters.
bool settings_text_value(const json::Json& value, std::string& out);

}  // namespace quarnel::core::gui_messages
