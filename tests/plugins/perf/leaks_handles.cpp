// Opens another event handle every 100 ms while it processes and keeps it
// until it is destroyed.
#include "tests/plugins/perf/perf_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::perf;

namespace {
class LeaksHandles : public correctness::Effect {
public:
    LeaksHandles() { handles_.reserve(100000); }
    ~LeaksHandles() override {
        for (HANDLE h : handles_) CloseHandle(h);
    }
    tresult process(ProcessData& data) override {
        copy_through(data);
        const std::uint64_t now = now_us();
        if (now >= next_us_ && handles_.size() < handles_.capacity()) {
            next_us_ = now + 100000;
            if (HANDLE h = CreateEventW(nullptr, FALSE, FALSE, nullptr)) handles_.push_back(h);
        }
        return kResultOk;
    }

private:
    std::vector<HANDLE> handles_;
    std::uint64_t next_us_ = 0;
};
Registrar entry(effect_entry(515, "LeaksHandleEvery100ms", [] { return make_object<LeaksHandles>(); }));
}  // namespace
