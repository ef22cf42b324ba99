// Sends its own gain back from the processor: the gain is writable, so the
// plug-in fights the host's automation of it.
#include "tests/plugins/contract/meter_effect.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::contract;

namespace {
class WritableOutput : public MeterEffect {
public:
    tresult process(ProcessData& data) override {
        correctness::emit_output_parameter(data, kMeterId, copy_and_measure(data));
        correctness::emit_output_parameter(data, correctness::kGainId, 0.5);
        return kResultOk;
    }
};
Registrar entry(effect_entry(409, "WritableOutputParameter", [] { return make_object<WritableOutput>(); }));
}  // namespace
