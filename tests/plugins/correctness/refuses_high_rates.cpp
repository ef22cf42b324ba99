// Refuses every sample rate above 96 kHz in setupProcessing.
#include "tests/plugins/correctness/fault_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::correctness;

namespace {
class RefusesHighRates : public Effect {
public:
    tresult setupProcessing(ProcessSetup& s) override {
        if (s.sampleRate > 96000.0) return kResultFalse;
        return Effect::setupProcessing(s);
    }
    tresult process(ProcessData& data) override {
        copy_through(data);
        return kResultOk;
    }
};
Registrar entry(effect_entry(314, "RefusesHighRates", [] { return make_object<RefusesHighRates>(); }));
}  // namespace
