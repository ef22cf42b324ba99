// Sends its level meter from the processor under a parameter id that its
// controller never declared.
#include "tests/plugins/contract/meter_effect.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::contract;

namespace {
class UndeclaredOutputId : public MeterEffect {
public:
    tresult process(ProcessData& data) override {
        correctness::emit_output_parameter(data, 999, copy_and_measure(data));
        return kResultOk;
    }
};
Registrar entry(effect_entry(407, "UndeclaredOutputId", [] { return make_object<UndeclaredOutputId>(); }));
}  // namespace
