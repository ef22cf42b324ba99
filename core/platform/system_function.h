#pragma once
// A system function looked up when it is first needed, from the system
// folder only, so that the DLL holding it is loaded only by the programs that
// use it: under Wine every imported graphics DLL adds to each program's start.
#include <windows.h>

namespace quarnel::platform {

template <typename Function>
Function system_function(const wchar_t* dll, const char* name) {
    // The module stays loaded for the rest of the process.
    HMODULE module = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace quarnel::platform
