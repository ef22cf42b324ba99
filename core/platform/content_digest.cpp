#include "core/platform/content_digest.h"

#include <algorithm>
#include <cstring>

#include "core/platform/block_feed.h"
#include "core/platform/files.h"

namespace quarnel::platform {
namespace {

constexpr std::uint64_t kP1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t kP2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t kP3 = 0x165667B19E3779F9ull;
constexpr std::uint64_t kP4 = 0x85EBCA77C2B2AE63ull;
constexpr std::uint64_t kP5 = 0x27D4EB2F165667C5ull;

constexpr std::uint64_t rotate_left(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

std::uint64_t read64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

std::uint32_t read32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

std::uint64_t lane_round(std::uint64_t lane, std::uint64_t input) { return rotate_left(lane + input * kP2, 31) * kP1; }

std::uint64_t lane_merge(std::uint64_t h, std::uint64_t lane) { return (h ^ lane_round(0, lane)) * kP1 + kP4; }

void stripe(std::uint64_t (&lanes)[4], const std::uint8_t* p) {
    for (int k = 0; k < 4; ++k) lanes[k] = lane_round(lanes[k], read64(p + 8 * k));
}

}  // namespace

void ContentDigest::restart() {
    lanes_[0] = kP1 + kP2;
    lanes_[1] = kP2;
    lanes_[2] = 0;
    lanes_[3] = 0 - kP1;
    total_ = 0;
    held_count_ = 0;
}

void ContentDigest::feed(std::span<const std::uint8_t> bytes) {
    total_ += bytes.size();
    feed_in_blocks(held_, held_count_, bytes, [this](const std::uint8_t* p, std::size_t count) {
        for (; count > 0; --count, p += 32) stripe(lanes_, p);
    });
}

std::uint64_t ContentDigest::finish() const {
    std::uint64_t h;
    if (total_ >= 32) {
        h = rotate_left(lanes_[0], 1) + rotate_left(lanes_[1], 7) + rotate_left(lanes_[2], 12) + rotate_left(lanes_[3], 18);
        for (std::uint64_t lane : lanes_) h = lane_merge(h, lane);
    } else {
        h = kP5;
    }
    h += total_;
    const std::uint8_t* p = held_;
    std::size_t n = held_count_;
    for (; n >= 8; p += 8, n -= 8) h = rotate_left(h ^ lane_round(0, read64(p)), 27) * kP1 + kP4;
    if (n >= 4) {
        h = rotate_left(h ^ (static_cast<std::uint64_t>(read32(p)) * kP1), 23) * kP2 + kP3;
        p += 4;
        n -= 4;
    }
    for (; n > 0; ++p, --n) h = rotate_left(h ^ (*p * kP5), 11) * kP1;
    h ^= h >> 33;
    h *= kP2;
    h ^= h >> 29;
    h *= kP3;
    h ^= h >> 32;
    return h;
}

std::uint64_t content_digest(std::span<const std::uint8_t> bytes) {
    ContentDigest d;
    d.feed(bytes);
    return d.finish();
}

std::optional<std::uint64_t> content_digest_file(std::string_view path, std::string& error) {
    ContentDigest d;
    if (!read_file_pieces(path, [&](std::span<const std::uint8_t> piece) { d.feed(piece); },
                          "ファイルを読むためのメモリを取れない", error))
        return std::nullopt;
    return d.finish();
}

}  // namespace quarnel::platform
