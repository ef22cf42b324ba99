#pragma once
// The bundle's Contents/Resources/moduleinfo.json as read.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/vst3/observed_call.h"

namespace quarnel::adapters::vst3 {

struct ModuleInfoClass {
    std::string cid;
    std::string name;
    std::string category;
    std::string vendor;
    std::string version;
    std::string sdk_version;
    std::string sub_categories;
    std::uint32_t class_flags = 0;
    std::int64_t cardinality = 0;
};

struct ModuleInfoCompatibility {
    std::string new_cid;
    std::vector<std::string> old_cids;
};

struct ModuleInfo {
    bool present = false;
    bool parsed = false;
    std::string error;
    std::string name;
    std::string version;
    std::string vendor;
    std::string url;
    std::string email;
    std::int32_t flags = 0;
    std::vector<ModuleInfoClass> classes;
    std::vector<ModuleInfoCompatibility> compatibility;
};

inline constexpr std::uint64_t kModuleInfoMaxBytes = 4194304;
inline constexpr std::size_t kModuleInfoMaxClasses = 1024;
inline constexpr std::size_t kModuleInfoMaxCompatibility = 64;
inline constexpr std::size_t kModuleInfoMaxOldIds = 32;

ModuleInfo read_moduleinfo(std::string_view bundle, CallObserver& observer);
// Parses the text of a moduleinfo.json into `info` (steps after reading);
// false with `info.error` set when the document is refused.
bool parse_moduleinfo_text(std::string_view text, ModuleInfo& info, CallObserver& observer);

}  // namespace quarnel::adapters::vst3
