#include "core/protocol/vm_profile.h"

namespace quarnel::core::protocol {
namespace {

std::string profile_of(const VmRoot& root) {
    return vm_join(vm_join(root.path, "Users"), kVmUserName);
}

bool at_or_below(std::string_view p, std::string_view x) {
    if (p == x) return true;
    return p.size() > x.size() && p.starts_with(x) && p[x.size()] == '\\';
}

}  // namespace

std::string vm_join(std::string_view left, std::string_view right) {
    std::string out(left);
    if (!out.empty() && out.back() != '\\' && out.back() != '/') out.push_back('\\');
    out.append(right);
    return out;
}

VmRoot make_vm_root(std::string_view path, bool onedrive) {
    VmRoot root{std::string(path), onedrive};
    while (root.path.size() > 3 && (root.path.back() == '\\' || root.path.back() == '/'))
        root.path.pop_back();
    return root;
}

std::string vm_folder_path(const VmRoot& root, VmFolder folder) {
    std::string profile = profile_of(root);
    switch (folder) {
    case VmFolder::user_profile: return profile;
    case VmFolder::roaming_app_data: return vm_join(profile, "AppData\\Roaming");
    case VmFolder::local_app_data: return vm_join(profile, "AppData\\Local");
    case VmFolder::local_low_app_data: return vm_join(profile, "AppData\\LocalLow");
    case VmFolder::temp: return vm_join(profile, "AppData\\Local\\Temp");
    case VmFolder::documents:
        return root.onedrive ? vm_join(vm_join(profile, "OneDrive"), "ドキュメント")
                             : vm_join(profile, "Documents");
    case VmFolder::desktop: return vm_join(profile, "Desktop");
    case VmFolder::downloads: return vm_join(profile, "Downloads");
    case VmFolder::music: return vm_join(profile, "Music");
    case VmFolder::pictures: return vm_join(profile, "Pictures");
    case VmFolder::videos: return vm_join(profile, "Videos");
    case VmFolder::program_data: return vm_join(root.path, "ProgramData");
    case VmFolder::public_folder: return vm_join(root.path, "Users\\Public");
    case VmFolder::public_documents: return vm_join(root.path, "Users\\Public\\Documents");
    }
    return {};
}

std::vector<std::string> vm_profile_folders(const VmRoot& root) {
    std::string profile = profile_of(root);
    std::vector<std::string> out{root.path, vm_join(root.path, "Users"), profile,
                                 vm_join(profile, "AppData")};
    for (int v = 1; v <= 4; ++v) out.push_back(vm_folder_path(root, static_cast<VmFolder>(v)));
    if (root.onedrive) out.push_back(vm_join(profile, "OneDrive"));
    for (int v = 5; v <= 13; ++v) out.push_back(vm_folder_path(root, static_cast<VmFolder>(v)));
    return out;
}

std::vector<std::pair<std::string, std::string>> vm_environment(const VmRoot& root) {
    std::string profile = profile_of(root);
    std::string temp = vm_folder_path(root, VmFolder::temp);
    std::string program_data = vm_folder_path(root, VmFolder::program_data);
    std::vector<std::pair<std::string, std::string>> env{
        {"USERPROFILE", profile},
        {"APPDATA", vm_folder_path(root, VmFolder::roaming_app_data)},
        {"LOCALAPPDATA", vm_folder_path(root, VmFolder::local_app_data)},
        {"TEMP", temp},
        {"TMP", temp},
        {"ProgramData", program_data},
        {"ALLUSERSPROFILE", program_data},
        {"PUBLIC", vm_folder_path(root, VmFolder::public_folder)},
    };
    if (profile.size() >= 2 && profile[1] == ':') {
        env.emplace_back("HOMEDRIVE", profile.substr(0, 2));
        env.emplace_back("HOMEPATH", profile.substr(2));
    }
    if (root.onedrive) env.emplace_back("OneDrive", vm_join(profile, "OneDrive"));
    return env;
}

std::vector<std::string> vm_runner_arguments(const VmRoot& root) {
    std::vector<std::string> args{"--vm-root=" + root.path};
    if (root.onedrive) args.emplace_back("--vm-onedrive");
    return args;
}

std::string fold_path_for_compare(std::string_view path) {
    std::string out(path);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        else if (c == '/') c = '\\';
    }
    return out;
}

WriteLocation classify_write_location(std::string_view relative_path, bool onedrive) {
    std::string p = fold_path_for_compare(relative_path);
    std::string u = std::string("users\\") + kVmUserName;
    if (at_or_below(p, u + "\\appdata\\local\\temp")) return WriteLocation::temp;
    if (at_or_below(p, u + "\\appdata")) return WriteLocation::app_data;
    std::string documents = onedrive ? u + "\\onedrive\\ドキュメント" : u + "\\documents";
    if (at_or_below(p, documents)) return WriteLocation::documents;
    if (at_or_below(p, "programdata")) return WriteLocation::program_data;
    if (at_or_below(p, "users\\public\\documents")) return WriteLocation::documents;
    return WriteLocation::unusual;
}

std::string write_location_name(WriteLocation location) {
    switch (location) {
    case WriteLocation::app_data: return "app_data";
    case WriteLocation::temp: return "temp";
    case WriteLocation::documents: return "documents";
    case WriteLocation::program_data: return "program_data";
    default: return "unusual";
    }
}

bool is_vm_profile_folder(std::string_view relative_path, bool onedrive) {
    std::string input = fold_path_for_compare(relative_path);
    if (input.empty()) return true;
    for (const auto& entry : vm_profile_folders(VmRoot{"", onedrive})) {
        std::string f = fold_path_for_compare(entry);
        std::size_t start = f.find_first_not_of('\\');
        f = start == std::string::npos ? std::string() : f.substr(start);
        if (f == input) return true;
    }
    return false;
}

}  // namespace quarnel::core::protocol
