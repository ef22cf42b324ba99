// Accepts its first processing setup and refuses every later one, the old
// setup included.
#include "tests/plugins/random_calls/random_call_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::random_calls;

namespace {
class RefusesSetupForgetsOld final : public RandomCallEffect {
public:
    tresult setupProcessing(ProcessSetup& s) override {
        if (set_up_) return kResultFalse;
        set_up_ = true;
        return RandomCallEffect::setupProcessing(s);
    }

private:
    bool set_up_ = false;
};
Registrar entry(random_call_entry(5, "RefusesSetupForgetsOld",
                                  [] { return static_cast<IComponent*>(new RefusesSetupForgetsOld()); }));
}  // namespace
