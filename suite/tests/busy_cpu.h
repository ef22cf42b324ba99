#pragma once
// A loaded PC for the tests whose verdicts must not move with the machine's
// load: `per_core` spinning threads per core (at least two in all), bounded
// by the object's life or by stop().
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace quarnel::suite {

class BusyCpu {
public:
    explicit BusyCpu(unsigned per_core = 1) {
        for (unsigned i = 0; i < std::max(2u, per_core * std::thread::hardware_concurrency()); ++i)
            threads_.emplace_back([this] {
                volatile std::uint64_t x = 0;
                while (!stop_.load(std::memory_order_relaxed)) x = x + 1;
            });
    }
    ~BusyCpu() { stop(); }
    BusyCpu(const BusyCpu&) = delete;
    BusyCpu& operator=(const BusyCpu&) = delete;

    void stop() {
        stop_ = true;
        for (std::thread& t : threads_)
            if (t.joinable()) t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// A loaded PC made of other programs: `per_core` spinning processes per core
// (at least two), each started detached as the runner is. Where the system
// shares the processors out by session first (Linux, under Wine), spinning
// threads of the test's own process compete with the detached runner only as
// one more session; these compete as many, as a PC busy with other programs
// does. Each is ended, by its handle, with the object's life or stop().
class BusyProcesses {
public:
    explicit BusyProcesses(unsigned per_core = 1) {
        for (unsigned i = 0; i < std::max(2u, per_core * std::thread::hardware_concurrency()); ++i) {
            STARTUPINFOW startup{};
            startup.cb = sizeof startup;
            PROCESS_INFORMATION info{};
            wchar_t command[] = L"cmd.exe /d /c \"for /l %i in (1,1,2000000000) do @rem\"";
            if (CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                               &info)) {
                CloseHandle(info.hThread);
                processes_.push_back(info.hProcess);
            }
        }
    }
    ~BusyProcesses() { stop(); }
    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;

    std::size_t started() const { return processes_.size(); }
    void stop() {
        for (HANDLE process : processes_) {
            TerminateProcess(process, 0);
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
        }
        processes_.clear();
    }

private:
    std::vector<HANDLE> processes_;
};

}  // namespace quarnel::suite
