// Takes an infinite parameter value into its gain unchecked: the output
// becomes NaN. The controller itself keeps to 0..1.
#include <cmath>
#include <limits>

#include "tests/plugins/reference/gain_effect.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::reference;

namespace {
class NanForInfinity : public GainEffect {
public:
    double next_gain(double current, double point) const override {
        if (std::isinf(point)) return std::numeric_limits<double>::quiet_NaN();
        return GainEffect::next_gain(current, point);
    }
    tresult process(ProcessData& data) override {
        apply_gain(data);
        return kResultOk;
    }
};
Registrar entry(effect_entry(602, "NanForInfinity", [] { return make_object<NanForInfinity>(); }));
}  // namespace
