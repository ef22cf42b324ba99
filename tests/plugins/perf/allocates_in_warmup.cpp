// Allocates only while it warms up (its first 16 process calls), then never
// again: lazy one-time preparation.
#include "tests/plugins/perf/perf_base.h"

using namespace quarnel::testplugins;

namespace {
class AllocatesInWarmup : public correctness::Effect {
public:
    tresult process(ProcessData& data) override {
        copy_through(data);
        if (++calls_ <= 16) {
            void* scratch = HeapAlloc(GetProcessHeap(), 0, 4096);
            if (scratch != nullptr) HeapFree(GetProcessHeap(), 0, scratch);
        }
        return kResultOk;
    }

private:
    std::uint64_t calls_ = 0;
};
Registrar entry(effect_entry(507, "AllocatesInWarmup", [] { return make_object<AllocatesInWarmup>(); }));
}  // namespace
