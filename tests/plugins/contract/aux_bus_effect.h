#pragma once
// A stereo effect with auxiliary buses: the base of the bus-activation faults.
#include "tests/plugins/correctness/fault_base.h"

namespace quarnel::testplugins::contract {

class AuxBusEffect : public correctness::Effect {
public:
    AuxBusEffect(int32 aux_inputs, int32 aux_outputs);
    // Whether auxiliary input bus k (from 0) is switched on.
    bool aux_input_active(int32 k);
    // Copies the main input through and writes zeros into every active
    // auxiliary output.
    void copy_main_and_clear_aux(ProcessData& data);
};

}  // namespace quarnel::testplugins::contract
