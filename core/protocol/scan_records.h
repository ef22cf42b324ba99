#pragma once
// The records of a scan as they travel from the runner to the supervisor in
// "data" lines: the factory, each class, each class's buses and the bundle's
// moduleinfo.json. The runner fills them from the plug-in and writes them;
// the supervisor reads them back into the same records once every rule of
// the entry held. Flags and counts are the 32 bits the plug-in gave, kept
// unsigned on both sides so that a value with the top bit set reads back as
// it was written.
#include <cstdint>
#include <string>
#include <vector>

namespace quarnel::core::protocol {

struct FactoryInfo {
    std::string vendor;
    std::string url;
    std::string email;
    std::uint32_t flags = 0;
    std::uint32_t class_count = 0;
    std::string interface_level;
};

struct ScanClass {
    std::uint32_t index = 0;
    std::string cid;
    std::string name;
    std::string category;
    std::string sub_categories;
    std::string vendor;
    std::string version;
    std::string sdk_version;
    std::uint32_t class_flags = 0;
    std::int64_t cardinality = 0;
};

struct ScanBus {
    std::string media;
    std::string direction;
    std::string name;
    std::string type;
    std::uint32_t channels = 0;
    std::uint32_t flags = 0;
};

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

struct CompatibilityEntry {
    std::string new_cid;
    std::vector<std::string> old_cids;
};

struct ModuleInfoData {
    bool present = false;
    bool parsed = false;
    std::string error;
    std::string name;
    std::string version;
    std::string vendor;
    std::string url;
    std::string email;
    std::uint32_t flags = 0;
    std::vector<ModuleInfoClass> classes;
    std::vector<CompatibilityEntry> compatibility;
};

}  // namespace quarnel::core::protocol
