#include "core/store/protected_files.h"

#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/words/run_folder.h"

namespace quarnel::core {
namespace {

std::string folded_absolute(std::string_view path) {
    std::string text = strip_long_path_prefix(platform::absolute_path(path));
    for (char& c : text) {
        if (c == '/') c = '\\';
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    while (text.size() > 3 && text.back() == '\\') text.pop_back();
    return text;
}

bool is_database_name(std::string_view name) {
    return name == "quarnel.db" || name == "quarnel.db-journal" || name == "quarnel.db-wal" ||
           name.starts_with("quarnel.db.bak-v");
}

std::string_view parent_of(std::string_view path) {
    const std::size_t slash = path.find_last_of('\\');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

}  // namespace

bool is_protected_store_file(const std::string& path, const std::string& data_folder) {
    const std::string data = absolute_data_dir(data_folder);
    if (data.empty()) return false;
    const std::string target = folded_absolute(path);
    const std::string folded_data = folded_absolute(data);
    if (target.empty() || folded_data.empty()) return false;
    const std::string_view name = file_name_of(target);
    const std::string_view parent = parent_of(target);
    if (parent == folded_data && is_database_name(name)) return true;
    if ((name == "run.json" || name == "scan.json") && parent_of(parent) == folded_data + "\\runs") return true;

    // A second name of one of those files (a hard link, another spelling).
    const std::string identity = platform::file_identity(path);
    if (identity.empty()) return false;
    const std::string data_plain = strip_long_path_prefix(data);
    if (const auto entries = platform::list_directory(data_plain)) {
        for (const platform::DirectoryEntry& e : *entries)
            if (is_database_name(to_lower_ascii(e.name)) &&
                platform::file_identity(join_path(data_plain, e.name)) == identity)
                return true;
    }
    const std::string runs = join_path(data_plain, "runs");
    if (const auto folders = platform::list_directory(runs)) {
        for (const platform::DirectoryEntry& f : *folders) {
            if (f.kind != platform::PathKind::directory) continue;
            const std::string folder = join_path(runs, f.name);
            for (const char* file : {"run.json", "scan.json"})
                if (platform::file_identity(join_path(folder, file)) == identity) return true;
        }
    }
    return false;
}

}  // namespace quarnel::core
