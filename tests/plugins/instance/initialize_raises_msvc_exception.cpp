// IComponent::initialize raises what an MSVC-built module raises for a C++
// throw: the structured exception 0xE06D7363 with its four parameters.
#include <windows.h>

#include "tests/plugins/common/registry.h"

using namespace quarnel::testplugins;

namespace {
class InitializeRaisesMsvc : public StereoEffect {
public:
    tresult initialize(FUnknown*) override {
        const ULONG_PTR args[4] = {0x19930520, 0, 0, 0};
        RaiseException(0xE06D7363, EXCEPTION_NONCONTINUABLE, 4, args);
        return kResultOk;
    }
};
Registrar entry(effect_entry(101, "InitializeRaisesMsvc", [] { return make_object<InitializeRaisesMsvc>(); }));
}  // namespace
