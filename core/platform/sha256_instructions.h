#pragma once
// SHA-256 on the processor's own SHA instructions, where it has them: the
// system's provider gives the same digest, but under Wine it computes it in
// plain code at a fraction of the speed (230 MB/s against some 1.5 GB/s),
// and the intake hashes every file of a plug-in with it.
#include <array>
#include <cstdint>
#include <span>

namespace quarnel::platform {

// Whether this processor has the SHA extensions (and SSSE3 and SSE4.1,
// which the code with them uses).
bool sha_instructions_available();

// A digest fed piece by piece; only made where sha_instructions_available().
class InstructionSha256 {
public:
    InstructionSha256() { restart(); }
    void restart();
    void feed(std::span<const std::uint8_t> bytes);
    std::array<std::uint8_t, 32> finish();

private:
    std::uint32_t state_[8];
    std::uint8_t held_[64];
    std::size_t held_count_ = 0;
    std::uint64_t total_ = 0;
};

}  // namespace quarnel::platform
