#include "runner/folder_redirection.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <atomic>
#include <cstring>
#include <string_view>

#include "core/platform/text.h"
#include "runner/hook_patch.h"

namespace quarnel::runner {
namespace {

using core::protocol::VmFolder;

// Written once before the patch commit makes the detours reachable, then
// only read, from any thread.
std::wstring g_folders[14];
std::atomic<bool> g_installed{false};

HRESULT(WINAPI* real_SHGetKnownFolderPath)(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR*);
HRESULT(WINAPI* real_SHGetFolderPathW)(HWND, int, HANDLE, DWORD, LPWSTR);
HRESULT(WINAPI* real_SHGetFolderPathA)(HWND, int, HANDLE, DWORD, LPSTR);
using SpecialFolderPathW = BOOL(WINAPI*)(HWND, LPWSTR, int, BOOL);
using SpecialFolderPathA = BOOL(WINAPI*)(HWND, LPSTR, int, BOOL);
SpecialFolderPathW real_SHGetSpecialFolderPathW;
SpecialFolderPathA real_SHGetSpecialFolderPathA;

int folder_for_csidl(int csidl) {
    switch (csidl & 0xFF) {
        case 0: case 16: return 6;
        case 5: return 5;
        case 13: return 8;
        case 14: return 10;
        case 26: return 1;
        case 28: return 2;
        case 35: return 11;
        case 39: return 9;
        case 40: return 0;
        case 46: return 13;
        default: return -1;
    }
}

int folder_for_known_folder(REFKNOWNFOLDERID id) {
    static const struct {
        const char* text;
        int folder;
    } table[] = {
        {"{5E6C858F-0E22-4760-9AFE-EA3317B67173}", 0},  {"{3EB685DB-65F9-4CF6-A03A-E3EF65729F3D}", 1},
        {"{F1B32785-6FBA-4FCF-9D55-7B8E7F157091}", 2},  {"{A520A1A4-1780-4FF6-BD18-167343C5AF16}", 3},
        {"{FDD39AD0-238F-46AF-ADB4-6C85480369C7}", 5},  {"{B4BFCC3A-DB2C-424C-B029-7FE99A87C641}", 6},
        {"{374DE290-123F-4565-9164-39C4925E467B}", 7},  {"{4BD8D571-6D19-48D3-BE97-422220080E43}", 8},
        {"{33E28130-4E1E-4676-835A-98395C3BC3BB}", 9},  {"{18989B1D-99B5-455B-841C-AB7C74E4DDFC}", 10},
        {"{62AB5D82-FDC1-4DC3-A9DD-070D1D495D97}", 11}, {"{DFDF76A2-C82A-4D63-906A-5644AC457385}", 12},
        {"{ED4824AF-DCE4-45A8-81E2-FC7965083634}", 13}, {"{24D89E24-2F19-4534-9DDE-6A6671FBB8FE}", 5},
    };
    wchar_t wide[64];
    if (StringFromGUID2(id, wide, 64) <= 0) return -2;
    char text[64];
    int n = 0;
    for (; n < 63 && wide[n] != 0; ++n) {
        char c = static_cast<char>(wide[n]);
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        text[n] = c;
    }
    text[n] = '\0';
    for (const auto& row : table)
        if (std::strcmp(row.text, text) == 0) return row.folder;
    return -1;
}

HRESULT WINAPI d_SHGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD flags, HANDLE token, PWSTR* result) {
    if (result && g_installed.load() && token == nullptr) {
        const int folder = folder_for_known_folder(id);
        if (folder >= 0) {
            const std::wstring& path = g_folders[folder];
            auto* block = static_cast<wchar_t*>(CoTaskMemAlloc((path.size() + 1) * sizeof(wchar_t)));
            if (!block) {
                *result = nullptr;
                return E_OUTOFMEMORY;
            }
            std::memcpy(block, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
            *result = block;
            return S_OK;
        }
    }
    return real_SHGetKnownFolderPath(id, flags, token, result);
}

bool copy_wide(const std::wstring& path, LPWSTR buffer) {
    if (path.size() >= MAX_PATH) {
        buffer[0] = L'\0';
        return false;
    }
    std::memcpy(buffer, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    return true;
}

bool copy_ansi(const std::wstring& path, LPSTR buffer) {
    const int n = WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, buffer, MAX_PATH, nullptr, nullptr);
    if (n <= 0) {
        buffer[0] = '\0';
        return false;
    }
    return true;
}

HRESULT WINAPI d_SHGetFolderPathW(HWND window, int csidl, HANDLE token, DWORD flags, LPWSTR buffer) {
    const int folder = folder_for_csidl(csidl);
    if (buffer && g_installed.load() && token == nullptr && folder >= 0)
        return copy_wide(g_folders[folder], buffer) ? S_OK : E_FAIL;
    return real_SHGetFolderPathW(window, csidl, token, flags, buffer);
}

HRESULT WINAPI d_SHGetFolderPathA(HWND window, int csidl, HANDLE token, DWORD flags, LPSTR buffer) {
    const int folder = folder_for_csidl(csidl);
    if (buffer && g_installed.load() && token == nullptr && folder >= 0)
        return copy_ansi(g_folders[folder], buffer) ? S_OK : E_FAIL;
    return real_SHGetFolderPathA(window, csidl, token, flags, buffer);
}

BOOL WINAPI d_SHGetSpecialFolderPathW(HWND window, LPWSTR buffer, int csidl, BOOL create) {
    const int folder = folder_for_csidl(csidl);
    if (buffer && g_installed.load() && folder >= 0) return copy_wide(g_folders[folder], buffer) ? TRUE : FALSE;
    return real_SHGetSpecialFolderPathW(window, buffer, csidl, create);
}

BOOL WINAPI d_SHGetSpecialFolderPathA(HWND window, LPSTR buffer, int csidl, BOOL create) {
    const int folder = folder_for_csidl(csidl);
    if (buffer && g_installed.load() && folder >= 0) return copy_ansi(g_folders[folder], buffer) ? TRUE : FALSE;
    return real_SHGetSpecialFolderPathA(window, buffer, csidl, create);
}

}  // namespace

std::optional<core::protocol::VmRoot> read_vm_root_arguments(const std::vector<std::string>& arguments) {
    std::optional<std::string> root;
    bool onedrive = false;
    for (const std::string& a : arguments) {
        if (a.size() > 10 && a.compare(0, 10, "--vm-root=") == 0)
            root = a.substr(10);
        else if (a == "--vm-onedrive")
            onedrive = true;
    }
    if (!root) return std::nullopt;
    return core::protocol::make_vm_root(*root, onedrive);
}

bool folder_redirection_installed() { return g_installed.load(); }

bool install_folder_redirection(const core::protocol::VmRoot& root) {
    if (g_installed.load()) return true;
    for (int i = 0; i < 14; ++i)
        g_folders[i] = platform::to_wide(core::protocol::vm_folder_path(root, static_cast<VmFolder>(i)));
    HMODULE shell = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!shell) return false;
    if (patch::transaction_begin() != patch::kOk) return false;
    patch::update_thread(GetCurrentThread());
    struct Row {
        const char* name;
        void** real;
        void* detour;
    } rows[] = {
        {"SHGetKnownFolderPath", reinterpret_cast<void**>(&real_SHGetKnownFolderPath),
         reinterpret_cast<void*>(&d_SHGetKnownFolderPath)},
        {"SHGetFolderPathW", reinterpret_cast<void**>(&real_SHGetFolderPathW),
         reinterpret_cast<void*>(&d_SHGetFolderPathW)},
        {"SHGetFolderPathA", reinterpret_cast<void**>(&real_SHGetFolderPathA),
         reinterpret_cast<void*>(&d_SHGetFolderPathA)},
        {"SHGetSpecialFolderPathW", reinterpret_cast<void**>(&real_SHGetSpecialFolderPathW),
         reinterpret_cast<void*>(&d_SHGetSpecialFolderPathW)},
        {"SHGetSpecialFolderPathA", reinterpret_cast<void**>(&real_SHGetSpecialFolderPathA),
         reinterpret_cast<void*>(&d_SHGetSpecialFolderPathA)},
    };
    for (const Row& row : rows) {
        FARPROC proc = GetProcAddress(shell, row.name);
        if (!proc) {
            patch::transaction_abort();
            return false;
        }
        *row.real = reinterpret_cast<void*>(proc);
        if (patch::attach(row.real, row.detour) != patch::kOk) {
            patch::transaction_abort();
            return false;
        }
    }
    // The installed flag is set before the commit: the detours only become
    // reachable with the commit, and they must answer from the first call.
    g_installed.store(true);
    if (patch::transaction_commit() != patch::kOk) {
        g_installed.store(false);
        return false;
    }
    return true;
}

std::string user_profile_path() {
    PWSTR path = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &path) != S_OK || !path) {
        if (path) CoTaskMemFree(path);
        return {};
    }
    std::string out;
    try {
        out = platform::to_utf8(path);
    } catch (...) {
    }
    CoTaskMemFree(path);
    return out;
}

}  // namespace quarnel::runner
