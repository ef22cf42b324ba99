// A single-component class whose parameters have a NaN and an infinite default.
#include <limits>

#include "tests/plugins/common/registry.h"

using namespace quarnel::testplugins;

namespace {
class NanDefault : public SingleComponentBase {
public:
    NanDefault() {
        params.push_back(make_parameter(1, "NaN", std::numeric_limits<double>::quiet_NaN()));
        params.push_back(make_parameter(2, "Inf", std::numeric_limits<double>::infinity()));
    }
};
Registrar entry(effect_entry(105, "NanDefault", [] { return make_object<NanDefault>(); }));
}  // namespace
