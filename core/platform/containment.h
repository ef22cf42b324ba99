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
};

// An existing profile of that name is reused. Where the system lacks
// AppContainer support the call fails with the same error path.
bool create_app_container_profile(std::string_view name, std::string& sid, std::string& error);
// True when the profile is gone afterwards (also when it never existed).
bool delete_app_container_profile(std::string_view name, std::string& error);
bool grant_folder_access(std::string_view folder, std::string_view sid, bool read_only,
                         std::string& error);
std::unique_ptr<HeldFile> hold_file(std::string_view path, std::string& error);
bool is_elevated();
// 0 for a null handle or one that is no longer a window. `window` is an HWND.
std::uint32_t window_process_id(void* window);
bool contains_process_id(std::uint32_t process_id, const std::vector<std::uint32_t>& ids);

}  // namespace quarnel::platform
