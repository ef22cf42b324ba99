#include "core/platform/runner_launch.h"

#include <sddl.h>

#include <algorithm>
#include <cwchar>
#include <vector>

#include "core/platform/containment.h"
#include "core/platform/files.h"
#include "core/platform/runner_objects.h"
#include "core/platform/text.h"

namespace quarnel::platform {
namespace {

constexpr const char* kPathsFailed = "実行役のパスを変換できない";
constexpr const char* kOutputFailed = "出力のファイルを作れない";
constexpr const char* kSidFailed = "AppContainer の SID がおかしい";
constexpr const char* kAttributeListFailed = "起動の設定を作れない";
constexpr const char* kContainerAttributeFailed = "AppContainer の設定を作れない";
constexpr const char* kHandleAttributeFailed = "受け継がせるハンドルの設定を作れない";
constexpr const char* kRestrictedTokenFailed = "管理者のグループを外したトークンを作れない";
constexpr const char* kCreateProcessFailed = "実行役を起動できない";
constexpr const char* kFolderMissingOpen = "（フォルダー ";
constexpr const char* kFolderMissingClose = " がない。実行の途中で、移されたか消された）";

constexpr DWORD kCreationFlags = 0x440C;
// PROC_THREAD_ATTRIBUTE_JOB_LIST, missing from older MinGW headers.
constexpr DWORD_PTR kJobListAttribute = 0x2000D;
constexpr DWORD kErrorInternal = 1359;
constexpr int kStartAttempts = 3;
constexpr DWORD kStartRetryPauseMs = 250;

std::wstring_view entry_key(std::wstring_view entry) {
    const std::size_t from = (!entry.empty() && entry[0] == L'=') ? 1 : 0;
    const std::size_t eq = entry.find(L'=', from);
    return eq == std::wstring_view::npos ? entry : entry.substr(0, eq);
}

int compare_ignoring_case(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE);
}

}  // namespace

std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& overrides) {
    if (overrides.empty()) return {};
    std::vector<std::wstring> entries;
    if (wchar_t* strings = GetEnvironmentStringsW()) {
        for (const wchar_t* p = strings; *p != 0; p += wcslen(p) + 1) entries.emplace_back(p);
        FreeEnvironmentStringsW(strings);
    }
    for (const auto& [name, value] : overrides) {
        const std::wstring wide_name = to_wide(name);
        const std::wstring entry = wide_name + L"=" + to_wide(value);
        bool matched = false;
        for (std::wstring& existing : entries) {
            if (compare_ignoring_case(entry_key(existing), wide_name) == CSTR_EQUAL) {
                existing = entry;
                matched = true;
            }
        }
        if (!matched) entries.push_back(entry);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        const bool a_drive = !a.empty() && a[0] == L'=';
        const bool b_drive = !b.empty() && b[0] == L'=';
        if (a_drive != b_drive) return a_drive;
        if (a_drive) return false;
        return compare_ignoring_case(entry_key(a), entry_key(b)) == CSTR_LESS_THAN;
    });
    std::wstring block;
    for (const std::wstring& entry : entries) {
        block += entry;
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

bool create_suspended_process(const RunnerLaunchOptions& options, bool contained, HANDLE job,
                              SuspendedRunner& started, std::string& error) {
    const std::wstring program = full_path_wide(options.program);
    const std::wstring folder = full_path_wide(options.working_folder);
    std::wstring command;
    try {
        command = to_wide(options.command_line);
    } catch (...) {
        command.clear();
    }
    if (program.empty() || folder.empty() || command.empty()) {
        error = kPathsFailed;
        return false;
    }
    std::vector<wchar_t> command_buffer(command.begin(), command.end());
    command_buffer.push_back(L'\0');

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(STARTUPINFOW);
    HANDLE output = nullptr;
    if (!options.output_file.empty()) {
        const std::wstring out_path = full_path_wide(options.output_file);
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        if (!out_path.empty())
            output = CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                 &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out_path.empty() || output == INVALID_HANDLE_VALUE) {
            error = with_os(kOutputFailed, out_path.empty() ? ERROR_INVALID_NAME : GetLastError());
            return false;
        }
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = nullptr;
        startup.StartupInfo.hStdOutput = output;
        startup.StartupInfo.hStdError = output;
    }

    PSID sid = nullptr;
    std::vector<unsigned char> attribute_memory;
    LPPROC_THREAD_ATTRIBUTE_LIST attribute_list = nullptr;
    HANDLE restricted = nullptr;
    bool restricted_token_given = false;
    SECURITY_CAPABILITIES capabilities{};
    HANDLE inherited[1] = {output};
    HANDLE jobs[1] = {job};
    DWORD flags = 0;
    // Everything below is released on every path out.
    auto release = [&] {
        if (restricted != nullptr) CloseHandle(restricted);
        restricted = nullptr;
        if (attribute_list != nullptr) DeleteProcThreadAttributeList(attribute_list);
        attribute_list = nullptr;
        if (sid != nullptr) LocalFree(sid);
        sid = nullptr;
        if (output != nullptr) CloseHandle(output);
        output = nullptr;
    };

    const DWORD attribute_count = (contained ? 1 : 0) + (output != nullptr ? 1 : 0) + (job != nullptr ? 1 : 0);
    if (attribute_count != 0) {
        if (contained) {
            bool ok = false;
            try {
                ok = ConvertStringSidToSidW(to_wide(options.app_container_sid).c_str(), &sid) != FALSE;
            } catch (...) {
                SetLastError(ERROR_INVALID_SID);
            }
            if (!ok) {
                const DWORD code = GetLastError();
                release();
                error = with_os(kSidFailed, code);
                return false;
            }
        }
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, attribute_count, 0, &size);
        attribute_memory.resize(size);
        attribute_list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_memory.data());
        if (size == 0 || !InitializeProcThreadAttributeList(attribute_list, attribute_count, 0, &size)) {
            const DWORD code = GetLastError();
            attribute_list = nullptr;
            release();
            error = with_os(kAttributeListFailed, code);
            return false;
        }
        if (contained) {
            capabilities.AppContainerSid = sid;
            capabilities.Capabilities = nullptr;
            capabilities.CapabilityCount = 0;
            if (!UpdateProcThreadAttribute(attribute_list, 0, PROC_THREAD_ATTRIBUTE_SECURITY_CAPABILITIES,
                                           &capabilities, sizeof capabilities, nullptr, nullptr)) {
                const DWORD code = GetLastError();
                release();
                error = with_os(kContainerAttributeFailed, code);
                return false;
            }
        }
        if (output != nullptr) {
            if (!UpdateProcThreadAttribute(attribute_list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                           inherited, sizeof inherited, nullptr, nullptr)) {
                const DWORD code = GetLastError();
                release();
                error = with_os(contained ? kContainerAttributeFailed : kHandleAttributeFailed, code);
                return false;
            }
        }
        // The process is born inside its Job: a supervisor that dies while
        // the start is under way (before it could assign the process) closes
        // the Job and so ends the child, which would otherwise stay
        // suspended for ever. A system without the attribute gets the
        // assignment after the start instead.
        if (job != nullptr)
            UpdateProcThreadAttribute(attribute_list, 0, kJobListAttribute, jobs, sizeof jobs, nullptr, nullptr);
        startup.lpAttributeList = attribute_list;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
        startup.StartupInfo.cb = sizeof(STARTUPINFOEXW);
    }

    if (is_elevated()) {
        HANDLE own = nullptr;
        bool ok = OpenProcessToken(GetCurrentProcess(), TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_QUERY,
                                   &own) != FALSE;
        if (ok) {
            ok = CreateRestrictedToken(own, DISABLE_MAX_PRIVILEGE | LUA_TOKEN, 0, nullptr, 0, nullptr, 0,
                                       nullptr, &restricted) != FALSE;
            const DWORD code = GetLastError();
            CloseHandle(own);
            SetLastError(code);
        }
        if (!ok) {
            const DWORD code = GetLastError();
            restricted = nullptr;
            release();
            error = with_os(kRestrictedTokenFailed, code);
            return false;
        }
        restricted_token_given = true;
    }

    std::wstring block;
    try {
        block = environment_block(options.environment);
    } catch (...) {
        release();
        error = kPathsFailed;
        return false;
    }
    flags |= kCreationFlags;
    const BOOL inherit = output != nullptr;
    PROCESS_INFORMATION info{};
    BOOL created = FALSE;
    DWORD create_code = 0;
    void* environment = block.empty() ? nullptr : block.data();
    // A busy Wine server now and then refuses a process start with
    // ERROR_INTERNAL_ERROR and accepts the same call a moment later. No
    // process exists after a refused start, so trying again changes nothing
    // else; any other refusal is reported at once.
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        if (attempt > 0) Sleep(kStartRetryPauseMs);
        if (restricted != nullptr)
            created = CreateProcessAsUserW(restricted, program.c_str(), command_buffer.data(), nullptr, nullptr,
                                           inherit, flags, environment, folder.c_str(), &startup.StartupInfo,
                                           &info);
        else
            created = CreateProcessW(program.c_str(), command_buffer.data(), nullptr, nullptr, inherit, flags,
                                     environment, folder.c_str(), &startup.StartupInfo, &info);
        create_code = GetLastError();
        if (created || create_code != kErrorInternal) break;
    }
    release();
    if (!created) {
        error = with_os(kCreateProcessFailed, create_code);
        // A folder taken away under the run (its data folder moved, its
        // sandbox deleted) is named as the folder that is missing, not in
        // the system's words for the start that failed on it.
        const std::size_t cut = program.find_last_of(L'\\');
        const std::wstring program_folder = cut == std::wstring::npos ? std::wstring() : program.substr(0, cut);
        for (const std::wstring* place : {&folder, &program_folder}) {
            if (place->empty()) continue;
            std::string shown;
            try {
                shown = to_utf8(*place);
            } catch (...) {
                continue;
            }
            if (path_kind(shown) == PathKind::missing) {
                error = std::string(kCreateProcessFailed) + kFolderMissingOpen + core::strip_long_path_prefix(shown) +
                        kFolderMissingClose;
                break;
            }
        }
        return false;
    }
    started.process = info.hProcess;
    started.thread = info.hThread;
    started.id = info.dwProcessId;
    started.restricted_token_given = restricted_token_given;
    FILETIME times[4];
    if (GetProcessTimes(info.hProcess, &times[0], &times[1], &times[2], &times[3]))
        started.creation_time =
            (static_cast<std::uint64_t>(times[0].dwHighDateTime) << 32) | times[0].dwLowDateTime;
    return true;
}

void read_token_facts(HANDLE process, RunnerIsolation& isolation, bool& admin_groups_read) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return;
    DWORD length = 0;
    DWORD is_container = 0;
    const bool container_ok =
        GetTokenInformation(token, TokenIsAppContainer, &is_container, sizeof is_container, &length) != FALSE;
    isolation.app_container = container_ok && is_container != 0;

    isolation.integrity = "unknown";
    alignas(8) unsigned char label[128];
    const bool integrity_ok =
        GetTokenInformation(token, TokenIntegrityLevel, label, sizeof label, &length) != FALSE;
    if (integrity_ok) {
        PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(label)->Label.Sid;
        const DWORD count = *GetSidSubAuthorityCount(sid);
        if (count > 0) {
            const DWORD level = *GetSidSubAuthority(sid, count - 1);
            isolation.integrity = level < 0x1000   ? "untrusted"
                                   : level < 0x2000 ? "low"
                                   : level < 0x3000 ? "medium"
                                   : level < 0x4000 ? "high"
                                                    : "system";
        }
    }

    alignas(8) unsigned char admins[SECURITY_MAX_SID_SIZE];
    DWORD admins_size = sizeof admins;
    const bool sid_ok = CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &admins_size) != FALSE;
    bool groups_ok = false;
    GetTokenInformation(token, TokenGroups, nullptr, 0, &length);
    if (length > 0) {
        std::vector<unsigned char> groups(length);
        if (GetTokenInformation(token, TokenGroups, groups.data(), length, &length)) {
            groups_ok = true;
            const auto* list = reinterpret_cast<TOKEN_GROUPS*>(groups.data());
            for (DWORD i = 0; sid_ok && i < list->GroupCount; ++i)
                if (EqualSid(list->Groups[i].Sid, admins) && (list->Groups[i].Attributes & SE_GROUP_ENABLED))
                    isolation.admin_enabled = true;
        }
    }
    length = 0;
    GetTokenInformation(token, TokenCapabilities, nullptr, 0, &length);
    if (length > 0) {
        std::vector<unsigned char> caps(length);
        if (GetTokenInformation(token, TokenCapabilities, caps.data(), length, &length))
            isolation.capabilities = reinterpret_cast<TOKEN_GROUPS*>(caps.data())->GroupCount;
    }
    admin_groups_read = sid_ok && groups_ok;
    isolation.checked = container_ok && integrity_ok && sid_ok && groups_ok;
    CloseHandle(token);
}

}  // namespace quarnel::platform
