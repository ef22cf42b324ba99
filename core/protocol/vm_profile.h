#pragma once
// The pseudo user's folder tree: one table shared by the supervisor (which
// creates the tree and sets the runner's environment) and the runner (which
// redirects known-folder lookups into it).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarnel::core::protocol {

struct VmRoot {
    std::string path;
    bool onedrive = false;
};

enum class VmFolder {
    user_profile = 0,
    roaming_app_data = 1,
    local_app_data = 2,
    local_low_app_data = 3,
    temp = 4,
    documents = 5,
    desktop = 6,
    downloads = 7,
    music = 8,
    pictures = 9,
    videos = 10,
    program_data = 11,
    public_folder = 12,
    public_documents = 13,
};

enum class WriteLocation { app_data = 0, temp = 1, documents = 2, program_data = 3, unusual = 4 };

inline constexpr const char* kVmUserName = "テスト ユーザー";

std::string vm_join(std::string_view left, std::string_view right);
VmRoot make_vm_root(std::string_view path, bool onedrive);
std::string vm_folder_path(const VmRoot& root, VmFolder folder);
std::vector<std::string> vm_profile_folders(const VmRoot& root);
std::vector<std::pair<std::string, std::string>> vm_environment(const VmRoot& root);
std::vector<std::string> vm_runner_arguments(const VmRoot& root);
std::string fold_path_for_compare(std::string_view path);
WriteLocation classify_write_location(std::string_view relative_path, bool onedrive);
std::string write_location_name(WriteLocation location);
bool is_vm_profile_folder(std::string_view relative_path, bool onedrive);

}  // namespace quarnel::core::protocol
