#pragma once
// The Windows facilities a per-user installation touches: where everything
// goes, the Start-menu shortcut, the uninstall entry, the user's own Path
// value and the broadcast that announces it, and the process services of
// the uninstall hand-off. Current user only (HKEY_CURRENT_USER), no
// administrator rights, nothing cached. Failures come back as one Japanese
// text; where Windows gave an error code the text is the fixed part, "（",
// the system's text for the code and "）".
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::platform {

struct SetupLocations {
    std::string install_dir;
    std::string start_menu_programs;
    std::string environment_key;  // under HKEY_CURRENT_USER
    std::string uninstall_key;    // under HKEY_CURRENT_USER
    std::string local_app_data;   // empty for test locations
    bool announce_environment_change = true;
    bool test_locations = false;
};

// The user's Path value as stored (references unexpanded). An absent value
// reads as not present and expandable, so a first write is REG_EXPAND_SZ.
struct UserPath {
    bool present = false;
    bool expandable = true;
    std::string value;
};

// One value of the uninstall entry: a number is written as REG_DWORD, a
// text as REG_SZ.
struct UninstallValue {
    std::string name;
    std::string text;
    std::uint32_t number = 0;
    bool is_number = false;
};

struct RunningProcess {
    std::uint32_t process_id = 0;
    std::string image_path;
};

struct ChildExit {
    std::uint32_t exit_code = 0;
    bool exited = false;  // the child ended before it gave the signal
};

// What CreateProcessW handed back; the caller closes both handles.
struct StartedProcess {
    void* process = nullptr;
    void* thread = nullptr;
    std::uint32_t process_id = 0;
};

// The real locations, or, when QUARNEL_SETUP_TEST_ROOT and
// QUARNEL_SETUP_TEST_KEY are both set, test locations that never reach the
// real Start menu, Environment or uninstall key (the key must begin
// "Software\PluginQuarnelTest" and hold no "..").
std::optional<SetupLocations> setup_locations(std::string& error);

bool create_shortcut(std::string_view link_path, std::string_view target, std::string_view working_folder,
                     std::string_view description, std::string& error);
// The raw target (references unexpanded) of an existing shortcut file.
std::optional<std::string> read_shortcut_target(std::string_view link_path);

bool write_uninstall_entry(const SetupLocations& locations, const std::vector<UninstallValue>& values,
                           std::string& error);
// A missing entry counts as deleted.
bool delete_uninstall_entry(const SetupLocations& locations, std::string& error);
// The entry's REG_SZ values (at most 65,536 bytes each, the first 256
// values) by name; nothing when the key cannot be opened.
std::optional<std::map<std::string, std::string>> read_uninstall_entry(const SetupLocations& locations);

// A REG_DWORD or oversized (above 1 MiB) Path is refused and left alone.
bool read_user_path(const SetupLocations& locations, UserPath& path, std::string& error);
// An empty value deletes Path (a missing one counts as deleted).
bool write_user_path(const SetupLocations& locations, const UserPath& path, std::string& error);
// WM_SETTINGCHANGE "Environment" to every top-level window, 5 s at most.
void broadcast_environment_change();
// The key (an HKEY) or null with `status` set; the caller closes it.
void* open_user_key(std::string_view key_path, bool create, std::uint32_t access, long& status);

// Running processes, other than this one and those skipped, whose program
// file name begins with "quarnel" and lies under `folder`.
std::vector<RunningProcess> find_processes_by_image(std::string_view folder,
                                                    const std::vector<std::uint32_t>& skip_ids);
// Starts the program (every argument quoted); with `pass_standard_handles`
// the child inherits exactly this process's standard handles.
bool start_process(std::string_view program, const std::vector<std::string>& arguments,
                   std::uint32_t creation_flags, bool pass_standard_handles, StartedProcess& started,
                   std::string& error);
bool start_process_new_console(std::string_view program, const std::vector<std::string>& arguments,
                               std::string& error);
bool start_process_detached(std::string_view program, std::string& error);
// Creates the named manual-reset event, starts the program in this console
// with the standard handles, and waits at most `timeout_ms` for the event
// or the child's end (then `exited` and the exit code are set).
bool start_and_wait_for_signal(std::string_view program, const std::vector<std::string>& arguments,
                               std::string_view event_name, std::uint32_t timeout_ms, ChildExit& child,
                               std::string& error);
// "Local\PluginQuarnel-setup-" and 16 random hexadecimal digits; empty when
// no random bytes could be had.
std::string new_setup_event_name();
// Sets the named event; one that does not exist is ignored.
void signal_named_event(std::string_view name);
// True when the process ended within the time, or cannot be opened.
bool wait_for_process_exit(std::uint32_t process_id, std::uint32_t timeout_ms);
std::uint32_t current_process_id();

std::string executable_path();
// Without trailing backslashes; empty on failure.
std::string temp_folder();
// A missing folder counts as removed; one that is not empty fails.
bool remove_empty_folder(std::string_view folder, std::string& error);

}  // namespace quarnel::platform
