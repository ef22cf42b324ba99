// Prepared at 192 kHz, every process call returns an error (after writing
// its output, so only the error shows).
#include "tests/plugins/random_calls/random_call_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::random_calls;

namespace {
class ProcessFailsAt192k final : public RandomCallEffect {
public:
    tresult process(ProcessData& data) override {
        RandomCallEffect::process(data);
        return setup.sampleRate == 192000.0 ? kResultFalse : kResultOk;
    }
};
Registrar entry(random_call_entry(4, "ProcessFailsAt192k", [] { return static_cast<IComponent*>(new ProcessFailsAt192k()); }));
}  // namespace
