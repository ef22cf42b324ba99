// Every instance keeps its parameter value in one global: setting it in one
// instance changes what the others report.
#include "tests/plugins/common/registry.h"

using namespace quarnel::testplugins;

namespace {
double g_level = 1.0;
class SharedStorage : public SingleComponentBase {
public:
    ParamValue getParamNormalized(ParamID) override { return g_level; }
    tresult setParamNormalized(ParamID, ParamValue v) override {
        g_level = v;
        return kResultOk;
    }
};
Registrar entry(effect_entry(108, "SharedParameterStorage", [] { return make_object<SharedStorage>(); }));
}  // namespace
