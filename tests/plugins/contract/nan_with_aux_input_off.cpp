// Copies through, but puts NaN into its output whenever its sidechain input
// is switched off: it reads the sidechain without asking whether it is there.
#include <limits>

#include "tests/plugins/contract/aux_bus_effect.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::contract;

namespace {
class NanWithAuxOff : public AuxBusEffect {
public:
    NanWithAuxOff() : AuxBusEffect(1, 0) {}
    tresult process(ProcessData& data) override {
        copy_main_and_clear_aux(data);
        if (!aux_input_active(0) && data.numSamples > 0) {
            for (int32 c = 0; c < correctness::main_channels(data); ++c)
                correctness::out_sample(data, c, 0, std::numeric_limits<double>::quiet_NaN());
        }
        return kResultOk;
    }
};
Registrar entry(effect_entry(401, "NanWithAuxInputOff", [] { return make_object<NanWithAuxOff>(); }));
}  // namespace
