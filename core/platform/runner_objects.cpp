#include "core/platform/runner_objects.h"

#include <sddl.h>

#include "core/platform/files.h"
#include "core/platform/text.h"

namespace quarnel::platform {

std::string with_os(const char* message, DWORD code) {
    return std::string(message) + ": " + os_error_text(code);
}

PSECURITY_DESCRIPTOR runner_security_descriptor(const std::string& app_container_sid) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    alignas(8) unsigned char buffer[256];
    DWORD length = 0;
    const BOOL got = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length);
    CloseHandle(token);
    if (!got) return nullptr;
    wchar_t* user_sid = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &user_sid))
        return nullptr;
    std::wstring sddl = L"D:P(A;;GA;;;" + std::wstring(user_sid) + L")";
    LocalFree(user_sid);
    if (!app_container_sid.empty()) {
        try {
            sddl += L"(A;;GA;;;" + to_wide(app_container_sid) + L")S:(ML;;NW;;;LW)";
        } catch (...) {
            return nullptr;
        }
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return nullptr;
    return descriptor;
}

NtQueryInformationProcessFn query_process_function() {
    static const auto fn = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll == nullptr ? nullptr
                                : reinterpret_cast<NtQueryInformationProcessFn>(
                                      GetProcAddress(ntdll, "NtQueryInformationProcess"));
    }();
    return fn;
}

}  // namespace quarnel::platform
