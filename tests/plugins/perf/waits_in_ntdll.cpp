// Waits 12 ms in every process call through ntdll's own calls, beneath the
// Win32 layer (a delay in one call, a wait on an event that never comes in
// the next): the thread does not run meanwhile, and every 512-sample block
// at 48 kHz (10.7 ms) is late by the plug-in's own doing.
#include "tests/plugins/perf/perf_base.h"

using namespace quarnel::testplugins;

namespace {
using Delay = LONG(WINAPI*)(BOOLEAN, const LARGE_INTEGER*);
using WaitOne = LONG(WINAPI*)(HANDLE, BOOLEAN, const LARGE_INTEGER*);

class WaitsInNtdll final : public correctness::Effect {
public:
    WaitsInNtdll() {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        delay_ = reinterpret_cast<Delay>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtDelayExecution")));
        wait_ = reinterpret_cast<WaitOne>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtWaitForSingleObject")));
        never_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~WaitsInNtdll() override {
        if (never_ != nullptr) CloseHandle(never_);
    }
    tresult process(ProcessData& data) override {
        copy_through(data);
        LARGE_INTEGER twelve_ms;
        twelve_ms.QuadPart = -120000;
        if ((++calls_ & 1) == 0 && wait_ != nullptr && never_ != nullptr)
            wait_(never_, FALSE, &twelve_ms);
        else if (delay_ != nullptr)
            delay_(FALSE, &twelve_ms);
        return kResultOk;
    }

private:
    Delay delay_ = nullptr;
    WaitOne wait_ = nullptr;
    HANDLE never_ = nullptr;
    std::uint64_t calls_ = 0;
};
Registrar entry(effect_entry(525, "WaitsInNtdll12msPerBlock", [] { return make_object<WaitsInNtdll>(); }));
}  // namespace
