// Frees a null pointer in every process call, the way a framework's buffer
// destructor does through the C runtime, and asks the heap to grow a null
// block: neither allocates nor frees anything.
#include <cstdlib>

#include "tests/plugins/perf/perf_base.h"

using namespace quarnel::testplugins;

namespace {
class FreesNullPerBlock : public correctness::Effect {
public:
    tresult process(ProcessData& data) override {
        copy_through(data);
        void* volatile nothing = nullptr;
        std::free(nothing);
        HeapFree(GetProcessHeap(), 0, nothing);
        HeapReAlloc(GetProcessHeap(), 0, nothing, 64);
        VirtualFree(nothing, 0, MEM_RELEASE);
        return kResultOk;
    }
};
Registrar entry(effect_entry(518, "FreesNullPerBlock", [] { return make_object<FreesNullPerBlock>(); }));
}  // namespace
