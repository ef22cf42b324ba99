#pragma once
// How the per-user installation stands, as a short Japanese text or one line
// of JSON, and the values of the uninstall entry.
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/setup_windows.h"

namespace quarnel::core::setup {

struct SetupState {
    std::string install_dir;
    bool installed = false;  // quarnel-cli.exe is a file in the install folder
    std::string installed_version;
    bool path_readable = false;
    bool path_has_entry = false;
    bool shortcut = false;
    bool registered = false;
    std::string running_dir;
    bool running_from_install = false;
    bool test_locations = false;
};

// Never fails: a probe that cannot be made leaves its field false or empty.
SetupState read_setup_state(const platform::SetupLocations& locations, std::string_view running_dir);
// One line, no line break at the end.
std::string setup_status_json(const SetupState& state);
std::string setup_status_text(const SetupState& state);
std::vector<platform::UninstallValue> uninstall_entry_values(std::string_view install_dir, std::string_view version);

}  // namespace quarnel::core::setup
