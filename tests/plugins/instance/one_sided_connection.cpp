// Only the component offers IConnectionPoint; its controller does not.
#include "tests/plugins/common/registry.h"

using namespace quarnel::testplugins;

namespace {
class OneSidedController : public ControllerBase {
public:
    OneSidedController() { offers_connection = false; }
};
class OneSided : public StereoEffect {
public:
    OneSided() {
        has_controller_id = true;
        controller_cid = fault_uid(1104);
    }
};
Registrar component(effect_entry(104, "OneSidedConnection", [] { return make_object<OneSided>(); }));
Registrar controller([] {
    ClassEntry e = effect_entry(1104, "OneSidedConnectionController",
                                [] { return make_object<OneSidedController, IEditController>(); });
    e.category = kVstComponentControllerClass;
    return e;
}());
}  // namespace
