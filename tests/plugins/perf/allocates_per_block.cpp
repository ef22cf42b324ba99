// Allocates and frees a scratch buffer from the process heap in every
// process call.
#include "tests/plugins/perf/perf_base.h"

using namespace quarnel::testplugins;

namespace {
class AllocatesPerBlock : public correctness::Effect {
public:
    tresult process(ProcessData& data) override {
        copy_through(data);
        void* scratch = HeapAlloc(GetProcessHeap(), 0, 4096);
        if (scratch != nullptr) HeapFree(GetProcessHeap(), 0, scratch);
        return kResultOk;
    }
};
Registrar entry(effect_entry(506, "HeapAllocPerBlock", [] { return make_object<AllocatesPerBlock>(); }));
}  // namespace
