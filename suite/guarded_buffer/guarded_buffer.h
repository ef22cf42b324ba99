#pragma once
// Audio buffers placed between two pages that may not be touched, so that a
// plug-in reading or writing past either end faults at once; the crash filter
// names the buffer by the tag its creator gave.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quarnel::platform {

class GuardedBuffer {
public:
    virtual ~GuardedBuffer() = default;
    virtual std::size_t size() const = 0;
    // placement 1: at the start of the usable area; otherwise ending at its end.
    virtual void* data(std::size_t length, int placement) = 0;
};

std::unique_ptr<GuardedBuffer> make_guarded_buffer(std::size_t size, std::uint32_t tag, std::string& error);

struct GuardHit {
    bool found = false;
    std::uint32_t tag = 0;
    bool trailing = false;
};
GuardHit find_guarded_buffer(std::uintptr_t address);
std::size_t page_size();

}  // namespace quarnel::platform
