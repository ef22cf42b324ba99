#pragma once
// The scan subcommand: inspects one plug-in and prints its scan report.
#include <string>
#include <vector>

#include "cli/console.h"

namespace quarnel::cli {

int scan_subcommand(const std::vector<std::string>& args, Console& console);

}  // namespace quarnel::cli
