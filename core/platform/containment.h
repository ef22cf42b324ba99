#pragma once
// The operating-system pieces behind the sandbox: AppContainer profiles,
// folder access for their SID, held lock files, elevation, window owners.
// SIDs travel as text in the standard string form.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::platform {

// A file held open with read sharing only: nobody else can write or delete
// it while this lives.
class HeldFile {
public:
    virtual ~HeldFile() = default;
    // Replaces the file's content through the held handle; false when the
    // write fails.
    virtual bool write_content(std::string_view bytes) { return bytes.empty(); }
};

// An existing profile of that name is reused. Where the system lacks
// AppContainer support the call fails with the same error path.
bool create_app_container_profile(std::string_view name, std::string& sid, std::string& error);
// Whether this Windows offers the AppContainer calls at all (Wine does not).
bool app_container_supported();
// True when the profile is gone afterwards (also when it never existed).
bool delete_app_container_profile(std::string_view name, std::string& error);
bool grant_folder_access(std::string_view folder, std::string_view sid, bool read_only,
                         std::string& error);
std::unique_ptr<HeldFile> hold_file(std::string_view path, std::string& error);
// True when a program holds the file open without delete sharing (as
// `hold_file` does); nothing is changed. False for a missing file.
bool file_is_held(std::string_view path);
// The creation time of a running process (100 ns units since 1601), 0 when
// no such process can be seen. Together with the id it names one process:
// an id the system gave again later has another start time.
std::uint64_t process_start_time(std::uint32_t process_id);
bool is_elevated();
// 0 for a null handle or one that is no longer a window. `window` is an HWND.
std::uint32_t window_process_id(void* window);
bool contains_process_id(std::uint32_t process_id, const std::vector<std::uint32_t>& ids);

}  // namespace quarnel::platform
