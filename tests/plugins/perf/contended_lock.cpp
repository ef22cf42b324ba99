// Shares a lock between process and a thread of its own that holds it for
// 5 ms at a time: the audio thread waits for that thread.
//
// Each process call first lets the thread take the lock again (a spin on a
// counter, no system call), so every watched block really meets the held
// lock however the machine schedules the two threads: rendering is offline
// and a whole pass can otherwise fit between two holds.
#include "tests/plugins/perf/perf_base.h"

#include <atomic>

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::perf;

namespace {
class ContendedLock : public correctness::Effect {
public:
    ContendedLock() { InitializeCriticalSection(&lock_); }
    ~ContendedLock() override {
        stop_worker();
        DeleteCriticalSection(&lock_);
    }
    tresult setActive(TBool state) override {
        if (state != 0)
            start_worker();
        else
            stop_worker();
        return correctness::Effect::setActive(state);
    }
    tresult terminate() override {
        stop_worker();
        return correctness::Effect::terminate();
    }
    tresult process(ProcessData& data) override {
        if (worker_ != nullptr) {
            // Bounded, so a thread that never runs cannot hang the host.
            for (std::uint64_t i = 0; i < 2'000'000'000ull && holds_.load() == seen_; ++i)
                YieldProcessor();
        }
        EnterCriticalSection(&lock_);
        seen_ = holds_.load();
        copy_through(data);
        LeaveCriticalSection(&lock_);
        return kResultOk;
    }

private:
    static DWORD WINAPI work(void* self) {
        auto* me = static_cast<ContendedLock*>(self);
        while (!me->stop_.load()) {
            EnterCriticalSection(&me->lock_);
            me->holds_.fetch_add(1);
            spin_for_us(5000);
            LeaveCriticalSection(&me->lock_);
            spin_for_us(200);
        }
        return 0;
    }
    void start_worker() {
        if (worker_ != nullptr) return;
        stop_.store(false);
        seen_ = holds_.load();
        worker_ = CreateThread(nullptr, 0, &ContendedLock::work, this, 0, nullptr);
    }
    void stop_worker() {
        if (worker_ == nullptr) return;
        stop_.store(true);
        WaitForSingleObject(worker_, 120000);
        CloseHandle(worker_);
        worker_ = nullptr;
    }
    CRITICAL_SECTION lock_;
    HANDLE worker_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> holds_{0};
    std::uint64_t seen_ = 0;  // audio thread only
};
Registrar entry(effect_entry(510, "LockHeldByOwnThread", [] { return make_object<ContendedLock>(); }));
}  // namespace
