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
inline constexpr std::size_t thread_kind = 1360;
inline constexpr std::size_t call_kind = 1364;
inline constexpr std::size_t heap_state = 1368;
inline constexpr std::size_t heap_call = 1372;
inline constexpr std::size_t heap_call_bytes = 256;
}  // namespace crash_offset

// Which thread faulted: the runner's main thread, its audio thread, or
// another (the runner's link thread, or one the plug-in or the system
// started). 0 in a record that does not tell.
enum class CrashThread : std::uint32_t { untold = 0, main = 1, audio = 2, other = 3 };
// What `call` is: a call into the plug-in's own code on the faulting
// thread, an operation of the runner's on that thread that may enter plug-in
// code (a window operation, the message loop), or, for a fault on another
// thread, what the main (or the audio) thread was inside then.
enum class CrashCall : std::uint32_t { none = 0, plugin = 1, runner_operation = 2, other_thread = 3 };
// The process's heaps as the runner checked them: after a call that may
// write past its buffers (`heap_call` names the first after which they were
// damaged), or at the crash. `unchecked` where no check could be made.
enum class HeapState : std::uint32_t { unchecked = 0, sound = 1, damaged = 2 };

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
    CrashThread thread = CrashThread::untold;
    CrashCall call_kind = CrashCall::none;
    HeapState heap = HeapState::unchecked;
    // The call after which the heaps were first found damaged; empty where
    // they were found so at the crash itself.
    std::string heap_call;
};

CrashInfo read_crash_record(std::span<const std::uint8_t> bytes);
std::string utf16_to_utf8(std::span<const std::uint8_t> buffer, std::size_t byte_offset,
                          std::size_t max_units);
std::string describe_buffer_location(std::uint32_t guard_side, std::uint32_t guard_tag);

}  // namespace quarnel::core::protocol
