// Sends its level meter as a plain value (1.5) instead of a normalized one.
#include "tests/plugins/contract/meter_effect.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::contract;

namespace {
class OutputValueOutOfRange : public MeterEffect {
public:
    tresult process(ProcessData& data) override {
        copy_and_measure(data);
        correctness::emit_output_parameter(data, kMeterId, 1.5);
        return kResultOk;
    }
};
Registrar entry(effect_entry(408, "OutputValueOutOfRange", [] { return make_object<OutputValueOutOfRange>(); }));
}  // namespace
