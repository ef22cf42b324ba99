// The component names a controller class that the factory cannot make.
#include "tests/plugins/common/registry.h"

using namespace quarnel::testplugins;

namespace {
class MissingController : public StereoEffect {
public:
    MissingController() {
        has_controller_id = true;
        controller_cid = fault_uid(0xDEAD);
    }
};
Registrar entry(effect_entry(102, "ControllerCreationFails", [] { return make_object<MissingController>(); }));
}  // namespace
