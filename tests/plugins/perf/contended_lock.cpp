// Shares a lock between process and a thread of its own that holds it for
// 5 ms at a time: the audio thread waits for that thread.
#include "tests/plugins/perf/perf_base.h"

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
        EnterCriticalSection(&lock_);
        copy_through(data);
        LeaveCriticalSection(&lock_);
        return kResultOk;
    }

private:
    static DWORD WINAPI work(void* self) {
        auto* me = static_cast<ContendedLock*>(self);
        while (WaitForSingleObject(me->stop_, 1) == WAIT_TIMEOUT) {
            EnterCriticalSection(&me->lock_);
            spin_for_us(5000);
            LeaveCriticalSection(&me->lock_);
        }
        return 0;
    }
    void start_worker() {
        if (worker_ != nullptr) return;
        stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        worker_ = CreateThread(nullptr, 0, &ContendedLock::work, this, 0, nullptr);
    }
    void stop_worker() {
        if (worker_ == nullptr) return;
        SetEvent(stop_);
        WaitForSingleObject(worker_, 120000);
        CloseHandle(worker_);
        CloseHandle(stop_);
        worker_ = nullptr;
        stop_ = nullptr;
    }
    CRITICAL_SECTION lock_;
    HANDLE worker_ = nullptr;
    HANDLE stop_ = nullptr;
};
Registrar entry(effect_entry(510, "LockHeldByOwnThread", [] { return make_object<ContendedLock>(); }));
}  // namespace
