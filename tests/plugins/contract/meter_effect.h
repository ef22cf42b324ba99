#pragma once
// A pass-through effect with a gain and a read-only output meter: the base of
// the output-parameter faults.
#include "tests/plugins/correctness/fault_base.h"

namespace quarnel::testplugins::contract {

inline constexpr ParamID kMeterId = 2;

class MeterEffect : public correctness::Effect {
public:
    MeterEffect();
    // Copies through and answers the block's peak of the first channel.
    double copy_and_measure(ProcessData& data);
};

}  // namespace quarnel::testplugins::contract
