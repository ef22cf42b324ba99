// Declares two bypass parameters (a global one and one of its own for the
// "wet" section); a host uses only one of them.
#include "tests/plugins/correctness/fault_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::correctness;

namespace {
class TwoBypass : public Effect {
public:
    TwoBypass() {
        params.push_back(make_parameter(kGainId, "Gain", 1.0));
        params.push_back(bypass_parameter());
        params.push_back(make_parameter(5, "Wet Bypass", 0.0,
                                        ParameterFlags::kCanAutomate | ParameterFlags::kIsBypass, 1));
    }
    tresult process(ProcessData& data) override {
        copy_through(data);
        return kResultOk;
    }
};
Registrar entry(effect_entry(411, "TwoBypassParameters", [] { return make_object<TwoBypass>(); }));
}  // namespace
