#include "core/platform/containment.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstdio>

#include "core/platform/files.h"
#include "core/platform/platform_texts.h"
#include "core/platform/text.h"

namespace quarnel::platform {
namespace {

constexpr const char* kNameEmpty = "AppContainer の名前が空";
constexpr const char* kContainerCreateFailed = "AppContainer を作れない";
constexpr const char* kSidNotText = "AppContainer の SID を文字にできない";
constexpr const char* kContainerDeleteFailed = "AppContainer を消せない";
constexpr const char* kGrantBadInput = "許可を足すフォルダーか SID がおかしい";
constexpr const char* kGrantReadFailed = "フォルダーの許可を読めない";
constexpr const char* kGrantMergeFailed = "許可を組み立てられない";
constexpr const char* kGrantWriteFailed = "フォルダーに許可を足せない";
constexpr const char* kLabelBuildFailed = "整合性の印を作れない";
constexpr const char* kLabelWriteFailed = "整合性の印を付けられない";
constexpr const char* kHoldFailed = "印のファイルを作れない";
constexpr const wchar_t* kDescription = L"Plugin Quarnel runner";

constexpr HRESULT kAlreadyExists = static_cast<HRESULT>(0x800700B7);
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070490);
constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002);
// What a missing system function is reported as: the system has no
// AppContainer support (Wine has none, and calling the import would end the
// process), so the caller gets the ordinary failure, never a silent success.
constexpr HRESULT kProcedureMissing = static_cast<HRESULT>(0x8007007F);

using CreateProfileFn = HRESULT(WINAPI*)(PCWSTR, PCWSTR, PCWSTR, PSID_AND_ATTRIBUTES, DWORD, PSID*);
using DeleteProfileFn = HRESULT(WINAPI*)(PCWSTR);
using DeriveSidFn = HRESULT(WINAPI*)(PCWSTR, PSID*);

FARPROC userenv_function(const char* name) {
    HMODULE module = LoadLibraryExW(L"userenv.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return module == nullptr ? nullptr : GetProcAddress(module, name);
}

std::string append_os_error(const char* message, DWORD code) {
    return std::string(message) + ": " + os_error_text(code);
}

std::string append_hresult(const char* message, HRESULT code) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(code));
    return std::string(message) + "（" + buffer + "）";
}

class WinHeldFile final : public HeldFile {
public:
    explicit WinHeldFile(HANDLE handle) : handle_(handle) {}
    ~WinHeldFile() override { CloseHandle(handle_); }
    bool write_content(std::string_view bytes) override {
        LARGE_INTEGER zero{};
        if (!SetFilePointerEx(handle_, zero, nullptr, FILE_BEGIN)) return false;
        DWORD written = 0;
        if (!bytes.empty() && (!WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
                               written != bytes.size()))
            return false;
        return SetEndOfFile(handle_) != FALSE && FlushFileBuffers(handle_) != FALSE;
    }

private:
    HANDLE handle_;
};

}  // namespace

bool create_app_container_profile(std::string_view name, std::string& sid, std::string& error) {
    const std::wstring wide = to_wide(name);
    if (wide.empty()) {
        error = kNameEmpty;
        return false;
    }
    auto create = reinterpret_cast<CreateProfileFn>(userenv_function("CreateAppContainerProfile"));
    auto derive = reinterpret_cast<DeriveSidFn>(
        userenv_function("DeriveAppContainerSidFromAppContainerName"));
    PSID psid = nullptr;
    HRESULT result = kProcedureMissing;
    if (create != nullptr)
        result = create(wide.c_str(), wide.c_str(), kDescription, nullptr, 0, &psid);
    if (result == kAlreadyExists) {
        psid = nullptr;
        result = derive != nullptr ? derive(wide.c_str(), &psid) : kProcedureMissing;
    }
    if (FAILED(result) || psid == nullptr) {
        if (psid != nullptr) FreeSid(psid);
        error = append_hresult(kContainerCreateFailed, FAILED(result) ? result : E_FAIL);
        return false;
    }
    wchar_t* text = nullptr;
    const BOOL converted = ConvertSidToStringSidW(psid, &text);
    const DWORD code = GetLastError();
    FreeSid(psid);
    if (!converted) {
        error = append_os_error(kSidNotText, code);
        return false;
    }
    try {
        sid = to_utf8(text);
    } catch (...) {
        LocalFree(text);
        error = append_os_error(kSidNotText, ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    LocalFree(text);
    return true;
}

bool app_container_supported() {
    return userenv_function("CreateAppContainerProfile") != nullptr &&
           userenv_function("DeriveAppContainerSidFromAppContainerName") != nullptr;
}

bool delete_app_container_profile(std::string_view name, std::string& error) {
    const std::wstring wide = to_wide(name);
    auto remove = reinterpret_cast<DeleteProfileFn>(userenv_function("DeleteAppContainerProfile"));
    // Where the system cannot make profiles, none can exist: there is nothing
    // to delete, and a stale sandbox's folder may go.
    if (remove == nullptr || userenv_function("CreateAppContainerProfile") == nullptr) return true;
    const HRESULT result = remove(wide.c_str());
    if (SUCCEEDED(result) || result == kNotFound || result == kFileNotFound) return true;
    error = append_hresult(kContainerDeleteFailed, result);
    return false;
}

bool grant_folder_access(std::string_view folder, std::string_view sid, bool read_only,
                         std::string& error) {
    const std::wstring path = extended_length_path(folder);
    PSID psid = nullptr;
    std::wstring sid_text;
    try {
        sid_text = to_wide(sid);
    } catch (...) {
        sid_text.clear();
    }
    if (path.empty() || sid_text.empty() || !ConvertStringSidToSidW(sid_text.c_str(), &psid)) {
        error = kGrantBadInput;
        return false;
    }
    struct LocalGuard {
        void* p = nullptr;
        ~LocalGuard() {
            if (p != nullptr) LocalFree(p);
        }
    } sid_guard{psid}, descriptor_guard, acl_guard, label_guard;

    EXPLICIT_ACCESS_W access{};
    access.grfAccessPermissions = read_only ? (GENERIC_READ | GENERIC_EXECUTE) : GENERIC_ALL;
    access.grfAccessMode = GRANT_ACCESS;
    access.grfInheritance = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    access.Trustee.pMultipleTrustee = nullptr;
    access.Trustee.MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    access.Trustee.ptstrName = static_cast<LPWSTR>(psid);

    PACL old_acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD code = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                       nullptr, nullptr, &old_acl, nullptr, &descriptor);
    descriptor_guard.p = descriptor;
    if (code != ERROR_SUCCESS) {
        error = append_os_error(kGrantReadFailed, code);
        return false;
    }
    PACL new_acl = nullptr;
    code = SetEntriesInAclW(1, &access, old_acl, &new_acl);
    acl_guard.p = new_acl;
    if (code != ERROR_SUCCESS) {
        error = append_os_error(kGrantMergeFailed, code);
        return false;
    }
    code = SetNamedSecurityInfoW(const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT,
                                 DACL_SECURITY_INFORMATION, nullptr, nullptr, new_acl, nullptr);
    if (code != ERROR_SUCCESS) {
        error = append_os_error(kGrantWriteFailed, code);
        return false;
    }
    if (!read_only) {
        PSECURITY_DESCRIPTOR label = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"S:(ML;OICI;NW;;;LW)", SDDL_REVISION_1,
                                                                  &label, nullptr)) {
            error = append_os_error(kLabelBuildFailed, GetLastError());
            return false;
        }
        label_guard.p = label;
        PACL sacl = nullptr;
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        if (!GetSecurityDescriptorSacl(label, &present, &sacl, &defaulted)) {
            error = append_os_error(kLabelBuildFailed, GetLastError());
            return false;
        }
        code = SetNamedSecurityInfoW(const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT,
                                     LABEL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, sacl);
        if (code != ERROR_SUCCESS) {
            error = append_os_error(kLabelWriteFailed, code);
            return false;
        }
    }
    return true;
}

std::unique_ptr<HeldFile> hold_file(std::string_view path, std::string& error) {
    const std::wstring p = extended_length_path(path);
    if (p.empty()) {
        error = kNoPath;
        return nullptr;
    }
    HANDLE handle = CreateFileW(p.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        error = std::string(kHoldFailed) + "（" + core::strip_long_path_prefix(path) + "）: " + os_write_error_text(code);
        return nullptr;
    }
    return std::make_unique<WinHeldFile>(handle);
}

bool file_is_held(std::string_view path) {
    const std::wstring p = extended_length_path(path);
    if (p.empty()) return false;
    HANDLE handle = CreateFileW(p.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

std::uint64_t process_start_time(std::uint32_t process_id) {
    if (process_id == 0) return 0;
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
    if (h == nullptr) return 0;
    FILETIME created{}, exited{}, kernel{}, user{};
    std::uint64_t start = 0;
    DWORD code = 0;
    // A process that has ended but whose handle someone still holds is gone.
    if (GetExitCodeProcess(h, &code) && code == STILL_ACTIVE &&
        GetProcessTimes(h, &created, &exited, &kernel, &user))
        start = (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    CloseHandle(h);
    return start;
}

bool is_elevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD length = 0;
    const BOOL ok = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &length);
    CloseHandle(token);
    return ok && elevation.TokenIsElevated != 0;
}

std::uint32_t window_process_id(void* window) {
    HWND hwnd = static_cast<HWND>(window);
    if (hwnd == nullptr || !IsWindow(hwnd)) return 0;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    return pid;
}

bool contains_process_id(std::uint32_t process_id, const std::vector<std::uint32_t>& ids) {
    if (process_id == 0) return false;
    return std::find(ids.begin(), ids.end(), process_id) != ids.end();
}

}  // namespace quarnel::platform
