// getParamValueByString claims success without writing the value, and
// getParamStringByValue fills all 128 units without a terminator.
#include "tests/plugins/common/registry.h"

using namespace quarnel::testplugins;

namespace {
class ValueStringFaults : public SingleComponentBase {
public:
    tresult getParamValueByString(ParamID, TChar* text, ParamValue&) override {
        for (int i = 0; i < 128 && text[i] != 0; ++i) last_length = i + 1;
        return kResultOk;
    }
    tresult getParamStringByValue(ParamID, ParamValue, String128 string) override {
        for (int i = 0; i < 128; ++i) string[i] = u'x';
        return kResultOk;
    }
    int last_length = 0;
};
Registrar entry(effect_entry(107, "ValueStringFaults", [] { return make_object<ValueStringFaults>(); }));
}  // namespace
