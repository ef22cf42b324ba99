#pragma once
// Facts of a Windows PE image read without loading it. The image is hostile:
// every read is bounded by the file size, every table has a cap, and what went
// wrong is listed in `issues` rather than thrown.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/scan/intake_reading.h"

namespace quarnel::core {

enum class Architecture : std::int32_t { unknown = 0, x86 = 1, x64 = 2, arm = 3, arm64 = 4, arm64ec = 5, arm64x = 6 };
enum class DllKind : std::int32_t { windows = 0, vc_runtime = 1, vc_runtime_debug = 2, other = 3 };

struct VersionPair {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
};

struct PeExports {
    bool has_table = false;
    std::uint32_t name_count = 0;
    bool complete = false;
    bool vst3_entry = false;
    bool vst2_entry_vstpluginmain = false;
    bool vst2_entry_main = false;
};

struct PeImport {
    std::string name;
    DllKind kind = DllKind::other;
    bool delay_load = false;
};

struct PeIssue {
    std::string code;
    std::string message;
};

struct PeFacts {
    std::uint64_t file_size = 0;
    bool is_pe = false;
    bool pe32_plus = false;
    bool is_dll = false;
    std::uint16_t machine = 0;
    Architecture architecture = Architecture::unknown;
    VersionPair os_version;
    VersionPair subsystem_version;
    PeExports exports;
    std::vector<PeImport> imports;
    bool imports_complete = false;
    bool has_certificate_table = false;
    bool is_managed = false;
    std::vector<PeIssue> issues;
};

PeFacts read_pe(ByteSource& source);
std::string machine_name(Architecture architecture);
DllKind dll_kind(std::string_view name);
std::string dll_kind_name(DllKind kind);
bool pe_name_less(std::string_view a, std::string_view b);

}  // namespace quarnel::core
