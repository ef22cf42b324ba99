// Takes a lock in every process call that no other thread ever holds, as
// some frameworks do around their parameter updates.
#include "tests/plugins/perf/perf_base.h"

using namespace quarnel::testplugins;

namespace {
class UncontendedLock : public correctness::Effect {
public:
    UncontendedLock() { InitializeCriticalSection(&lock_); }
    ~UncontendedLock() override { DeleteCriticalSection(&lock_); }
    tresult process(ProcessData& data) override {
        EnterCriticalSection(&lock_);
        copy_through(data);
        LeaveCriticalSection(&lock_);
        return kResultOk;
    }

private:
    CRITICAL_SECTION lock_;
};
Registrar entry(effect_entry(511, "UncontendedLock", [] { return make_object<UncontendedLock>(); }));
}  // namespace
