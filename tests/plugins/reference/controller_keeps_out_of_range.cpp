// A controller that keeps whatever value it is given (1.5, -0.5, NaN and the
// infinities), while the processor is careful.
#include "tests/plugins/reference/gain_effect.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::reference;

namespace {
class ControllerKeeps : public GainEffect {
public:
    tresult setParamNormalized(ParamID id, ParamValue value) override {
        return correctness::Effect::setParamNormalized(id, value);
    }
    tresult process(ProcessData& data) override {
        apply_gain(data);
        return kResultOk;
    }
};
Registrar entry(effect_entry(603, "ControllerKeepsOutOfRange", [] { return make_object<ControllerKeeps>(); }));
}  // namespace
