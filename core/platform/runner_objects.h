#pragma once
// What the units over the operating-system objects of a runner's session
// share: handle checks, a refusal text with the system's reason, the access
// rule of the objects the runner opens, and the process query of ntdll. Only
// those units (the pipe, the crash channel, the Job, the launch and the
// process that holds them) include it; nothing outside the platform layer.
#include <windows.h>

#include <string>

namespace quarnel::platform {

// The text for an event object that could not be made (the pipe's and the
// Job's alike).
inline constexpr const char* kEventFailed = "イベントを作れない";

// The bound of the wait for processes still starting before any is ended.
inline constexpr DWORD kSettleMs = 10000;

// "<message>: <the system's text for code>".
std::string with_os(const char* message, DWORD code);

inline bool valid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
inline void close_handle(HANDLE& h) {
    if (valid(h)) CloseHandle(h);
    h = nullptr;
}

// Granting all access to the current user only (and to the AppContainer when
// given, with a low label and no-write-up). Freed by the caller with
// LocalFree; null when it cannot be made.
PSECURITY_DESCRIPTOR runner_security_descriptor(const std::string& app_container_sid);

// ProcessBasicInformation as ntdll fills it.
struct BasicProcessInformation {
    LONG exit_status;
    PVOID peb;
    ULONG_PTR affinity;
    LONG base_priority;
    ULONG_PTR process_id;
    ULONG_PTR parent_process_id;
};

using NtQueryInformationProcessFn = LONG(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
// NtQueryInformationProcess, looked up once; null when ntdll lacks it.
NtQueryInformationProcessFn query_process_function();

}  // namespace quarnel::platform
