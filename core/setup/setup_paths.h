#pragma once
// Small pure functions of the setup code: comparing folders, reading and
// editing the user's Path value entry by entry, the Path entry of the install
// folder, cutting names out of path texts and naming lists in one line.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/setup_windows.h"

namespace quarnel::core::setup {

// Looks an environment variable up: no value when it does not exist. May be
// empty (no lookup).
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view)>;

struct PathChange {
    bool changed = false;
    std::string value;  // the input unchanged when nothing changed
};

// The process's own environment.
EnvironmentLookup environment_lookup();

// Comparison form: blanks, tabs and double quotes trimmed, %NAME% expanded
// where the lookup knows NAME, "/" as "\", ASCII lowered, trailing "\" gone.
std::string normalize_path_text(std::string_view text, const EnvironmentLookup& lookup);
bool path_entry_names_folder(std::string_view entry, std::string_view folder, const EnvironmentLookup& lookup);
// The pieces between semicolons, empty ones included.
std::vector<std::string_view> split_path_list(std::string_view value);
bool path_list_contains(std::string_view value, std::string_view folder, const EnvironmentLookup& lookup);
PathChange add_path_entry(std::string_view value, std::string_view entry, const EnvironmentLookup& lookup);
// Drops every entry naming the folder; blank pieces and a trailing ";" stay.
PathChange remove_path_entry(std::string_view value, std::string_view folder, const EnvironmentLookup& lookup);
// "%LOCALAPPDATA%\…" when allowed and the folder lies in LOCALAPPDATA, else
// the folder unchanged.
std::string path_entry_text(std::string_view install_dir, std::string_view local_app_data, bool allow_variable);

std::string file_name_text(std::string_view path);
std::string parent_folder_text(std::string_view path);
// The first `limit` names joined by "、", then "、ほか N 個" for the rest.
std::string join_names_limited(const std::vector<std::string>& names, std::size_t limit);
// Both made absolute and compared in comparison form (no expansion).
bool same_path(std::string_view a, std::string_view b);
// "quarnel.exe（プロセス 12）、…", at most eight.
std::string format_process_list(const std::vector<platform::RunningProcess>& processes);

}  // namespace quarnel::core::setup
