#include "core/words/run_folder.h"

#include "core/platform/environment.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/words/owner_record.h"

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

RunFolderLock::RunFolderLock(std::string path, std::unique_ptr<platform::HeldFile> held)
    : path_(std::move(path)), held_(std::move(held)) {}

RunFolderLock::~RunFolderLock() {
    // Should the deletion fail, the file left names nobody.
    if (held_) held_->write_content(std::string_view());
    held_.reset();
    std::string ignored;
    platform::delete_file(path_, ignored);
}

std::string run_folder_lock_path(std::string_view run_folder) { return std::string(run_folder) + ".lock"; }

bool run_folder_lock_is_free(std::string_view run_folder) {
    const std::string lock = run_folder_lock_path(run_folder);
    std::string error;
    // The holder's record names it while it runs, also where its share modes
    // are not seen.
    if (lock_owner_alive(lock)) return false;
    // A live holder opened it without delete sharing: this fails.
    if (!platform::delete_file(lock, error)) return false;
    return platform::path_kind(lock) == platform::PathKind::missing;
}

bool create_run_folder(std::string_view data_folder, std::string& path, std::string& error) {
    std::shared_ptr<RunFolderLock> lock;
    return create_run_folder(data_folder, path, lock, error);
}

bool create_run_folder(std::string_view data_folder, std::string& path, std::shared_ptr<RunFolderLock>& lock,
                       std::string& error) {
    lock.reset();
    const std::string folder = data_folder.empty() ? resolve_data_dir() : std::string(data_folder);
    if (folder.empty()) {
        error = "作業フォルダーの場所が決められない（LOCALAPPDATA が分からない）";
        return false;
    }
    const std::string runs = join_path(platform::absolute_path(folder), "runs");
    path.clear();
    std::string create_error;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string random = platform::random_hex(3);
        if (random.empty()) {
            error = "乱数を作れない";
            return false;
        }
        // The parents once; the run folder itself is then taken exclusively.
        if (attempt == 0 && !platform::create_directories(runs, create_error)) {
            error = create_error + portable_data_hint(folder);
            return false;
        }
        const std::string candidate = join_path(runs, make_run_id(platform::local_time_now(), random));
        const std::string lock_path = run_folder_lock_path(candidate);
        if (platform::path_kind(candidate) != platform::PathKind::missing ||
            platform::path_kind(lock_path) != platform::PathKind::missing)
            continue;
        // The lock before the folder: no moment in which the folder is there
        // and looks left behind.
        auto held = hold_owned_lock(lock_path, create_error);
        if (!held) {
            // Another program took the name in the same moment.
            if (platform::path_kind(lock_path) != platform::PathKind::missing) continue;
            error = create_error + portable_data_hint(folder);
            return false;
        }
        auto taken = std::make_shared<RunFolderLock>(lock_path, std::move(held));
        bool existed = false;
        if (platform::create_directory_exclusive(candidate, existed, create_error)) {
            path = candidate;
            lock = std::move(taken);
            return true;
        }
        if (existed) continue;
        error = create_error + portable_data_hint(folder);
        return false;
    }
    error = "作業フォルダーの名前が決められない";
    return false;
}

std::string run_folder_of(std::string_view data_folder, std::string_view run_id) {
    if (!is_run_id(run_id)) return {};
    const std::string data = absolute_data_dir(data_folder);
    if (data.empty()) return {};
    return join_path(join_path(data, "runs"), run_id);
}

bool make_folder_in_run_folder(std::string_view run_folder, std::string_view folder, std::string& error) {
    if (run_folder.empty() || platform::path_kind(run_folder) != platform::PathKind::directory) {
        error = "作業フォルダー（" + std::string(run_folder) + "）がない（実行の途中で、移されたか消されたか、ドライブが外された）";
        return false;
    }
    return platform::create_directories(folder, error);
}

bool is_run_id(std::string_view t) {
    if (t.size() != 22 || t[8] != '-' || t[15] != '-') return false;
    for (std::size_t i = 0; i < 22; ++i) {
        if (i == 8 || i == 15) continue;
        const char c = t[i];
        const bool digit = c >= '0' && c <= '9';
        if (i < 15 ? !digit : !(digit || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

bool has_dotdot_component(std::string_view path) {
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('\\', start);
        const std::string_view piece = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (piece == "..") return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

namespace {

std::string normalised_folder(std::string_view path) {
    std::string p = strip_long_path_prefix(path);
    for (char& c : p)
        if (c == '/') c = '\\';
    while (p.size() > 3 && p.back() == '\\') p.pop_back();
    return p;
}

}  // namespace

bool is_run_folder(std::string_view data_folder, std::string_view run_id, std::string_view work_folder) {
    if (!is_run_id(run_id) || data_folder.empty() || work_folder.empty()) return false;
    const std::string data = normalised_folder(data_folder);
    const std::string work = normalised_folder(work_folder);
    if (has_dotdot_component(data) || has_dotdot_component(work)) return false;
    const std::string expected = normalised_folder(join_path(join_path(data, "runs"), run_id));
    return equals_ignoring_case(expected, work);
}

bool is_evidence_image_path(std::string_view path) {
    constexpr std::string_view kPrefix = "evidence/";
    if (path.size() < 14 || path.size() > 512 || !path.starts_with(kPrefix)) return false;
    const std::string_view name = path.substr(kPrefix.size());
    if (name.find_first_of("/\\:") != std::string_view::npos || name.find("..") != std::string_view::npos) return false;
    if (name.front() == '.' || name.front() == ' ') return false;
    for (const char ch : name) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return false;
        if (c == '"' || c == '*' || c == '<' || c == '>' || c == '?' || c == '|') return false;
    }
    return ends_with_ignoring_case(name, ".png");
}

}  // namespace quarnel::core
