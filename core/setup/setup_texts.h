#pragma once
// Names and texts that installing, uninstalling and reading the setup state
// share, so that all three mean one shortcut and report alike.
#include <string_view>

namespace quarnel::core::setup {

// The Start menu shortcut's file name.
inline constexpr std::string_view kShortcutName = "Plugin Quarnel.lnk";
inline constexpr std::string_view kPathUnreadable = "ユーザーの PATH を読めない: ";
inline constexpr std::string_view kPathUnwritable = "ユーザーの PATH に書けない: ";

}  // namespace quarnel::core::setup
