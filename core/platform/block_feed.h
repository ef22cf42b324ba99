#pragma once
// Feeding a digest that works on whole blocks of N bytes: what does not fill
// a block yet is held until the next piece, so pieces of any lengths give
// the blocks one piece of all the bytes would.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

namespace quarnel::platform {

// `blocks(data, count)` takes `count` whole blocks at `data`.
template <std::size_t N, class Blocks>
void feed_in_blocks(std::uint8_t (&held)[N], std::size_t& held_count, std::span<const std::uint8_t> bytes,
                    Blocks&& blocks) {
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    if (held_count > 0) {
        const std::size_t take = std::min(n, N - held_count);
        std::memcpy(held + held_count, p, take);
        held_count += take;
        p += take;
        n -= take;
        if (held_count < N) return;
        blocks(held, std::size_t{1});
        held_count = 0;
    }
    if (n >= N) {
        blocks(p, n / N);
        p += n / N * N;
        n %= N;
    }
    std::memcpy(held, p, n);
    held_count = n;
}

}  // namespace quarnel::platform
