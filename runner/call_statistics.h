#pragma once
// What the call hooks count while the audio thread processes a watched block:
// per kind of call the counted, warm-up and ignored calls, the modules and call
// sites that made them, and the timing of waits and locks. Filled inside the
// plug-in's process call, so every operation here is allocation-free.
#include <cstdint>
#include <string>
#include <vector>

namespace quarnel::runner {

enum class CallKind : std::uint8_t { allocation = 0, lock = 1, wait = 2, file = 3, network = 4, debug_output = 5 };
enum class WaitKind : std::uint8_t { zero = 0, yield = 1, finite = 2, infinite = 3 };
enum class ModuleOrigin : std::uint8_t { plugin = 0, crt = 1, windows = 2, host = 3, other = 4 };

inline constexpr int kCallKindCount = 6;
inline constexpr int kModuleSlots = 16;
inline constexpr int kSiteSlots = 32;

const char* call_kind_name(int value);
const char* wait_kind_name(int value);
const char* origin_name(int value);

struct ObservedModule {
    std::string name;
    ModuleOrigin origin = ModuleOrigin::other;
};

struct ModuleSlot {
    std::int32_t module = -1;
    std::uint64_t count = 0;
};

struct SiteSlot {
    std::int32_t module = -1;
    std::uint64_t offset = 0;
    std::uint64_t count = 0;
};

struct KindStatistics {
    std::uint64_t count = 0;
    std::uint64_t warmup = 0;
    std::uint64_t ignored = 0;
    std::uint64_t first_block = 0;
    // Watched blocks with at least one such call, and the last of them: calls
    // all made in one block are a set-up done once, not a habit per block.
    std::uint64_t blocks_with_calls = 0;
    std::uint64_t last_block = 0;
    ModuleSlot module_slots[kModuleSlots];
    std::uint64_t module_overflow = 0;
    SiteSlot site_slots[kSiteSlots];
    std::uint64_t site_overflow = 0;
};

struct TimedCallSummary {
    std::uint64_t wait_counts[4] = {0, 0, 0, 0};
    std::uint64_t max_single_ns = 0;
    std::uint64_t max_single_block = 0;
    std::uint64_t worst_block_total_ns = 0;
    std::uint64_t worst_block = 0;
    std::uint64_t open_block = 0;
    std::uint64_t open_block_total_ns = 0;
};

// Result of attributing one hooked call to a module.
struct CallAttribution {
    int status = 1;  // 0 attributed, 1 no usable frame, 2 caused by the host
    std::int32_t module = -1;
    std::uint64_t offset = 0;
};

struct CallStatistics {
    KindStatistics kinds[kCallKindCount];
    TimedCallSummary waits;
    TimedCallSummary locks;

    CallStatistics() { reset(); }
    void reset();
    void record(CallKind kind, const CallAttribution& attribution, std::uint64_t block, bool in_warmup);
    void add_lock_time(std::uint64_t ns, std::uint64_t block, bool in_warmup);
    void add_wait_time(WaitKind kind, std::uint64_t ns, std::uint64_t block, bool in_warmup);
    TimedCallSummary lock_summary() const;
    TimedCallSummary wait_summary() const;
};

std::vector<ModuleSlot> top_modules(const KindStatistics& stats, std::size_t n);
std::vector<SiteSlot> top_sites(const KindStatistics& stats, std::size_t n);

struct CallWatchReport {
    bool hooks_installed = false;
    std::string install_error;
    std::vector<std::string> failed_hooks;
    CallStatistics statistics;
    std::vector<ObservedModule> modules;
};

}  // namespace quarnel::runner
