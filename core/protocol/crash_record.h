#pragma once
// The 4096-byte crash record the runner writes into its shared mapping when
// an exception reaches its filter, and the supervisor's reader of it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace quarnel::core::protocol {

inline constexpr std::size_t kCrashRecordBytes = 4096;
inline constexpr std::uint32_t kCrashRecordVersion = 2;

// Offsets of the fields; every number is little-endian.
namespace crash_offset {
inline constexpr std::size_t magic = 0;
inline constexpr std::size_t version = 4;
inline constexpr std::size_t written = 8;
inline constexpr std::size_t exception_code = 12;
inline constexpr std::size_t exception_address = 16;
inline constexpr std::size_t exception_pointers = 24;
inline constexpr std::size_t thread_id = 32;
inline constexpr std::size_t module_kind = 36;
inline constexpr std::size_t module_path = 40;
inline constexpr std::size_t module_path_units = 520;
inline constexpr std::size_t call = 1080;
inline constexpr std::size_t call_bytes = 256;
inline constexpr std::size_t access_kind = 1336;
inline constexpr std::size_t access_address = 1344;
inline constexpr std::size_t guard_side = 1352;
inline constexpr std::size_t guard_tag = 1356;
}  // namespace crash_offset

struct CrashInfo {
    bool valid = false;
    std::uint32_t exception_code = 0;
    std::uint64_t exception_address = 0;
    std::uint64_t exception_pointers = 0;
    std::uint32_t thread_id = 0;
    std::uint32_t module_kind = 0;
    std::string module_path;
    std::string call;
    std::uint32_t access_kind = 0;
    std::uint64_t access_address = 0;
    std::uint32_t guard_side = 0;
    std::uint32_t guard_tag = 0;
};

CrashInfo read_crash_record(std::span<const std::uint8_t> bytes);
std::string utf16_to_utf8(std::span<const std::uint8_t> buffer, std::size_t byte_offset,
                          std::size_t max_units);
std::string describe_buffer_location(std::uint32_t guard_side, std::uint32_t guard_tag);

}  // namespace quarnel::core::protocol
