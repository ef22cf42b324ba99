// A pass-through effect with a fault of its module: initialize sleeps
// QUARNEL_INIT_SLEEP_MS milliseconds, or (QUARNEL_FAIL_ON_LOAD = n) the
// instances of the n-th load of the module in this process cannot be
// initialised. The load count lives in the process's environment, which
// outlasts the module between an unload and the next load; its name holds
// the process id, so a count inherited from a parent process is not read.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "tests/plugins/common/registry.h"

using namespace quarnel::testplugins;

namespace {

#ifndef QUARNEL_INIT_SLEEP_MS
#define QUARNEL_INIT_SLEEP_MS 0
#endif
#ifndef QUARNEL_FAIL_ON_LOAD
#define QUARNEL_FAIL_ON_LOAD 0
#endif

int this_load = 0;

int count_load() {
    wchar_t name[64] = {};
    std::swprintf(name, 64, L"QUARNEL_TEST_FAULT_MODULE_LOADS_%lu", static_cast<unsigned long>(GetCurrentProcessId()));
    wchar_t text[32] = {};
    const DWORD n = GetEnvironmentVariableW(name, text, 32);
    const int loads = (n > 0 && n < 32 ? _wtoi(text) : 0) + 1;
    std::swprintf(text, 32, L"%d", loads);
    SetEnvironmentVariableW(name, text);
    return loads;
}

class ModuleFault : public StereoEffect {
public:
    tresult initialize(FUnknown* context) override {
        if (QUARNEL_INIT_SLEEP_MS > 0) Sleep(QUARNEL_INIT_SLEEP_MS);
        if (QUARNEL_FAIL_ON_LOAD > 0 && this_load == QUARNEL_FAIL_ON_LOAD) return kResultFalse;
        return StereoEffect::initialize(context);
    }
    tresult process(ProcessData& data) override {
        copy_through(data);
        return kResultOk;
    }
};

Registrar entry(effect_entry(720, "ModuleFault", [] { return make_object<ModuleFault>(); }));

}  // namespace

extern "C" __declspec(dllexport) quarnel::core::vst3::IPluginFactory* GetPluginFactory() {
    auto& f = registered_factory();
    f.addRef();
    return &f;
}
extern "C" __declspec(dllexport) bool InitDll() {
    this_load = count_load();
    return true;
}
extern "C" __declspec(dllexport) bool ExitDll() { return true; }
