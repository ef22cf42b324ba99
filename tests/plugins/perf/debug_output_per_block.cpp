// Writes a debug line in every process call.
#include "tests/plugins/perf/perf_base.h"

using namespace quarnel::testplugins;

namespace {
class DebugOutput : public correctness::Effect {
public:
    tresult process(ProcessData& data) override {
        copy_through(data);
        OutputDebugStringW(L"DebugOutputPerBlock: process\n");
        return kResultOk;
    }
};
Registrar entry(effect_entry(512, "DebugOutputPerBlock", [] { return make_object<DebugOutput>(); }));
}  // namespace
