#include "runner/call_statistics.h"

#include <algorithm>

namespace quarnel::runner {

const char* call_kind_name(int value) {
    switch (value) {
        case 1: return "lock";
        case 2: return "wait";
        case 3: return "file";
        case 4: return "network";
        case 5: return "debug_output";
        default: return "allocation";
    }
}

const char* wait_kind_name(int value) {
    switch (value) {
        case 0: return "zero";
        case 1: return "yield";
        case 3: return "infinite";
        default: return "finite";
    }
}

const char* origin_name(int value) {
    switch (value) {
        case 0: return "plugin";
        case 1: return "crt";
        case 2: return "windows";
        case 3: return "host";
        default: return "other";
    }
}

void CallStatistics::reset() {
    for (KindStatistics& k : kinds) k = KindStatistics{};
    waits = TimedCallSummary{};
    locks = TimedCallSummary{};
}

void CallStatistics::record(CallKind kind, const CallAttribution& attribution, std::uint64_t block,
                            bool in_warmup) {
    const int index = static_cast<int>(kind);
    if (index < 0 || index >= kCallKindCount) return;
    KindStatistics& k = kinds[index];
    if (attribution.status != 0) {
        if (!in_warmup) ++k.ignored;
        return;
    }
    if (in_warmup) {
        ++k.warmup;
        return;
    }
    ++k.count;
    if (k.first_block == 0) k.first_block = block;
    if (k.blocks_with_calls == 0 || block != k.last_block) {
        ++k.blocks_with_calls;
        k.last_block = block;
    }
    bool placed = false;
    for (ModuleSlot& slot : k.module_slots) {
        if (slot.count == 0) {
            slot.module = attribution.module;
            slot.count = 1;
            placed = true;
            break;
        }
        if (slot.module == attribution.module) {
            ++slot.count;
            placed = true;
            break;
        }
    }
    if (!placed) ++k.module_overflow;
    if (attribution.module < 0) return;
    placed = false;
    for (SiteSlot& slot : k.site_slots) {
        if (slot.count == 0) {
            slot.module = attribution.module;
            slot.offset = attribution.offset;
            slot.count = 1;
            placed = true;
            break;
        }
        if (slot.module == attribution.module && slot.offset == attribution.offset) {
            ++slot.count;
            placed = true;
            break;
        }
    }
    if (!placed) ++k.site_overflow;
}

namespace {

void add_time(TimedCallSummary& s, std::uint64_t ns, std::uint64_t block) {
    if (s.max_single_block == 0 || s.max_single_ns < ns) {
        s.max_single_ns = ns;
        s.max_single_block = block;
    }
    if (block == s.open_block) {
        s.open_block_total_ns += ns;
        return;
    }
    if (s.open_block != 0 && (s.worst_block == 0 || s.worst_block_total_ns < s.open_block_total_ns)) {
        s.worst_block = s.open_block;
        s.worst_block_total_ns = s.open_block_total_ns;
    }
    s.open_block = block;
    s.open_block_total_ns = ns;
}

TimedCallSummary summary_of(const TimedCallSummary& s) {
    TimedCallSummary out;
    for (int i = 0; i < 4; ++i) out.wait_counts[i] = s.wait_counts[i];
    out.max_single_ns = s.max_single_ns;
    out.max_single_block = s.max_single_block;
    out.worst_block_total_ns = s.worst_block_total_ns;
    out.worst_block = s.worst_block;
    if (s.open_block != 0 && (out.worst_block == 0 || out.worst_block_total_ns < s.open_block_total_ns)) {
        out.worst_block = s.open_block;
        out.worst_block_total_ns = s.open_block_total_ns;
    }
    return out;
}

}  // namespace

void CallStatistics::add_lock_time(std::uint64_t ns, std::uint64_t block, bool in_warmup) {
    if (in_warmup) return;
    add_time(locks, ns, block);
}

void CallStatistics::add_wait_time(WaitKind kind, std::uint64_t ns, std::uint64_t block, bool in_warmup) {
    if (in_warmup) return;
    const int index = static_cast<int>(kind);
    if (index >= 0 && index < 4) ++waits.wait_counts[index];
    add_time(waits, ns, block);
}

TimedCallSummary CallStatistics::lock_summary() const { return summary_of(locks); }
TimedCallSummary CallStatistics::wait_summary() const { return summary_of(waits); }

std::vector<ModuleSlot> top_modules(const KindStatistics& stats, std::size_t n) {
    std::vector<ModuleSlot> out;
    for (const ModuleSlot& s : stats.module_slots)
        if (s.count != 0) out.push_back(s);
    std::stable_sort(out.begin(), out.end(), [](const ModuleSlot& a, const ModuleSlot& b) {
        if (a.count != b.count) return a.count > b.count;
        return a.module < b.module;
    });
    if (out.size() > n) out.resize(n);
    return out;
}

std::vector<SiteSlot> top_sites(const KindStatistics& stats, std::size_t n) {
    std::vector<SiteSlot> out;
    for (const SiteSlot& s : stats.site_slots)
        if (s.count != 0) out.push_back(s);
    std::stable_sort(out.begin(), out.end(), [](const SiteSlot& a, const SiteSlot& b) {
        if (a.count != b.count) return a.count > b.count;
        if (a.module != b.module) return a.module < b.module;
        return a.offset < b.offset;
    });
    if (out.size() > n) out.resize(n);
    return out;
}

}  // namespace quarnel::runner
