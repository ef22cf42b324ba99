#pragma once
// The profile file reader shared by run and profile, and the printer of the
// reasons a profile cannot be used.
#include <string>
#include <string_view>
#include <vector>

#include "cli/console.h"
#include "core/catalogue/run_settings.h"

namespace quarnel::cli {

// True when the profile can be used; `sha256` receives the digest of the
// bytes read (empty when hashing fails).
bool load_profile_file(std::string_view path, core::Profile& profile, std::string& sha256,
                       std::vector<std::string>& problems);
// Writes the label's header and one line per problem to standard error; 3.
int print_profile_problems(Console& console, std::string_view label, const std::vector<std::string>& problems);
// The text listing of every value a run would use.
std::string profile_text(const core::Profile& profile, const core::RunnerLimits& limits, std::string_view path,
                         std::string_view sha256);

}  // namespace quarnel::cli
