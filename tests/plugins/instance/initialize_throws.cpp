// IComponent::initialize throws a C++ exception: an int, as g++ code throws it.
#include "tests/plugins/common/registry.h"

using namespace quarnel::testplugins;

namespace {
class InitializeThrows : public StereoEffect {
public:
    tresult initialize(FUnknown*) override { throw 42; }
};
Registrar entry(effect_entry(100, "InitializeThrows", [] { return make_object<InitializeThrows>(); }));
}  // namespace
