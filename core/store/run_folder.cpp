#include "core/store/run_folder.h"

#include "core/platform/environment.h"
#include "core/platform/files.h"
#include "core/platform/text.h"

namespace quarnel::core {

std::string resolve_data_dir() {
    if (auto env = platform::get_environment_variable("QUARNEL_DATA_DIR"); env && !env->empty()) return *env;
    if (std::string portable = portable_data_dir(); !portable.empty()) return portable;
    const std::string local = platform::local_app_data_folder();
    if (!local.empty()) return join_path(local, "PluginQuarnel");
    return {};
}

std::string portable_data_dir() {
    const std::string folder = platform::executable_folder();
    if (folder.empty()) return {};
    if (platform::path_kind(join_path(folder, "portable.txt")) != platform::PathKind::file) return {};
    return join_path(folder, "data");
}

std::string portable_data_hint(std::string_view data_folder) {
    const std::string portable = portable_data_dir();
    if (portable.empty()) return {};
    if (platform::absolute_path(portable) != platform::absolute_path(data_folder)) return {};
    return "（ポータブル版: exe の隣の data に書けない。Program Files などの書けない場所に置いたときは、書ける場所（ドキュメントなど）に展開し直すか、--data-dir でデータの場所を指定してください。portable.txt を消すと、%LOCALAPPDATA%\\PluginQuarnel を使います）";
}

std::string absolute_data_dir(std::string_view data_folder) {
    const std::string folder = data_folder.empty() ? resolve_data_dir() : std::string(data_folder);
    if (folder.empty()) return {};
    return platform::absolute_path(folder);
}

bool create_run_folder(std::string_view data_folder, std::string& path, std::string& error) {
    const std::string folder = data_folder.empty() ? resolve_data_dir() : std::string(data_folder);
    if (folder.empty()) {
        error = "作業フォルダーの場所が決められない（LOCALAPPDATA が分からない）";
        return false;
    }
    const std::string runs = join_path(platform::absolute_path(folder), "runs");
    path.clear();
    std::string candidate;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string random = platform::random_hex(3);
        if (random.empty()) {
            error = "乱数を作れない";
            return false;
        }
        candidate = join_path(runs, make_run_id(platform::local_time_now(), random));
        if (platform::path_kind(candidate) == platform::PathKind::missing) {
            path = candidate;
            break;
        }
    }
    if (path.empty()) {
        error = "作業フォルダーの名前が決められない";
        return false;
    }
    std::string create_error;
    if (!platform::create_directories(path, create_error)) {
        error = create_error + portable_data_hint(folder);
        path.clear();
        return false;
    }
    return true;
}

}  // namespace quarnel::core
