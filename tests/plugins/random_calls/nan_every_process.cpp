// Every process call with samples writes NaN.
#include <limits>

#include "tests/plugins/random_calls/random_call_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::random_calls;

namespace {
class NanEveryProcess final : public RandomCallEffect {
public:
    tresult process(ProcessData& data) override {
        fill_outputs(data, std::numeric_limits<double>::quiet_NaN());
        return kResultOk;
    }
};
Registrar entry(random_call_entry(0, "NanEveryProcess", [] { return static_cast<IComponent*>(new NanEveryProcess()); }));
}  // namespace
