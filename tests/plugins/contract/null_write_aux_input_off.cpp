// Clears its sidechain input in place before reading it, without looking
// whether the host switched the bus off: with the bus off the channel
// pointers are null and the write crashes the host.
#include "tests/plugins/contract/aux_bus_effect.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::contract;

namespace {
class NullWriteAuxOff : public AuxBusEffect {
public:
    NullWriteAuxOff() : AuxBusEffect(1, 0) {}
    tresult process(ProcessData& data) override {
        copy_main_and_clear_aux(data);
        if (data.numInputs > 1 && data.numSamples > 0 && !aux_input_active(0)) {
            volatile float** channels = const_cast<volatile float**>(
                reinterpret_cast<float**>(data.inputs[1].channelBuffers32));
            channels[0][0] = 0.0f;
        }
        return kResultOk;
    }
};
Registrar entry(effect_entry(402, "NullWriteWithAuxInputOff", [] { return make_object<NullWriteAuxOff>(); }));
}  // namespace
