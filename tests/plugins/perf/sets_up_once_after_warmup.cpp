// Builds a per-thread scratch buffer the first time a later code path runs
// (from the 30th process call on, after the host's warm-up): the compiler's
// thread-local set-up and the buffer are allocated once, never again.
#include "tests/plugins/perf/perf_base.h"

using namespace quarnel::testplugins;

namespace {
// A plain pointer per thread: a thread-local object with a destructor would
// be destroyed by code of this module after the host unloaded it.
float* scratch() {
    thread_local float* buffer = nullptr;
    if (buffer == nullptr) buffer = static_cast<float*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 4096 * sizeof(float)));
    return buffer;
}

class SetsUpOnceAfterWarmup : public correctness::Effect {
public:
    tresult process(ProcessData& data) override {
        copy_through(data);
        if (++calls_ >= 30)
            if (float* s = scratch()) s[calls_ % 4096] = 0.0f;
        return kResultOk;
    }

private:
    std::uint64_t calls_ = 0;
};
Registrar entry(effect_entry(519, "SetsUpOnceAfterWarmup", [] { return make_object<SetsUpOnceAfterWarmup>(); }));
}  // namespace
