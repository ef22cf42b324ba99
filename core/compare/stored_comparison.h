#pragma once
// Two finished runs that the user names, compared. This build does not carry
// the comparison yet: the command fails with exit code 3 and a message that
// says so.
#include <string>

#include "core/store/command_output.h"

namespace quarnel::core {

// Each reference is a run id, a unique prefix, "latest" or a run result file.
// Exit 0 nothing got worse, 1 something did, 3 an unreadable input or a
// failed comparison.
CommandOutput compare_command(const std::string& data_folder, const std::string& baseline_reference,
                              const std::string& current_reference, bool json);

}  // namespace quarnel::core
