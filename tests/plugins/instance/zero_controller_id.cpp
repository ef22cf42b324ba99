// getControllerClassId answers ok with an all-zero id.
#include "tests/plugins/common/registry.h"

using namespace quarnel::testplugins;

namespace {
class ZeroControllerId : public StereoEffect {
public:
    ZeroControllerId() { has_controller_id = true; }
};
Registrar entry(effect_entry(103, "ZeroControllerId", [] { return make_object<ZeroControllerId>(); }));
}  // namespace
