#include "runner/test_switches.h"

#include <windows.h>

#include <string>

#include "core/platform/text.h"

namespace quarnel::runner {

std::uint64_t number_switch(const wchar_t* name) {
    wchar_t buffer[32];
    const DWORD n = GetEnvironmentVariableW(name, buffer, 32);
    if (n == 0 || n >= 32) return 0;
    std::uint64_t value = 0;
    for (DWORD i = 0; i < n; ++i) {
        if (buffer[i] < L'0' || buffer[i] > L'9' || value > 1000000) return 0;
        value = value * 10 + static_cast<std::uint64_t>(buffer[i] - L'0');
    }
    return value;
}

void start_child_if_switched() {
    if (number_switch(L"QUARNEL_TEST_RUNNER_STARTS_CHILD") == 0) return;
    wchar_t folder[MAX_PATH];
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH - 16) return;
    std::wstring exe = std::wstring(folder, n) + L"\\cmd.exe";
    std::wstring line = L"cmd.exe /c exit 0";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED | CREATE_NO_WINDOW,
                       nullptr, nullptr, &si, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
}

void replace_module_before_first_load(const std::string& module_path) {
    static bool done = false;
    if (done) return;
    done = true;
    wchar_t source[1024];
    const DWORD n = GetEnvironmentVariableW(L"QUARNEL_TEST_RUNNER_REPLACES_MODULE", source, 1024);
    if (n == 0 || n >= 1024) return;
    try {
        CopyFileW(source, platform::to_wide(module_path).c_str(), FALSE);
    } catch (...) {
    }
}

}  // namespace quarnel::runner
