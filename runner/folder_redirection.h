#pragma once
// Known-folder redirection: with "--vm-root=" the shell's folder queries of
// the plug-in are answered from the pseudo user's folder table, the same
// table the supervisor builds the profile from.
#include <optional>
#include <string>
#include <vector>

#include "core/protocol/vm_profile.h"

namespace quarnel::runner {

std::optional<core::protocol::VmRoot> read_vm_root_arguments(const std::vector<std::string>& arguments);
bool install_folder_redirection(const core::protocol::VmRoot& root);
bool folder_redirection_installed();
// The profile folder as the process sees it (through the redirection when installed).
std::string user_profile_path();

}  // namespace quarnel::runner
