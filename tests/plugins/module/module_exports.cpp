// Faults of the module's entry points, chosen by the build:
// QUARNEL_NO_INITDLL (the module has no InitDll: loading goes on),
// QUARNEL_INITDLL_FALSE (InitDll answers false), QUARNEL_NO_FACTORY_EXPORT
// (no GetPluginFactory), QUARNEL_NULL_FACTORY (GetPluginFactory answers null).
#include "tests/plugins/common/registry.h"

using namespace quarnel::testplugins;

namespace {
Registrar effect(effect_entry(1, "ExportsFault", [] { return make_object<StereoEffect>(); }));
}

#if !defined(QUARNEL_NO_FACTORY_EXPORT)
extern "C" __declspec(dllexport) IPluginFactory* GetPluginFactory() {
#if defined(QUARNEL_NULL_FACTORY)
    return nullptr;
#else
    auto& f = registered_factory();
    f.addRef();
    return &f;
#endif
}
#endif

#if !defined(QUARNEL_NO_INITDLL)
extern "C" __declspec(dllexport) bool InitDll() {
#if defined(QUARNEL_INITDLL_FALSE)
    return false;
#else
    return true;
#endif
}
#endif

extern "C" __declspec(dllexport) bool ExitDll() { return true; }
