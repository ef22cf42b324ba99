#pragma once
// What the user handed over: a bundle, a single .vst3 file, a .dll, a plain
// folder holding plug-ins, or an input refused with a reason.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/scan/bundle_layout.h"
#include "core/scan/intake_reading.h"
#include "core/scan/pe_reader.h"

namespace quarnel::core {

enum class PluginShape : std::int32_t {
    bundle = 0,
    single_file = 1,
    malformed_bundle = 2,
    plain_folder = 3,
    zip = 4,
    unsupported = 5,
    missing = 6,
};

enum class InputKind : std::int32_t {
    bundle_folder = 0,
    vst3_file = 1,
    dll_file = 2,
    plain_folder = 3,
    zip_file = 4,
    unsupported = 5,
    missing = 6,
};

struct PathClass {
    InputKind kind = InputKind::missing;
    std::string code;
    std::string message;
};

struct ShapeVerdict {
    PluginShape shape = PluginShape::unsupported;
    bool accepted = false;
    std::string code;
    std::string message;
};

struct FolderCandidate {
    std::string path;
    std::string name;
    bool is_folder = false;
};

struct FolderListing {
    std::vector<FolderCandidate> candidates;
    std::vector<std::string> notes;
    bool complete = true;
};

struct FolderLimits {
    std::uint64_t max_depth = 32;
    std::uint64_t max_folders = 20000;
};

inline constexpr const char* kPlainFolderCode = "plain_folder";
inline constexpr const char* kPlainFolderMessage = "普通のフォルダー。中の VST3 を一覧にする（1 つを選んで scan に渡す）";

PathClass classify_plugin_path(std::string_view name, PathKind kind);
Reason check_plugin_dll(const PeFacts& facts);
ShapeVerdict check_single_file(const PeFacts& facts);
ShapeVerdict check_dll_file(const PeFacts& facts);
ShapeVerdict choose_bundle_dll(const BundleLayout& layout, const PeFacts* facts);
FolderListing find_vst3_in_folder(FileSystemView& view, std::string_view root, const FolderLimits& limits);
std::string shape_name(PluginShape shape);

}  // namespace quarnel::core
