// The runner's operator new and delete keep freed large blocks for reuse.
// Audio tests allocate and free many blocks of a few hundred kilobytes (one
// per channel of every render, signal and evidence copy). Wine hands each such
// block out as fresh pages and returns it to the system when freed, and a
// fresh page costs its first touch, tens of microseconds on a virtual machine:
// more than processing the samples in it. A freed block of a size class is
// handed to the next request of that class instead, within a fixed budget.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

namespace {

// Below this the C runtime's heap reuses its own memory (measured under
// Wine 8: from about 32 KiB on, a freed block's pages go back to the system).
constexpr std::size_t kKeptBlock = 16384;
constexpr std::size_t kLargeBlock = 65536;
constexpr std::size_t kCachedBytesLimit = std::size_t{128} << 20;
// Every block starts with this header; the caller's memory follows, aligned
// as malloc aligns.
constexpr std::size_t kHeader = 16;

struct Header {
    std::size_t size;  // the block's class size without the header, 0 for a small block
    Header* next;      // the next cached block of the class while cached
};
static_assert(sizeof(Header) <= kHeader);

// Sizes up to 48 KiB in steps of 16 KiB, then up to 1 MiB in steps of
// 64 KiB, then eight steps per doubling up to 2^40; a request is rounded up
// to its class.
constexpr int kSmallClasses = 3;
constexpr int kLinearClasses = kSmallClasses + 16;
constexpr int kClasses = kLinearClasses + 8 * 20;

int class_of(std::size_t n, std::size_t& size) {
    if (n <= kSmallClasses * kKeptBlock) {
        const std::size_t steps = (n + kKeptBlock - 1) / kKeptBlock;
        size = steps * kKeptBlock;
        return static_cast<int>(steps) - 1;
    }
    if (n <= (std::size_t{1} << 20)) {
        const std::size_t steps = (n + kLargeBlock - 1) / kLargeBlock;
        size = steps * kLargeBlock;
        return kSmallClasses + static_cast<int>(steps) - 1;
    }
    int octave = 20;
    while (octave < 60 && (std::size_t{2} << octave) < n) ++octave;
    const std::size_t step = std::size_t{1} << (octave - 3);
    const std::size_t steps = (n + step - 1) / step;  // 9 to 16
    size = steps * step;
    const int index = kLinearClasses + (octave - 20) * 8 + static_cast<int>(steps) - 9;
    return index < kClasses ? index : -1;
}

struct Cache {
    std::mutex mutex;
    Header* free[kClasses];
    std::size_t cached_bytes;
};

// Constant-initialised and never destroyed: blocks are freed until the process ends.
Cache& cache() {
    alignas(Cache) static unsigned char storage[sizeof(Cache)];
    static Cache* c = new (storage) Cache{};
    return *c;
}

void* allocate(std::size_t n) {
    if (n >= kKeptBlock && n <= (std::size_t{1} << 40)) {
        std::size_t size = 0;
        const int index = class_of(n, size);
        if (index >= 0) {
            Cache& c = cache();
            {
                std::lock_guard lock(c.mutex);
                if (Header* h = c.free[index]) {
                    c.free[index] = h->next;
                    c.cached_bytes -= size;
                    return reinterpret_cast<unsigned char*>(h) + kHeader;
                }
            }
            auto* h = static_cast<Header*>(std::malloc(size + kHeader));
            if (h == nullptr) return nullptr;
            h->size = size;
            return reinterpret_cast<unsigned char*>(h) + kHeader;
        }
    }
    auto* h = static_cast<Header*>(std::malloc(n + kHeader));
    if (h == nullptr) return nullptr;
    h->size = 0;
    return reinterpret_cast<unsigned char*>(h) + kHeader;
}

void release(void* p) {
    if (p == nullptr) return;
    auto* h = reinterpret_cast<Header*>(static_cast<unsigned char*>(p) - kHeader);
    if (h->size != 0) {
        std::size_t size = 0;
        const int index = class_of(h->size, size);
        Cache& c = cache();
        std::lock_guard lock(c.mutex);
        if (index >= 0 && size == h->size && c.cached_bytes + size <= kCachedBytesLimit) {
            h->next = c.free[index];
            c.free[index] = h;
            c.cached_bytes += size;
            return;
        }
    }
    std::free(h);
}

}  // namespace

void* operator new(std::size_t n) {
    if (void* p = allocate(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t n) { return operator new(n); }

void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n == 0 ? 1 : n); }

void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n == 0 ? 1 : n); }

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
