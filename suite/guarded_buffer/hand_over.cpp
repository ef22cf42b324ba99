#include "suite/guarded_buffer/hand_over.h"

#include <windows.h>
#include <emmintrin.h>

#include <chrono>

namespace quarnel::runner {
namespace {

constexpr std::chrono::microseconds kSpin{100};
// Past this part of the spin the waiter also offers its core to any other
// thread each round, in case its partner is waiting for one.
constexpr std::chrono::microseconds kSpinAlone{20};

bool block_on(std::atomic<std::uint32_t>& word, std::atomic<bool>& blocked, DWORD ms) {
    blocked.store(true);
    std::uint32_t unset = 0;
    // WaitOnAddress returns at once when the word is no longer 0, so a raise
    // between the store above and the call is not lost.
    if (word.load() == 0) WaitOnAddress(&word, &unset, sizeof unset, ms);
    blocked.store(false);
    return word.load() != 0;
}

}  // namespace

void HandOverFlag::raise() {
    word_.store(1);
    if (blocked_.load()) WakeByAddressAll(&word_);
}

void HandOverFlag::wait() {
    if (spin_until_raised(*this)) return;
    while (!block_on(word_, blocked_, INFINITE)) {
    }
}

bool HandOverFlag::wait_for(std::uint32_t ms) {
    if (spin_until_raised(*this)) return true;
    return block_on(word_, blocked_, ms);
}

bool spin_until_raised(const HandOverFlag& flag) {
    if (flag.raised()) return true;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            _mm_pause();
            if (flag.raised()) return true;
        }
        const auto spent = std::chrono::steady_clock::now() - start;
        if (spent >= kSpin) return flag.raised();
        if (spent >= kSpinAlone) SwitchToThread();
    }
}

}  // namespace quarnel::runner
