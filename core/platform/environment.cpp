#include "core/platform/environment.h"

#include <windows.h>
#include <bcrypt.h>
#include <objbase.h>

#include <cstdio>

#include "core/platform/text.h"

namespace quarnel::platform {

ComInit::ComInit(unsigned long coinit_flags) {
    ok_ = SUCCEEDED(CoInitializeEx(nullptr, coinit_flags));
}

ComInit::~ComInit() {
    if (ok_) CoUninitialize();
}

RegistryKey::~RegistryKey() {
    if (key_ != nullptr) RegCloseKey(static_cast<HKEY>(key_));
}

void** RegistryKey::put() {
    if (key_ != nullptr) RegCloseKey(static_cast<HKEY>(key_));
    key_ = nullptr;
    return &key_;
}

std::optional<std::string> get_environment_variable(std::string_view name) {
    const std::wstring wide = to_wide(name);
    std::wstring buffer(256, L'\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
        SetLastError(0);
        const DWORD n = GetEnvironmentVariableW(wide.c_str(), buffer.data(),
                                                static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (n < buffer.size()) return to_utf8(std::wstring_view(buffer.data(), n));
        buffer.assign(static_cast<std::size_t>(n) + 1, L'\0');
    }
    return std::nullopt;
}

std::string local_app_data_folder() {
    return get_environment_variable("LOCALAPPDATA").value_or(std::string());
}

std::string executable_folder() {
    std::wstring buffer(512, L'\0');
    std::wstring path;
    for (int call = 0; call < 6; ++call) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            path.assign(buffer.data(), n);
            break;
        }
        buffer.assign(buffer.size() * 4, L'\0');
    }
    if (path.empty()) return {};
    const auto cut = path.find_last_of(L"\\/");
    if (cut == std::wstring::npos) return {};
    return to_utf8(std::wstring_view(path).substr(0, cut));
}

std::vector<std::string> dll_search_folders() {
    std::vector<std::string> folders;
    wchar_t buffer[261];
    UINT n = GetSystemDirectoryW(buffer, 261);
    if (n >= 1 && n <= 260) folders.push_back(to_utf8(std::wstring_view(buffer, n)));
    n = GetSystemWindowsDirectoryW(buffer, 261);
    if (n >= 1 && n <= 260) folders.push_back(to_utf8(std::wstring_view(buffer, n)));
    const std::string path = get_environment_variable("PATH").value_or(std::string());
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(';', start);
        if (end == std::string::npos) end = path.size();
        std::string piece = path.substr(start, end - start);
        if (piece.size() >= 2 && piece.front() == '"' && piece.back() == '"')
            piece = piece.substr(1, piece.size() - 2);
        if (!piece.empty()) folders.push_back(std::move(piece));
        start = end + 1;
    }
    return folders;
}

LocalTime local_time_now() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

std::string local_time_iso_text() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", t.wYear, t.wMonth, t.wDay,
                  t.wHour, t.wMinute, t.wSecond);
    return buffer;
}

std::string random_hex(std::size_t n) {
    if (n == 0) return {};
    std::string bytes(n, '\0');
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()),
                                        static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return {};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (unsigned char b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

std::wstring quote_windows_argument(std::wstring_view argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring_view::npos)
        return std::wstring(argument);
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // Each backslash before a quote is doubled, and the quote escaped.
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    // Backslashes before the closing quote are doubled.
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

std::wstring build_command_line(std::string_view program, const std::vector<std::string>& arguments) {
    std::wstring line = quote_windows_argument(to_wide(program));
    for (const std::string& argument : arguments) {
        line.push_back(L' ');
        line += quote_windows_argument(to_wide(argument));
    }
    return line;
}

}  // namespace quarnel::platform

namespace quarnel::core {

std::string make_run_id(const quarnel::platform::LocalTime& time, std::string_view suffix) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d-%02d%02d%02d", time.year % 10000,
                  time.month % 100, time.day % 100, time.hour % 100, time.minute % 100,
                  time.second % 100);
    std::string id = buffer;
    if (!suffix.empty()) {
        id.push_back('-');
        id.append(suffix);
    }
    return id;
}

}  // namespace quarnel::core
