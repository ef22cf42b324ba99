#pragma once
// Shared pieces of the performance fault plug-ins: a busy wait on the
// performance counter, the counter in microseconds, and a small set of idle
// threads of the plug-in's own that end when asked.
#include <windows.h>

#include <vector>

#include "tests/plugins/correctness/fault_base.h"

namespace quarnel::testplugins::perf {

std::uint64_t now_us();
// Keeps the calling thread busy for the given time (no wait, no system call
// that blocks).
void spin_for_us(std::uint64_t microseconds);
// Keeps the calling thread busy until it has used the given CPU time of its
// own (work that takes as long on a loaded PC, where only its wall time
// grows); a wall-clock cap of one second keeps it from spinning for ever
// where the thread's time cannot be read.
void spin_cpu_for_us(std::uint64_t microseconds);
// Keeps the calling thread busy until it has run for the given time: only
// the short steps between two readings of the counter count, so a time the
// system gave another thread lengthens the call as it does real work. Fine
// where the thread's CPU clock is coarse.
void spin_running_for_us(std::uint64_t microseconds);

// Threads that start in this module and sleep until stopped.
class IdleThreads {
public:
    ~IdleThreads() { stop(); }
    bool start_one();
    void stop();
    std::size_t size() const { return threads_.size(); }

private:
    static DWORD WINAPI idle(void* event);
    HANDLE stop_event_ = nullptr;
    std::vector<HANDLE> threads_;
};

}  // namespace quarnel::testplugins::perf
