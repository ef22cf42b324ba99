// A class whose component is also its edit controller.
#include "tests/plugins/common/registry.h"

using namespace quarnel::testplugins;

namespace {
Registrar entry(effect_entry(110, "SingleComponent", [] { return make_object<SingleComponentBase>(); }));
}  // namespace
