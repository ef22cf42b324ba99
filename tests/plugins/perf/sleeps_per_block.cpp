// Sleeps 5 ms in every process call (waiting for a worker the lazy way).
#include "tests/plugins/perf/perf_base.h"

using namespace quarnel::testplugins;

namespace {
class Sleeps : public correctness::Effect {
public:
    tresult process(ProcessData& data) override {
        copy_through(data);
        Sleep(5);
        return kResultOk;
    }
};
Registrar entry(effect_entry(509, "Sleeps5msPerBlock", [] { return make_object<Sleeps>(); }));
}  // namespace
