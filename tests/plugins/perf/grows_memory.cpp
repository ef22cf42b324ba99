// Commits and touches another 256 KiB of memory every 100 ms while it
// processes and never gives it back until it is destroyed (a cache that
// grows without bound), up to 1 GiB.
#include "tests/plugins/perf/perf_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::perf;

namespace {
constexpr SIZE_T kStep = 256 * 1024;
constexpr SIZE_T kReserve = SIZE_T(1) << 30;

class GrowsMemory : public correctness::Effect {
public:
    GrowsMemory() { base_ = static_cast<char*>(VirtualAlloc(nullptr, kReserve, MEM_RESERVE, PAGE_NOACCESS)); }
    ~GrowsMemory() override {
        if (base_ != nullptr) VirtualFree(base_, 0, MEM_RELEASE);
    }
    tresult process(ProcessData& data) override {
        copy_through(data);
        const std::uint64_t now = now_us();
        if (base_ != nullptr && now >= next_us_ && used_ + kStep <= kReserve) {
            next_us_ = now + 100000;
            if (VirtualAlloc(base_ + used_, kStep, MEM_COMMIT, PAGE_READWRITE) != nullptr) {
                for (SIZE_T at = 0; at < kStep; at += 4096) base_[used_ + at] = 1;
                used_ += kStep;
            }
        }
        return kResultOk;
    }

private:
    char* base_ = nullptr;
    SIZE_T used_ = 0;
    std::uint64_t next_us_ = 0;
};
Registrar entry(effect_entry(513, "GrowsMemory", [] { return make_object<GrowsMemory>(); }));
}  // namespace
