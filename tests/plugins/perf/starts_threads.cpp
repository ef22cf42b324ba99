// While active, starts another idle worker thread of its own every second
// and keeps them all until it is switched off.
#include "tests/plugins/perf/perf_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::perf;

namespace {
class StartsThreads : public correctness::Effect {
public:
    ~StartsThreads() override { stop(); }
    tresult setActive(TBool state) override {
        if (state != 0)
            start();
        else
            stop();
        return correctness::Effect::setActive(state);
    }
    tresult terminate() override {
        stop();
        return correctness::Effect::terminate();
    }
    tresult process(ProcessData& data) override {
        copy_through(data);
        return kResultOk;
    }

private:
    static DWORD WINAPI spawn(void* self) {
        auto* me = static_cast<StartsThreads*>(self);
        while (WaitForSingleObject(me->stop_, 1000) == WAIT_TIMEOUT && me->workers_.size() < 200)
            me->workers_.start_one();
        return 0;
    }
    void start() {
        if (spawner_ != nullptr) return;
        stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        spawner_ = CreateThread(nullptr, 0, &StartsThreads::spawn, this, 0, nullptr);
    }
    void stop() {
        if (spawner_ == nullptr) return;
        SetEvent(stop_);
        WaitForSingleObject(spawner_, 120000);
        CloseHandle(spawner_);
        CloseHandle(stop_);
        spawner_ = nullptr;
        stop_ = nullptr;
        workers_.stop();
    }
    IdleThreads workers_;
    HANDLE spawner_ = nullptr;
    HANDLE stop_ = nullptr;
};
Registrar entry(effect_entry(514, "StartsThreadEverySecond", [] { return make_object<StartsThreads>(); }));
}  // namespace
