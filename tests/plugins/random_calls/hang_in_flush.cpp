// A process call without samples (a parameter flush) never returns.
#include <windows.h>

#include "tests/plugins/random_calls/random_call_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::random_calls;

namespace {
class HangInFlush final : public RandomCallEffect {
public:
    tresult process(ProcessData& data) override {
        if (data.numSamples == 0)
            for (;;) Sleep(1000);
        return RandomCallEffect::process(data);
    }
};
Registrar entry(random_call_entry(2, "HangInFlush", [] { return static_cast<IComponent*>(new HangInFlush()); }));
}  // namespace
