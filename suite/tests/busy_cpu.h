#pragma once
// A loaded PC for the tests whose verdicts must not move with the machine's
// load: one spinning thread per core (at least two), bounded by the object's
// life or by stop().
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace quarnel::suite {

class BusyCpu {
public:
    BusyCpu() {
        for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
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

}  // namespace quarnel::suite
