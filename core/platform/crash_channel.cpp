#include "core/platform/crash_channel.h"

#include <sddl.h>

#include <cstring>

#include "core/platform/runner_objects.h"
#include "core/platform/text.h"

namespace quarnel::platform {
namespace {

constexpr const char* kContainerPathFailed = "AppContainer の名前の場所が分からない";
constexpr const char* kCrashDescriptorFailed = "落ちたときの記録の権限の設定を作れない";
constexpr const char* kMappingFailed = "落ちたときの記録の場所を作れない";
constexpr const char* kViewFailed = "落ちたときの記録の場所を開けない";
constexpr const char* kCrashEventFailed = "落ちた知らせのイベントを作れない";
constexpr const char* kCrashAckFailed = "落ちた知らせへの返事のイベントを作れない";

using GetNamedObjectPathFn = BOOL(WINAPI*)(HANDLE, PSID, ULONG, PWSTR, PULONG);

GetNamedObjectPathFn named_object_path_function() {
    for (const wchar_t* name : {L"kernelbase.dll", L"kernel32.dll"}) {
        HMODULE module = GetModuleHandleW(name);
        if (module == nullptr) continue;
        if (auto fn = reinterpret_cast<GetNamedObjectPathFn>(
                GetProcAddress(module, "GetAppContainerNamedObjectPath")))
            return fn;
    }
    return nullptr;
}

}  // namespace

bool CrashChannel::create(const RunnerLaunchOptions& options, bool contained, std::string& error) {
    if (contained) {
        PSID sid = nullptr;
        std::wstring sid_text;
        try {
            sid_text = to_wide(options.app_container_sid);
        } catch (...) {
        }
        const auto get_path = named_object_path_function();
        wchar_t path[260] = {};
        ULONG length = 0;
        bool ok = !sid_text.empty() && ConvertStringSidToSidW(sid_text.c_str(), &sid);
        if (ok) {
            if (get_path == nullptr) {
                SetLastError(ERROR_PROC_NOT_FOUND);
                ok = false;
            } else {
                ok = get_path(nullptr, sid, 260, path, &length) != FALSE;
            }
        }
        const DWORD code = GetLastError();
        if (sid != nullptr) LocalFree(sid);
        if (!ok) {
            error = with_os(kContainerPathFailed, code);
            return false;
        }
        container_path_ = path;
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    SECURITY_ATTRIBUTES* security = nullptr;
    if (contained) {
        descriptor = runner_security_descriptor(options.app_container_sid);
        if (descriptor == nullptr) {
            error = with_os(kCrashDescriptorFailed, GetLastError());
            return false;
        }
        attributes.lpSecurityDescriptor = descriptor;
        security = &attributes;
    }
    struct Free {
        PSECURITY_DESCRIPTOR d;
        ~Free() {
            if (d != nullptr) LocalFree(d);
        }
    } free_descriptor{descriptor};

    auto object_name = [&](const std::string& name) {
        std::wstring wide;
        try {
            wide = to_wide(name);
        } catch (...) {
            return std::wstring();
        }
        if (contained && wide.rfind(L"Local\\", 0) == 0) wide = container_path_ + L"\\" + wide.substr(6);
        return wide;
    };
    const std::wstring mapping_name = object_name(options.crash_mapping_name);
    const std::wstring event_name = object_name(options.crash_event_name);
    const std::wstring ack_name = object_name(options.crash_ack_event_name);

    mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, security, PAGE_READWRITE, 0,
                                  static_cast<DWORD>(record_size_ & 0xFFFFFFFFu),
                                  mapping_name.empty() ? nullptr : mapping_name.c_str());
    DWORD code = GetLastError();
    if (mapping_ == nullptr || code == ERROR_ALREADY_EXISTS) {
        error = with_os(kMappingFailed, mapping_ == nullptr ? code : ERROR_ALREADY_EXISTS);
        return false;
    }
    view_ = MapViewOfFile(mapping_, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, static_cast<SIZE_T>(record_size_));
    if (view_ == nullptr) {
        error = with_os(kViewFailed, GetLastError());
        return false;
    }
    std::memset(view_, 0, static_cast<std::size_t>(record_size_));
    crash_event_ = CreateEventW(security, TRUE, FALSE, event_name.c_str());
    code = GetLastError();
    if (crash_event_ == nullptr || code == ERROR_ALREADY_EXISTS) {
        error = with_os(kCrashEventFailed, crash_event_ == nullptr ? code : ERROR_ALREADY_EXISTS);
        return false;
    }
    crash_ack_ = CreateEventW(security, TRUE, FALSE, ack_name.c_str());
    code = GetLastError();
    if (crash_ack_ == nullptr || code == ERROR_ALREADY_EXISTS) {
        error = with_os(kCrashAckFailed, crash_ack_ == nullptr ? code : ERROR_ALREADY_EXISTS);
        return false;
    }
    return true;
}

std::vector<std::uint8_t> CrashChannel::record() const {
    std::vector<std::uint8_t> copy(static_cast<std::size_t>(record_size_), 0);
    if (view_ != nullptr) std::memcpy(copy.data(), view_, copy.size());
    return copy;
}

void CrashChannel::close() {
    reported_ = true;
    if (view_ != nullptr) UnmapViewOfFile(view_);
    view_ = nullptr;
    close_handle(mapping_);
    close_handle(crash_event_);
    close_handle(crash_ack_);
}

}  // namespace quarnel::platform
