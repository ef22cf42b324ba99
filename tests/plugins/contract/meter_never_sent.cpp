// Declares a read-only level meter but never sends it while processing.
#include "tests/plugins/contract/meter_effect.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::contract;

namespace {
class MeterNeverSent : public MeterEffect {
public:
    tresult process(ProcessData& data) override {
        copy_and_measure(data);
        return kResultOk;
    }
};
Registrar entry(effect_entry(410, "MeterNeverSent", [] { return make_object<MeterNeverSent>(); }));
}  // namespace
