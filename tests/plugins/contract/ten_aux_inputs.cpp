// A well-behaved mixer channel with ten sidechain inputs and two auxiliary
// outputs: more switchable buses than a host test switches.
#include "tests/plugins/contract/aux_bus_effect.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::contract;

namespace {
class TenAuxInputs : public AuxBusEffect {
public:
    TenAuxInputs() : AuxBusEffect(10, 2) {}
    tresult process(ProcessData& data) override {
        copy_main_and_clear_aux(data);
        return kResultOk;
    }
};
Registrar entry(effect_entry(403, "TenAuxInputs", [] { return make_object<TenAuxInputs>(); }));
}  // namespace
