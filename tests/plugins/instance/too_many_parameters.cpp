// A controller that reports 200000 parameters, and fails the third.
#include "tests/plugins/common/registry.h"

using namespace quarnel::testplugins;

namespace {
class TooManyParameters : public SingleComponentBase {
public:
    int32 getParameterCount() override { return 200000; }
    tresult getParameterInfo(int32 index, ParameterInfo& info) override {
        if (index == 2) return kResultFalse;
        info = params[0].info;
        info.id = static_cast<ParamID>(index);
        return kResultOk;
    }
};
Registrar entry(effect_entry(109, "TooManyParameters", [] { return make_object<TooManyParameters>(); }));
}  // namespace
