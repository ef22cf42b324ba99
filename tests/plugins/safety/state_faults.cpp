// State faults: a one-pole filter whose state latches NaN and infinity, and
// a leaky integrator that flushes non-finite input but keeps a huge value
// for seconds.
#include <cmath>

#include "tests/plugins/safety/safety_common.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::safety;

namespace {

class LatchingOnePole : public StereoEffect {
public:
    tresult setActive(TBool state) override {
        state_[0] = state_[1] = 0.0;
        return StereoEffect::setActive(state);
    }
    tresult process(ProcessData& data) override {
        map_main_bus(data, [&](int32 c, int32, double x) {
            double& y = state_[c & 1];
            y = 0.5 * y + 0.5 * x;
            return y;
        });
        return kResultOk;
    }

private:
    double state_[2] = {0.0, 0.0};
};

class LeakyIntegrator : public StereoEffect {
public:
    tresult setActive(TBool state) override {
        state_[0] = state_[1] = 0.0;
        return StereoEffect::setActive(state);
    }
    tresult process(ProcessData& data) override {
        map_main_bus(data, [&](int32 c, int32, double x) {
            if (!std::isfinite(x)) x = 0.0;
            double& s = state_[c & 1];
            s = 0.9999 * s + x;
            return s * 0.0001;
        });
        return kResultOk;
    }

private:
    double state_[2] = {0.0, 0.0};
};

Registrar latching(effect_entry(703, "LatchingOnePole", [] { return make_object<LatchingOnePole>(); }));
Registrar leaky(effect_entry(704, "LeakyIntegrator", [] { return make_object<LeakyIntegrator>(); }));

}  // namespace
