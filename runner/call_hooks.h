#pragma once
// The call hooks of the audio thread: 33 system functions replaced for the
// life of the process. Each detour counts the call only on the audio thread,
// only while a process block of an armed watch runs, and only for the
// outermost hooked call; every other call goes straight to the real function.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runner/call_statistics.h"

namespace quarnel::runner {

struct HookEntry {
    const wchar_t* module;
    const char* function;
    void** real;    // holds the real entry point (the trampoline once attached)
    void* detour;
    CallKind kind;
};

struct ModuleRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    ModuleOrigin origin = ModuleOrigin::other;
    std::int32_t index = -1;
};

void install_call_hooks();
const std::vector<HookEntry>& call_hook_table();
bool call_hooks_installed();
std::string call_hooks_install_error();
std::vector<std::string> failed_call_hooks();

bool arm_call_observation(std::string_view plugin_path, std::uint64_t warmup_blocks);
void begin_watch(std::uint64_t block);
void end_watch();
CallWatchReport collect_call_observation();

bool record_hooked_call(CallKind kind, void* return_address);
CallAttribution attribute_call_site(const std::uint64_t* frames, std::size_t frame_count,
                                    const std::vector<ModuleRange>& modules);
ModuleOrigin classify_module(std::string_view module_path, std::string_view plugin_root,
                             std::string_view host_path, std::string_view windows_folder);
std::string normalise_module_path(std::string_view path);
// The module's path as UTF-8; null handle = the runner's own executable.
std::string module_file_path(void* module);

// Nanoseconds of `ticks` at the counter frequency `f`, exact in integers.
inline std::uint64_t ticks_to_ns(std::uint64_t ticks, std::uint64_t f) {
    return (ticks % f) * 1000000000ull / f + (ticks / f) * 1000000000ull;
}

}  // namespace quarnel::runner
