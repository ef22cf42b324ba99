// Does the same work on silence and while bypassed as on sound: 0.3 ms a
// block whatever comes in.
#include "tests/plugins/perf/perf_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::perf;

namespace {
class BusyOnSilence : public correctness::Effect {
public:
    BusyOnSilence() { params.push_back(correctness::bypass_parameter()); }
    tresult process(ProcessData& data) override {
        copy_through(data);
        spin_for_us(300);
        return kResultOk;
    }
};
Registrar entry(effect_entry(505, "BusyOnSilenceAndBypass", [] { return make_object<BusyOnSilence>(); }));
}  // namespace
