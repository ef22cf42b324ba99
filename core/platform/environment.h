#pragma once
// Where the process runs and how it names what it creates: environment
// variables, the executable's folder, the DLL search folders, local time,
// random identifiers and command lines for other programs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::platform {

struct LocalTime {
    std::int32_t year = 0;
    std::int32_t month = 0;
    std::int32_t day = 0;
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t second = 0;
};

// Releases COM on destruction exactly when the initialisation succeeded
// (an apartment already initialised on the thread counts as success).
class ComInit {
public:
    explicit ComInit(unsigned long coinit_flags);
    ~ComInit();
    ComInit(const ComInit&) = delete;
    ComInit& operator=(const ComInit&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

// Closes the held registry key (an HKEY) on destruction when it is not null.
class RegistryKey {
public:
    RegistryKey() = default;
    explicit RegistryKey(void* key) : key_(key) {}
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    void* get() const { return key_; }
    void** put();

private:
    void* key_ = nullptr;
};

// No value when the variable does not exist; an empty text when it is empty.
std::optional<std::string> get_environment_variable(std::string_view name);
std::string local_app_data_folder();
// Without a trailing separator; empty on failure.
std::string executable_folder();
std::vector<std::string> dll_search_folders();
LocalTime local_time_now();
// "YYYY-MM-DDTHH:MM:SS" of the local time, no zone.
std::string local_time_iso_text();
// 2n lowercase hexadecimal digits from the system's random generator; empty
// when n is 0 or the generator fails (callers treat empty as failure).
std::string random_hex(std::size_t n);
// Quotes one argument so that CommandLineToArgvW and the C runtime give it
// back unchanged. Cannot fail.
std::wstring quote_windows_argument(std::wstring_view argument);
// The quoted program, then one blank and each quoted argument.
std::wstring build_command_line(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace quarnel::platform

namespace quarnel::core {

// "YYYYMMDD-HHMMSS", then "-" and the suffix when it is not empty.
std::string make_run_id(const quarnel::platform::LocalTime& time, std::string_view suffix);

}  // namespace quarnel::core
