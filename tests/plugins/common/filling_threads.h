#pragma once
// Threads of the plug-in's own that keep every processor it may run on busy
// until stopped, as a plug-in does whose worker threads spin instead of
// waiting. The load is the plug-in's own: it runs in the host's process.
#include <windows.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <vector>

namespace quarnel::testplugins {

class FillingThreads {
public:
    ~FillingThreads() { stop(); }

    // One spinning thread per processor of the process's affinity; nothing
    // when they already run.
    void start() {
        if (!threads_.empty()) return;
        stop_ = false;
        DWORD_PTR mine = 0, all = 0;
        unsigned count = 1;
        if (GetProcessAffinityMask(GetCurrentProcess(), &mine, &all) && mine != 0)
            count = static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(mine)));
        for (unsigned i = 0; i < count; ++i)
            if (HANDLE t = CreateThread(nullptr, 64 * 1024, &FillingThreads::spin, this, 0, nullptr))
                threads_.push_back(t);
    }
    void stop() {
        stop_ = true;
        for (HANDLE t : threads_) {
            WaitForSingleObject(t, 60000);
            CloseHandle(t);
        }
        threads_.clear();
    }
    bool running() const { return !threads_.empty(); }

private:
    static DWORD WINAPI spin(void* self) {
        auto* me = static_cast<FillingThreads*>(self);
        volatile std::uint64_t x = 0;
        while (!me->stop_.load(std::memory_order_relaxed)) x = x + 1;
        return 0;
    }
    std::atomic<bool> stop_{false};
    std::vector<HANDLE> threads_;
};

}  // namespace quarnel::testplugins
