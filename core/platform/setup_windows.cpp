#include "core/platform/setup_windows.h"

#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <tlhelp32.h>

#include "core/platform/environment.h"
#include "core/platform/files.h"
#include "core/platform/platform_texts.h"
#include "core/platform/text.h"

namespace quarnel::platform {
namespace {

constexpr std::string_view kTestKeyPrefix = "Software\\PluginQuarnelTest";
constexpr const char* kTestKeyRefused =
    "QUARNEL_SETUP_TEST_KEY は「Software\\PluginQuarnelTest」で始まるキーにする（本物の Environment などを変えないため）";
constexpr const char* kNoLocalAppData = "%LOCALAPPDATA% の場所が分からない";
constexpr const char* kNoStartMenu = "スタートメニューの場所が分からない";
constexpr const char* kBothTestVariables =
    "テスト用の場所は、QUARNEL_SETUP_TEST_ROOT と QUARNEL_SETUP_TEST_KEY の両方で指定する";
constexpr const char* kNoShellLink = "ショートカットを作る部品（IShellLinkW）を使えない";
constexpr const char* kShortcutUnwritable = "ショートカットを書けない";
constexpr const char* kEntryKeyUncreatable = "「設定 → アプリ」の登録のキーを作れない";
constexpr const char* kEntryValueOpen = "「設定 → アプリ」の登録の ";
constexpr const char* kEntryValueClose = " を書けない";
constexpr const char* kEntryUndeletable = "「設定 → アプリ」の登録を消せない";
constexpr const char* kEnvironmentKeyUnopenable = "ユーザーの環境変数のキーを開けない";
constexpr const char* kPathUnreadable = "Path を読めない";
constexpr const char* kPathNotText = "Path が文字列の値ではない（そのままにする）";
constexpr const char* kPathUnwritable = "Path を書けない";
constexpr const char* kPathUndeletable = "Path を消せない";
constexpr const char* kCannotStart = "起動できない";
constexpr const char* kNoSignalObject = "合図を作れない";
constexpr const char* kNoSignal = "外す処理から、合図が来なかった";
constexpr const char* kFolderUnremovable = "フォルダーを消せない";

constexpr DWORD kMaxPathValueBytes = 1048576;
constexpr DWORD kMaxEntryValueBytes = 65536;
constexpr DWORD kMaxEntryValues = 256;
constexpr DWORD kShortcutTargetUnits = 1040;
constexpr DWORD kImagePathUnits = 32768;

std::string with_setup_os_error(std::string_view text, DWORD code) {
    return std::string(text) + "（" + os_error_text(code) + "）";
}

bool set(const std::optional<std::string>& v) { return v && !v->empty(); }

HKEY as_key(void* k) { return static_cast<HKEY>(k); }

std::wstring lower_units(std::wstring text) {
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

// Every outcome closes what it opened; a null or invalid handle is skipped.
struct Handle {
    HANDLE h = nullptr;
    ~Handle() {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

template <class T>
struct ComPtr {
    T* p = nullptr;
    ~ComPtr() {
        if (p) p->Release();
    }
};

}  // namespace

std::optional<SetupLocations> setup_locations(std::string& error) {
    const auto root = get_environment_variable("QUARNEL_SETUP_TEST_ROOT");
    const auto key = get_environment_variable("QUARNEL_SETUP_TEST_KEY");
    SetupLocations l;
    if (set(root) && set(key)) {
        if (key->rfind(kTestKeyPrefix, 0) != 0 || key->find("..") != std::string::npos) {
            error = kTestKeyRefused;
            return std::nullopt;
        }
        std::string base = absolute_path(*root);
        if (base.empty()) base = *root;
        // "C:\t\" and "C:\t" name one root; no doubled separator may reach a
        // path that later gets the extended-length prefix.
        while (base.size() > 1 && (base.back() == '\\' || base.back() == '/')) base.pop_back();
        l.install_dir = base + "\\Programs\\PluginQuarnel";
        l.start_menu_programs = base + "\\Start Menu\\Programs";
        l.environment_key = *key + "\\Environment";
        l.uninstall_key = *key + "\\Uninstall\\PluginQuarnel";
        l.announce_environment_change = false;
        l.test_locations = true;
        return l;
    }
    if (set(root) || set(key)) {
        error = kBothTestVariables;
        return std::nullopt;
    }
    const std::string local = local_app_data_folder();
    if (local.empty()) {
        error = kNoLocalAppData;
        return std::nullopt;
    }
    PWSTR programs = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_Programs, 0, nullptr, &programs);
    std::string start_menu;
    if (SUCCEEDED(hr) && programs != nullptr) start_menu = to_utf8(programs);
    CoTaskMemFree(programs);
    if (start_menu.empty()) {
        error = kNoStartMenu;
        return std::nullopt;
    }
    l.install_dir = local + "\\Programs\\PluginQuarnel";
    l.start_menu_programs = start_menu;
    l.environment_key = "Environment";
    l.uninstall_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PluginQuarnel";
    l.local_app_data = local;
    return l;
}

bool create_shortcut(std::string_view link_path, std::string_view target, std::string_view working_folder,
                     std::string_view description, std::string& error) {
    ComInit com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    ComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link.p)))) {
        error = kNoShellLink;
        return false;
    }
    const std::wstring t = full_path_wide(target);
    const std::wstring w = full_path_wide(working_folder);
    const std::wstring l = full_path_wide(link_path);
    const std::wstring d = to_wide(description);
    ComPtr<IPersistFile> file;
    const bool ok = !t.empty() && !w.empty() && !l.empty() && SUCCEEDED(link.p->SetPath(t.c_str())) &&
                    SUCCEEDED(link.p->SetWorkingDirectory(w.c_str())) &&
                    SUCCEEDED(link.p->SetDescription(d.c_str())) &&
                    SUCCEEDED(link.p->SetIconLocation(t.c_str(), 0)) &&
                    SUCCEEDED(link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p))) &&
                    SUCCEEDED(file.p->Save(l.c_str(), TRUE));
    if (!ok) error = kShortcutUnwritable;
    return ok;
}

std::optional<std::string> read_shortcut_target(std::string_view link_path) {
    if (path_kind(link_path) != PathKind::file) return std::nullopt;
    const std::wstring l = full_path_wide(link_path);
    if (l.empty()) return std::nullopt;
    ComInit com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    ComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link.p))))
        return std::nullopt;
    ComPtr<IPersistFile> file;
    if (FAILED(link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p))) ||
        FAILED(file.p->Load(l.c_str(), STGM_READ)))
        return std::nullopt;
    std::wstring buffer(kShortcutTargetUnits, L'\0');
    if (FAILED(link.p->GetPath(buffer.data(), static_cast<int>(kShortcutTargetUnits), nullptr, SLGP_RAWPATH)))
        return std::nullopt;
    buffer.resize(wcsnlen(buffer.c_str(), kShortcutTargetUnits));
    return to_utf8(buffer);
}

void* open_user_key(std::string_view key_path, bool create, std::uint32_t access, long& status) {
    const std::wstring path = to_wide(key_path);
    HKEY key = nullptr;
    if (create) {
        status = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                 nullptr, &key, nullptr);
    } else {
        status = RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, access, &key);
    }
    return status == ERROR_SUCCESS ? key : nullptr;
}

bool write_uninstall_entry(const SetupLocations& locations, const std::vector<UninstallValue>& values,
                           std::string& error) {
    long status = 0;
    RegistryKey key(open_user_key(locations.uninstall_key, true, KEY_SET_VALUE, status));
    if (!key.get()) {
        error = with_setup_os_error(kEntryKeyUncreatable, static_cast<DWORD>(status));
        return false;
    }
    for (const auto& v : values) {
        const std::wstring name = to_wide(v.name);
        LSTATUS s;
        if (v.is_number) {
            const DWORD number = v.number;
            s = RegSetValueExW(as_key(key.get()), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                               sizeof number);
        } else {
            const std::wstring text = to_wide(v.text);
            s = RegSetValueExW(as_key(key.get()), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                               static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
        }
        if (s != ERROR_SUCCESS) {
            error = with_setup_os_error(std::string(kEntryValueOpen) + v.name + kEntryValueClose, static_cast<DWORD>(s));
            return false;
        }
    }
    return true;
}

bool delete_uninstall_entry(const SetupLocations& locations, std::string& error) {
    const std::wstring path = to_wide(locations.uninstall_key);
    LSTATUS s = RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
    if (s == ERROR_SUCCESS || s == ERROR_FILE_NOT_FOUND) s = RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str());
    if (s == ERROR_SUCCESS || s == ERROR_FILE_NOT_FOUND) return true;
    error = with_setup_os_error(kEntryUndeletable, static_cast<DWORD>(s));
    return false;
}

std::optional<std::map<std::string, std::string>> read_uninstall_entry(const SetupLocations& locations) {
    long status = 0;
    RegistryKey key(open_user_key(locations.uninstall_key, false, KEY_QUERY_VALUE, status));
    if (!key.get()) return std::nullopt;
    std::map<std::string, std::string> values;
    for (DWORD index = 0; index < kMaxEntryValues; ++index) {
        wchar_t name[256];
        DWORD name_units = 256;
        DWORD type = 0;
        DWORD size = 0;
        if (RegEnumValueW(as_key(key.get()), index, name, &name_units, nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS)
            break;
        if (type != REG_SZ || size > kMaxEntryValueBytes) continue;
        std::wstring text(size / 2 + 1, L'\0');
        DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        DWORD read_type = 0;
        if (RegQueryValueExW(as_key(key.get()), name, nullptr, &read_type, reinterpret_cast<BYTE*>(text.data()),
                             &bytes) != ERROR_SUCCESS ||
            read_type != REG_SZ)
            continue;
        text.resize(bytes / 2);
        while (!text.empty() && text.back() == L'\0') text.pop_back();
        values[to_utf8(std::wstring_view(name, name_units))] = to_utf8(text);
    }
    return values;
}

bool read_user_path(const SetupLocations& locations, UserPath& path, std::string& error) {
    path = UserPath{};
    long status = 0;
    RegistryKey key(open_user_key(locations.environment_key, false, KEY_QUERY_VALUE, status));
    if (!key.get()) {
        if (status == ERROR_FILE_NOT_FOUND) return true;
        error = with_setup_os_error(kEnvironmentKeyUnopenable, static_cast<DWORD>(status));
        return false;
    }
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS s = RegQueryValueExW(as_key(key.get()), L"Path", nullptr, &type, nullptr, &size);
    if (s == ERROR_FILE_NOT_FOUND) return true;
    if (s != ERROR_SUCCESS) {
        error = with_setup_os_error(kPathUnreadable, static_cast<DWORD>(s));
        return false;
    }
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || size > kMaxPathValueBytes) {
        error = kPathNotText;
        return false;
    }
    std::wstring text(size / 2 + 1, L'\0');
    DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    DWORD read_type = 0;
    s = RegQueryValueExW(as_key(key.get()), L"Path", nullptr, &read_type, reinterpret_cast<BYTE*>(text.data()), &bytes);
    if (s != ERROR_SUCCESS) {
        error = with_setup_os_error(kPathUnreadable, static_cast<DWORD>(s));
        return false;
    }
    // The value may have been replaced between the two reads.
    if (read_type != REG_SZ && read_type != REG_EXPAND_SZ) {
        error = kPathNotText;
        return false;
    }
    text.resize(size / 2 < bytes / 2 ? size / 2 : bytes / 2);
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    path.present = true;
    path.expandable = read_type == REG_EXPAND_SZ;
    path.value = to_utf8(text);
    return true;
}

bool write_user_path(const SetupLocations& locations, const UserPath& path, std::string& error) {
    long status = 0;
    RegistryKey key(open_user_key(locations.environment_key, true, KEY_SET_VALUE, status));
    if (!key.get()) {
        error = with_setup_os_error(kEnvironmentKeyUnopenable, static_cast<DWORD>(status));
        return false;
    }
    if (path.value.empty()) {
        const LSTATUS s = RegDeleteValueW(as_key(key.get()), L"Path");
        if (s == ERROR_SUCCESS || s == ERROR_FILE_NOT_FOUND) return true;
        error = with_setup_os_error(kPathUndeletable, static_cast<DWORD>(s));
        return false;
    }
    const std::wstring text = to_wide(path.value);
    const LSTATUS s = RegSetValueExW(as_key(key.get()), L"Path", 0, path.expandable ? REG_EXPAND_SZ : REG_SZ,
                                     reinterpret_cast<const BYTE*>(text.c_str()),
                                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    if (s == ERROR_SUCCESS) return true;
    error = with_setup_os_error(kPathUnwritable, static_cast<DWORD>(s));
    return false;
}

void broadcast_environment_change() {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"),
                        SMTO_ABORTIFHUNG, 5000, &result);
}

std::vector<RunningProcess> find_processes_by_image(std::string_view folder,
                                                    const std::vector<std::uint32_t>& skip_ids) {
    std::vector<RunningProcess> found;
    std::wstring prefix = lower_units(full_path_wide(folder));
    if (prefix.empty()) return found;
    if (prefix.back() != L'\\') prefix.push_back(L'\\');
    Handle snapshot{CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)};
    if (snapshot.h == INVALID_HANDLE_VALUE) return found;
    const DWORD self = GetCurrentProcessId();
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.h, &entry); more; more = Process32NextW(snapshot.h, &entry)) {
        const DWORD id = entry.th32ProcessID;
        if (id == self) continue;
        bool skipped = false;
        for (std::uint32_t s : skip_ids) skipped = skipped || s == id;
        if (skipped) continue;
        const std::wstring name = lower_units(entry.szExeFile);
        if (name.size() < 7 || name.compare(0, 7, L"quarnel") != 0) continue;
        Handle process{OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id)};
        if (process.h == nullptr) continue;
        std::wstring image(kImagePathUnits, L'\0');
        DWORD units = kImagePathUnits;
        if (!QueryFullProcessImageNameW(process.h, 0, image.data(), &units)) continue;
        image.resize(units);
        if (lower_units(image).compare(0, prefix.size(), prefix) != 0) continue;
        found.push_back({id, to_utf8(image)});
    }
    return found;
}

bool start_process(std::string_view program, const std::vector<std::string>& arguments,
                   std::uint32_t creation_flags, bool pass_standard_handles, StartedProcess& started,
                   std::string& error) {
    started = StartedProcess{};
    std::wstring command = build_command_line(program, arguments);
    const std::wstring application = full_path_wide(program);
    if (application.empty()) {
        error = kNoPath;
        return false;
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    DWORD flags = creation_flags | CREATE_UNICODE_ENVIRONMENT;
    std::vector<HANDLE> inherited;
    std::vector<char> attribute_storage;
    bool handle_list = false;
    if (pass_standard_handles) {
        const DWORD ids[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
        HANDLE* fields[3] = {&startup.StartupInfo.hStdInput, &startup.StartupInfo.hStdOutput,
                             &startup.StartupInfo.hStdError};
        for (int i = 0; i < 3; ++i) {
            HANDLE h = GetStdHandle(ids[i]);
            if (h == nullptr || h == INVALID_HANDLE_VALUE) continue;
            HANDLE copy = nullptr;
            if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
                continue;
            *fields[i] = copy;
            inherited.push_back(copy);
        }
        if (!inherited.empty()) {
            SIZE_T size = 0;
            InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
            attribute_storage.resize(size);
            auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage.data());
            if (size > 0 && InitializeProcThreadAttributeList(list, 1, 0, &size)) {
                if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                              inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
                    startup.lpAttributeList = list;
                    startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
                    flags |= EXTENDED_STARTUPINFO_PRESENT;
                    handle_list = true;
                } else {
                    DeleteProcThreadAttributeList(list);
                }
            }
            if (!handle_list) {
                for (HANDLE h : inherited) CloseHandle(h);
                inherited.clear();
                startup.StartupInfo.hStdInput = startup.StartupInfo.hStdOutput = startup.StartupInfo.hStdError =
                    nullptr;
            }
        }
    }
    PROCESS_INFORMATION info{};
    const BOOL ok = CreateProcessW(application.c_str(), command.data(), nullptr, nullptr, handle_list ? TRUE : FALSE,
                                   flags, nullptr, nullptr, &startup.StartupInfo, &info);
    const DWORD code = GetLastError();
    if (handle_list) DeleteProcThreadAttributeList(startup.lpAttributeList);
    for (HANDLE h : inherited) CloseHandle(h);
    if (!ok) {
        error = with_setup_os_error(kCannotStart, code);
        return false;
    }
    started.process = info.hProcess;
    started.thread = info.hThread;
    started.process_id = info.dwProcessId;
    return true;
}

bool start_process_new_console(std::string_view program, const std::vector<std::string>& arguments,
                               std::string& error) {
    StartedProcess started;
    if (!start_process(program, arguments, CREATE_NEW_CONSOLE, false, started, error)) return false;
    CloseHandle(started.thread);
    CloseHandle(started.process);
    return true;
}

bool start_process_detached(std::string_view program, std::string& error) {
    StartedProcess started;
    if (!start_process(program, {}, DETACHED_PROCESS, false, started, error)) return false;
    CloseHandle(started.thread);
    CloseHandle(started.process);
    return true;
}

bool start_and_wait_for_signal(std::string_view program, const std::vector<std::string>& arguments,
                               std::string_view event_name, std::uint32_t timeout_ms, ChildExit& child,
                               std::string& error) {
    child.exited = false;
    const std::wstring name = to_wide(event_name);
    Handle event{CreateEventW(nullptr, TRUE, FALSE, name.c_str())};
    if (event.h == nullptr) {
        error = with_setup_os_error(kNoSignalObject, GetLastError());
        return false;
    }
    StartedProcess started;
    if (!start_process(program, arguments, 0, true, started, error)) return false;
    Handle process{started.process};
    CloseHandle(started.thread);
    // The event comes first: a child that signals and ends at once has
    // still signalled.
    const HANDLE both[2] = {event.h, process.h};
    const DWORD r = WaitForMultipleObjects(2, both, FALSE, timeout_ms);
    if (r == WAIT_OBJECT_0) return true;
    if (r == WAIT_OBJECT_0 + 1) {
        DWORD code = 0;
        GetExitCodeProcess(process.h, &code);
        child.exit_code = code;
        child.exited = true;
        return true;
    }
    error = kNoSignal;
    return false;
}

std::string new_setup_event_name() {
    const std::string digits = random_hex(8);
    if (digits.empty()) return {};
    return "Local\\PluginQuarnel-setup-" + digits;
}

void signal_named_event(std::string_view name) {
    const std::wstring wide = to_wide(name);
    Handle event{OpenEventW(EVENT_MODIFY_STATE, FALSE, wide.c_str())};
    if (event.h != nullptr) SetEvent(event.h);
}

bool wait_for_process_exit(std::uint32_t process_id, std::uint32_t timeout_ms) {
    Handle process{OpenProcess(SYNCHRONIZE, FALSE, process_id)};
    if (process.h == nullptr) return true;
    return WaitForSingleObject(process.h, timeout_ms) == WAIT_OBJECT_0;
}

std::uint32_t current_process_id() { return GetCurrentProcessId(); }

std::string executable_path() {
    std::wstring buffer(kImagePathUnits, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), kImagePathUnits);
    if (n == 0 || n >= kImagePathUnits) return {};
    buffer.resize(n);
    return to_utf8(buffer);
}

std::string temp_folder() {
    wchar_t buffer[261];
    const DWORD n = GetTempPathW(261, buffer);
    if (n == 0 || n > 261) return {};
    std::wstring path(buffer, n);
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    return to_utf8(path);
}

bool remove_empty_folder(std::string_view folder, std::string& error) {
    if (path_kind(folder) == PathKind::missing) return true;
    const std::wstring p = extended_length_path(folder);
    if (p.empty()) {
        error = kNoPath;
        return false;
    }
    if (RemoveDirectoryW(p.c_str())) return true;
    error = with_setup_os_error(kFolderUnremovable, GetLastError());
    return false;
}

}  // namespace quarnel::platform
