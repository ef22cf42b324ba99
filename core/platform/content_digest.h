#pragma once
// A quick 64-bit digest of bytes (the XXH64 function, seed 0), for telling
// whether a file we wrote ourselves still holds what we wrote: many times
// faster than SHA-256, it is no identity of a file, and nothing outside the
// process ever sees it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quarnel::platform {

// A digest fed piece by piece, of any lengths.
class ContentDigest {
public:
    ContentDigest() { restart(); }
    void restart();
    void feed(std::span<const std::uint8_t> bytes);
    std::uint64_t finish() const;

private:
    std::uint64_t lanes_[4];
    std::uint64_t total_ = 0;
    std::uint8_t held_[32];
    std::size_t held_count_ = 0;
};

std::uint64_t content_digest(std::span<const std::uint8_t> bytes);
// The digest of a file up to the size it had when it was opened; no result
// and a Japanese message in `error` when it cannot be read.
std::optional<std::uint64_t> content_digest_file(std::string_view path, std::string& error);

}  // namespace quarnel::platform
