#pragma once
// Per-user installation from the unpacked distribution the running program
// lies in: copy the shipped files, add the install folder to the user's
// Path, put the Start-menu shortcut, register the entry under Settings >
// Apps. Each action is one step with a status and one Japanese sentence; no
// expected failure throws, and callers decide from SetupResult::succeeded.
// Runs on the caller's thread (the command line's main thread or the GUI's
// worker) and writes nothing to any console.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/setup_windows.h"

namespace quarnel::core::setup {

enum class SetupStatus : std::int32_t { done = 0, nothing_to_do = 1, skipped = 2, failed = 3 };

struct SetupStep {
    std::string label;  // "copy", "path", "shortcut", "register", "files", "data"
    SetupStatus status = SetupStatus::done;
    std::string detail;
};

struct SetupResult {
    std::vector<SetupStep> steps;
    std::vector<std::string> notes;
    void add_step(std::string label, SetupStatus status, std::string detail);
    bool succeeded() const;
    // The first step of that label, or null.
    const SetupStep* step(std::string_view label) const;
};

struct InstallChoices {
    bool copy = true;
    bool path = true;
    bool shortcut = true;
    bool register_entry = true;
};

// The files a distribution ships: the programs and documents (never
// portable.txt) and the licence texts of its "licenses" folder.
struct ShippedFiles {
    ShippedFiles();  // from the built-in inventory
    ShippedFiles(std::vector<std::string> files, std::vector<std::string> license_files);
    std::vector<std::string> files;
    std::vector<std::string> license_files;
    // All files, then "licenses\" and each licence name.
    std::vector<std::string> relative_names() const;
};

SetupResult install(const platform::SetupLocations& locations, std::string_view program_dir,
                    const InstallChoices& choices, std::string_view version);
SetupStep copy_install_files(std::string_view install_dir, std::string_view program_dir);
// The relative names of the shipped files the folder lacks, in copying
// order; empty for a complete distribution.
std::vector<std::string> missing_shipped_files(std::string_view program_dir);
std::string print_setup_result(const SetupResult& result, bool installation);
std::string after_install_hint(std::string_view install_dir);
void remove_staging_folder(std::string_view folder);

}  // namespace quarnel::core::setup
