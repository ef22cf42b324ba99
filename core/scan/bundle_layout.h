#pragma once
// The bundle walk (every file and folder of a .vst3 folder, within fixed
// limits) and the judgement of its layout.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/scan/intake_reading.h"

namespace quarnel::core {

struct PluginFile {
    std::string path;  // relative, "/" between components
    std::uint64_t size = 0;
};

// An entry of the bundle that is not copied, and why: a link that leads out
// of the bundle, into a folder that holds it (a loop) or nowhere, or what is
// neither a file nor a folder (a device, a pipe).
struct RefusedEntry {
    std::string path;  // relative, "/" between components
    std::string reason;
};

struct BundleWalk {
    std::vector<PluginFile> files;
    std::vector<std::string> folders;
    // Files inside the bundle that are links: never hashed, copied or loaded.
    std::vector<std::string> file_links;
    std::vector<std::string> notes;
    bool complete = true;
    // What the bundle may not hold, in walk order: it is not staged.
    std::vector<RefusedEntry> refused;
    // The bundle folder as the system resolves it, against which every
    // entry's own resolved path tells a link (empty: only the links the
    // listing marks are seen).
    std::string resolved_root;
};

struct ArchitectureFolder {
    std::string name;
    bool present = false;
};

struct BundleLayout {
    std::string name;
    bool has_contents = false;
    std::vector<ArchitectureFolder> architectures;
    std::string x64_module;
    std::vector<std::string> other_modules;
    std::string loadable_module;
    bool moduleinfo_json = false;
    bool desktop_ini = false;
    bool plugin_ico = false;
    bool well_formed = false;
    Reason malformed;
};

inline constexpr std::uint64_t kBundleMaxFiles = 100000;
inline constexpr std::uint64_t kBundleMaxDepth = 32;

BundleWalk walk_bundle(FileSystemView& view, std::string_view bundle_path);
void walk_bundle_files(FileSystemView& view, std::string_view folder, std::string_view prefix, std::uint64_t depth,
                       BundleWalk& walk);
std::vector<std::string> split_relative_path(std::string_view relative);
BundleLayout check_bundle_layout(std::string_view bundle_name, const BundleWalk& walk);

}  // namespace quarnel::core
