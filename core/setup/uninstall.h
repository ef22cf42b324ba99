#pragma once
// Removes a per-user installation: the install folder's Path entry, the
// Start-menu shortcut and the Settings entry when they belong to this
// installation, the files the product shipped, and on request what Quarnel
// keeps in the data folder. Nothing is removed while a program of the
// install folder runs; anything the product did not put there stays and is
// named in a note. Runs on the caller's thread and prints nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/files.h"
#include "core/platform/setup_windows.h"
#include "core/setup/install.h"

namespace quarnel::core::setup {

struct UninstallOptions {
    bool remove_data = false;
    std::string data_dir;
    // A running program file that stays for now (the hand-off's installed
    // quarnel-cli.exe); the install folder then stays too.
    std::string program_to_keep;
    // Processes that do not count as running programs of the install folder.
    std::vector<std::uint32_t> ignored_process_ids;
};

SetupResult uninstall(const platform::SetupLocations& locations, const UninstallOptions& options);

// From the names of the install folder's plain entries, its folders and the
// files of its "licenses" folder: the relative names to delete (first list)
// and those to keep and report (second list).
ShippedFiles installed_files_to_remove(const std::vector<std::string>& file_names,
                                       const std::vector<std::string>& folder_names,
                                       const std::vector<std::string>& license_file_names,
                                       const ShippedFiles& shipped);
// The same from directory listings: links are never entered, so a "licenses"
// that is a link is kept and reported, not listed through.
ShippedFiles removal_lists(const std::vector<platform::DirectoryEntry>& install_entries,
                           const std::optional<std::vector<platform::DirectoryEntry>>& license_entries,
                           const ShippedFiles& shipped);
// Deletes the program left behind (50 tries, 100 ms apart), then the empty
// "licenses" folder and the install folder when it is empty. Adds at most
// one note.
void delete_file_with_retries(std::string_view install_dir, std::string_view program,
                              std::vector<std::string>& notes);

}  // namespace quarnel::core::setup
