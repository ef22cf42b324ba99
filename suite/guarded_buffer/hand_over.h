#pragma once
// One signal of a hand-over between the test thread and the audio thread
// (a task is waiting; the task has ended). Waking a thread blocked on an
// event costs over 100 us under Wine, where every event goes through its
// server, while the next task or the end of a short one usually comes within
// a few: the waiter first looks for the signal for a bounded moment, and
// then blocks on the flag's own word, which the system wakes directly.
#include <atomic>
#include <cstdint>

namespace quarnel::runner {

class HandOverFlag {
public:
    // Sets the flag and wakes its waiter if it has blocked.
    void raise();
    // Clears it; by the side that hands out the next task, before it does.
    void lower() { word_.store(0); }
    bool raised() const { return word_.load() != 0; }
    // Returns once the flag is raised: spins briefly, then blocks.
    void wait();
    // As wait, but blocks at most `ms` milliseconds; true when raised.
    bool wait_for(std::uint32_t ms);

private:
    std::atomic<std::uint32_t> word_{0};
    // Set while the waiter blocks, so that raising needs no system call
    // when the waiter is still spinning.
    std::atomic<bool> blocked_{false};
};

// True as soon as `flag` is raised; false when it still is not after the
// spin: long enough to cover the test thread's own work between two
// back-to-back tasks, short enough that a waiter whose partner is not
// running (a busy machine) soon gives its core back.
bool spin_until_raised(const HandOverFlag& flag);

}  // namespace quarnel::runner
