#include "suite/guarded_buffer/guarded_buffer.h"

#include <windows.h>

#include <atomic>
#include <mutex>

namespace quarnel::platform {
namespace {

constexpr std::size_t kRows = 1024;
constexpr std::size_t kMaxSize = 1073741824;

// A row counts as used once `base` is set, which is written last; the crash
// filter reads the table without a lock from whichever thread faulted.
struct GuardEntry {
    std::atomic<std::uintptr_t> base{0};
    std::uintptr_t usable = 0;
    std::uintptr_t trailing_guard = 0;
    std::uintptr_t end = 0;
    std::uint32_t tag = 0;
};
GuardEntry g_table[kRows];

// Regions of freed buffers, guards still in place, for the next buffer of the
// same size: every renderer lays out a buffer per channel, and under Wine a
// fresh region's allocation, protection and first touch of its pages cost
// more than the blocks a short test renders into it.
constexpr std::size_t kKeptRegions = 256;
constexpr std::size_t kKeptRegionSize = 262144;
struct KeptRegion {
    void* base = nullptr;
    std::size_t size = 0;
};
std::mutex g_kept_mutex;
KeptRegion g_kept[kKeptRegions];
std::size_t g_kept_count = 0;

bool keep_region(void* base, std::size_t size) {
    if (size > kKeptRegionSize) return false;
    std::lock_guard lock(g_kept_mutex);
    if (g_kept_count == kKeptRegions) {
        // Full: an older region makes room; the latest size is the likelier next.
        VirtualFree(g_kept[0].base, 0, MEM_RELEASE);
        g_kept[0] = {base, size};
        return true;
    }
    g_kept[g_kept_count++] = {base, size};
    return true;
}

void* take_kept_region(std::size_t size) {
    std::lock_guard lock(g_kept_mutex);
    for (std::size_t i = g_kept_count; i-- > 0;) {
        if (g_kept[i].size != size) continue;
        void* base = g_kept[i].base;
        g_kept[i] = g_kept[--g_kept_count];
        return base;
    }
    return nullptr;
}

class Win32GuardedBuffer final : public GuardedBuffer {
public:
    Win32GuardedBuffer(void* base, std::size_t size, GuardEntry* entry) : base_(base), size_(size), entry_(entry) {}
    ~Win32GuardedBuffer() override {
        entry_->base.store(0, std::memory_order_release);
        if (!keep_region(base_, size_)) VirtualFree(base_, 0, MEM_RELEASE);
    }
    std::size_t size() const override { return size_; }
    void* data(std::size_t length, int placement) override {
        if (length > size_) return nullptr;
        auto* usable = reinterpret_cast<std::uint8_t*>(entry_->usable);
        return placement == 1 ? usable : usable + size_ - length;
    }

private:
    void* base_;
    std::size_t size_;
    GuardEntry* entry_;
};

}  // namespace

std::size_t page_size() {
    static const std::size_t size = [] {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return static_cast<std::size_t>(info.dwPageSize);
    }();
    return size;
}

std::unique_ptr<GuardedBuffer> make_guarded_buffer(std::size_t size, std::uint32_t tag, std::string& error) {
    if (size == 0 || size > kMaxSize) {
        error = "大きさが範囲の外";
        return nullptr;
    }
    const std::size_t page = page_size();
    size = (size + page - 1) / page * page;
    GuardEntry* row = nullptr;
    for (GuardEntry& e : g_table)
        if (e.base.load(std::memory_order_acquire) == 0) {
            row = &e;
            break;
        }
    if (!row) {
        error = "ガードつきのバッファが多すぎる";
        return nullptr;
    }
    void* base = take_kept_region(size);
    if (!base) {
        base = VirtualAlloc(nullptr, size + 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
        if (!base) {
            error = "メモリを確保できない（番号 " + std::to_string(GetLastError()) + "）";
            return nullptr;
        }
        DWORD old = 0;
        if (!VirtualProtect(static_cast<std::uint8_t*>(base) + page, size, PAGE_READWRITE, &old)) {
            error = "メモリの設定を変えられない（番号 " + std::to_string(GetLastError()) + "）";
            VirtualFree(base, 0, MEM_RELEASE);
            return nullptr;
        }
    }
    auto* usable = static_cast<std::uint8_t*>(base) + page;
    row->tag = tag;
    row->usable = reinterpret_cast<std::uintptr_t>(usable);
    row->trailing_guard = row->usable + size;
    row->end = row->trailing_guard + page;
    row->base.store(reinterpret_cast<std::uintptr_t>(base), std::memory_order_release);
    return std::make_unique<Win32GuardedBuffer>(base, size, row);
}

GuardHit find_guarded_buffer(std::uintptr_t address) {
    for (GuardEntry& e : g_table) {
        const std::uintptr_t base = e.base.load(std::memory_order_acquire);
        if (base == 0 || base > address) continue;
        if (address < e.usable) return GuardHit{true, e.tag, false};
        if (address >= e.trailing_guard && address < e.end) return GuardHit{true, e.tag, true};
    }
    return GuardHit{};
}

}  // namespace quarnel::platform
