#pragma once
// The setup subcommand: install for the current user, uninstall (handing the
// work to a copy of the program outside the install folder when it runs from
// there), or report the state. The installation work itself is the setup
// core's; this is the console side.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/console.h"
#include "core/platform/setup_windows.h"

namespace quarnel::cli {

int run_setup(const std::vector<std::string>& args, Console& console);
// "quarnel-cli setup: ", the message and a line break on standard error; 3.
int print_setup_error(Console& console, std::string_view message);
int install_interactively(Console& console, const platform::SetupLocations& locations,
                          std::string_view program_dir, bool ask);
int uninstall_with_handoff(Console& console, const platform::SetupLocations& locations,
                           std::string_view program_dir, bool ask, bool remove_data);
int setup_handed_off(Console& console, const platform::SetupLocations& locations, std::string_view event_name,
                     std::uint32_t parent, bool remove_data);
// Removes the folders earlier hand-offs left in the temporary folder.
void remove_handoff_folder(std::string_view temp);

}  // namespace quarnel::cli
