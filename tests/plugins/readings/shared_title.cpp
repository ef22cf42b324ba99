// Two parameters with one title: a visible "Latency" whose typed-in text
// comes back as another value, and a hidden "Latency" that converts well.
// Only the id tells the two apart.
#include <algorithm>

#include "tests/plugins/state/state_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::state;

namespace {
constexpr ParamID kHiddenLatencyId = 7;

class SharedTitle : public StateEffect {
public:
    SharedTitle() {
        copy_field16(params[1].info.title, 128, "Latency");  // kDriveId
        copy_field16(params[1].info.shortTitle, 128, "Latency");
        params.push_back(make_parameter(kHiddenLatencyId, "Latency", 0.0,
                                        ParameterFlags::kCanAutomate | ParameterFlags::kIsHidden));
    }
    tresult getParamValueByString(ParamID id, TChar* string, ParamValue& value) override {
        const tresult r = StateEffect::getParamValueByString(id, string, value);
        if (r == kResultOk && id == kDriveId) value = std::min(1.0, value * 0.5 + 0.25);
        return r;
    }
};
Registrar entry(state_entry(2103, "SharedTitle", [] { return make_object<SharedTitle>(); }));
}  // namespace
