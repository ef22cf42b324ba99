#pragma once
// A gain effect that is its own controller: the base of the reference-test
// faults. The controller keeps values within 0..1 and ignores values that
// are not numbers; the processor applies the gain of each block's last point.
#include "tests/plugins/correctness/fault_base.h"

namespace quarnel::testplugins::reference {

class GainEffect : public correctness::Effect {
public:
    GainEffect();
    tresult setParamNormalized(ParamID id, ParamValue value) override;
    // The gain as an incoming point sets it; values that are not finite
    // numbers are ignored and others kept within 0..1.
    virtual double next_gain(double current, double point) const;
    void apply_gain(ProcessData& data);

protected:
    double gain_ = 1.0;
};

}  // namespace quarnel::testplugins::reference
