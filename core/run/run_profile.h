#pragma once
// Settings in layers (built-in defaults, the profile, the command line) put
// into the run options, and the exit code a finished run condenses into.
#include <string>
#include <string_view>

#include "core/run/run_records.h"

namespace quarnel::core {

void apply_strictness(Strictness strictness, PluginRunOptions& options);
void apply_profile(const Profile& profile, std::string_view sha256, bool preset_given, bool seed_given,
                   PluginRunOptions& options, bool strictness_given);
int run_exit_code(const PluginRunReport& report);
std::string ascii_upper(std::string_view text);

}  // namespace quarnel::core
