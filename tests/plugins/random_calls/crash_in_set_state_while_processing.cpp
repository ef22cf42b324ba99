// setState while processing writes through a null pointer.
#include "tests/plugins/random_calls/random_call_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::random_calls;

namespace {
class CrashInSetStateWhileProcessing final : public RandomCallEffect {
public:
    tresult setState(IBStream*) override {
        if (processing) crash_here();
        return kResultOk;
    }
};
Registrar entry(random_call_entry(1, "CrashInSetStateWhileProcessing",
                                  [] { return static_cast<IComponent*>(new CrashInSetStateWhileProcessing()); }));
}  // namespace
