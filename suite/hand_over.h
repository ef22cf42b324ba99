#pragma once
// The short wait of a hand-over between the test thread and the audio thread.
// Waking a thread blocked in the system costs tens of microseconds on some
// systems (under Wine every wake-up goes through its server), while the next
// task or the end of a short one usually comes within a few: each side first
// looks for the other's answer for a bounded moment and only then blocks.
#include <emmintrin.h>

#include <chrono>
#include <thread>

namespace quarnel::suite {

// Long enough to cover the test thread's own work between two back-to-back
// tasks; short enough that a waiter whose partner is not running (a busy
// machine) gives its core back at once.
inline constexpr std::chrono::microseconds kHandOverSpin{100};
// After this part of the spin the waiter also offers its core to another
// thread of the machine each round, in case its partner waits for one.
inline constexpr std::chrono::microseconds kHandOverSpinAlone{20};

// True as soon as `ready()` holds; false when it still does not after the
// spin, and the caller blocks.
template <class Ready>
bool spin_until(Ready ready) {
    if (ready()) return true;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            _mm_pause();
            if (ready()) return true;
        }
        const auto spent = std::chrono::steady_clock::now() - start;
        if (spent >= kHandOverSpin) return ready();
        if (spent >= kHandOverSpinAlone) std::this_thread::yield();
    }
}

}  // namespace quarnel::suite
