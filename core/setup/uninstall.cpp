#include "core/setup/uninstall.h"

#include <chrono>
#include <thread>

#include "core/platform/text.h"
#include "core/setup/product.h"
#include "core/setup/setup_paths.h"
#include "core/setup/setup_texts.h"

namespace quarnel::core::setup {
namespace {

using platform::DirectoryEntry;
using platform::PathKind;

bool contains_name(const std::vector<std::string>& names, std::string_view name) {
    for (const auto& n : names)
        if (equals_ignoring_case(n, name)) return true;
    return false;
}

SetupStep uninstall_step(std::string label, SetupStatus status, std::string detail) {
    return {std::move(label), status, std::move(detail)};
}

SetupStep uninstall_path_step(const platform::SetupLocations& l) {
    platform::UserPath path;
    std::string error;
    if (!platform::read_user_path(l, path, error))
        return uninstall_step("path", SetupStatus::failed, std::string(kPathUnreadable) + error);
    const PathChange change = remove_path_entry(path.value, l.install_dir, environment_lookup());
    if (!change.changed) return uninstall_step("path", SetupStatus::nothing_to_do, "ユーザーの PATH に入っていない（変えない）");
    if (!platform::write_user_path(l, {path.present, path.expandable, change.value}, error))
        return uninstall_step("path", SetupStatus::failed, std::string(kPathUnwritable) + error);
    if (l.announce_environment_change) platform::broadcast_environment_change();
    return uninstall_step("path", SetupStatus::done, "ユーザーの PATH から外した");
}

SetupStep uninstall_shortcut_step(const platform::SetupLocations& l) {
    const std::string link = join_path(l.start_menu_programs, kShortcutName);
    const auto target = platform::read_shortcut_target(link);
    if (!target) return uninstall_step("shortcut", SetupStatus::nothing_to_do, "スタートメニューに置いていない");
    if (!same_path(parent_folder_text(*target), l.install_dir))
        return uninstall_step("shortcut", SetupStatus::nothing_to_do,
                    "スタートメニューの「" + std::string(product_name()) + "」は、ほかの場所（" + *target +
                        "）を指しているので、残した");
    std::string error;
    if (!platform::delete_file(link, error))
        return uninstall_step("shortcut", SetupStatus::failed, "スタートメニューから消せない: " + error);
    return uninstall_step("shortcut", SetupStatus::done, "スタートメニューから消した");
}

SetupStep uninstall_register_step(const platform::SetupLocations& l) {
    const auto values = platform::read_uninstall_entry(l);
    if (!values) return uninstall_step("register", SetupStatus::nothing_to_do, "「設定 → アプリ」に登録していない");
    if (auto it = values->find("InstallLocation"); it != values->end() && !same_path(it->second, l.install_dir))
        return uninstall_step("register", SetupStatus::nothing_to_do,
                    "「設定 → アプリ」の登録は、ほかの場所（" + it->second + "）のものなので、残した");
    std::string error;
    if (!platform::delete_uninstall_entry(l, error)) return uninstall_step("register", SetupStatus::failed, error);
    return uninstall_step("register", SetupStatus::done, "「設定 → アプリ」の登録を消した");
}

SetupStep files_step(const std::string& I, const UninstallOptions& o, std::vector<std::string>& notes) {
    const auto top = platform::list_directory(I);
    if (!top) return uninstall_step("files", SetupStatus::nothing_to_do, "インストール先（" + I + "）がない");
    std::optional<std::vector<DirectoryEntry>> licenses;
    for (const auto& e : *top)
        if (equals_ignoring_case(e.name, "licenses") && e.kind == PathKind::directory && !e.is_link)
            licenses = platform::list_directory(join_path(I, e.name));
    const ShippedFiles lists = removal_lists(*top, licenses, ShippedFiles());

    const std::string keep_name = o.program_to_keep.empty() ? "" : file_name_text(o.program_to_keep);
    const bool keep_here = !keep_name.empty() && same_path(parent_folder_text(o.program_to_keep), I);
    std::size_t deleted = 0;
    bool kept = false;
    std::vector<std::string> failures;
    for (const auto& name : lists.files) {
        if (keep_here && equals_ignoring_case(name, keep_name)) {
            kept = true;
            continue;
        }
        std::string error;
        if (platform::delete_file(join_path(I, name), error)) {
            ++deleted;
        } else {
            failures.push_back(name + "（" + error + "）");
        }
    }
    std::string ignored;
    (void)platform::remove_empty_folder(join_path(I, "licenses"), ignored);
    if (o.program_to_keep.empty()) (void)platform::remove_empty_folder(I, ignored);
    if (!lists.license_files.empty())
        notes.push_back("インストール先に、Quarnel が置いていないものがあるので、消さずに残した: " +
                        join_names_limited(lists.license_files, 8) + "（" + I + "）");
    if (!failures.empty())
        return uninstall_step("files", SetupStatus::failed, "消せないファイルがある: " + join_names_limited(failures, 8));
    // Only what is gone is claimed: the kept program is deleted later, by
    // the caller, and says so itself.
    if (kept)
        return uninstall_step("files", SetupStatus::done,
                    "インストールしたファイルを消した（" + std::to_string(deleted) + " 個。" + I + "。動いている " +
                        keep_name + " は、このあと消す）");
    if (deleted > 0)
        return uninstall_step("files", SetupStatus::done,
                    "インストールしたファイルを消した（" + std::to_string(deleted) + " 個。" + I + "）");
    if (platform::path_kind(I) == PathKind::missing)
        return uninstall_step("files", SetupStatus::done, "インストール先（" + I + "）の空のフォルダーを消した");
    return uninstall_step("files", SetupStatus::nothing_to_do, "インストールしたファイルは、もうない（" + I + "）");
}

// What Quarnel itself keeps in a data folder; the folder may be any of the
// user's folders (QUARNEL_DATA_DIR), so nothing else in it is touched.
bool is_quarnel_data_entry(const DirectoryEntry& e) {
    const std::string name = to_lower_ascii(e.name);
    if (e.kind == PathKind::directory) return name == "runs" || name == "w";
    if (name == "quarnel.db" || name == "quarnel.db-journal" || name == "quarnel.db-wal" ||
        name == "quarnel.db-shm" || name == "settings.json" || name == "window.json")
        return true;
    // A piece that a creation of the history killed on the way left, with its journal.
    std::string_view piece = name;
    if (piece.ends_with("-journal")) piece.remove_suffix(8);
    if (platform::is_temporary_piece_of(piece, "quarnel.db")) return true;
    constexpr std::string_view backup = "quarnel.db.bak-v";
    if (name.size() <= backup.size() || name.compare(0, backup.size(), backup) != 0) return false;
    return name.find_first_not_of("0123456789", backup.size()) == std::string::npos;
}

bool remove_data_entry(const std::string& path, const DirectoryEntry& e, std::string& error) {
    if (e.is_link) {
        // The link itself goes; what it points to is never entered.
        return e.kind == PathKind::directory ? platform::remove_empty_folder(path, error)
                                             : platform::delete_file(path, error);
    }
    if (e.kind == PathKind::directory) {
        platform::RemovalCounts counts;
        return platform::remove_directory_tree(path, counts, error);
    }
    return platform::delete_file(path, error);
}

SetupStep data_step(const UninstallOptions& o, std::vector<std::string>& notes) {
    const std::string& D = o.data_dir;
    if (!o.remove_data)
        return uninstall_step("data", SetupStatus::skipped,
                    "履歴は残した（" + D + "。消すときは quarnel-cli setup --remove --remove-data）");
    if (D.empty()) return uninstall_step("data", SetupStatus::failed, "履歴の場所が分からないので、消せない");
    const PathKind kind = platform::path_kind(D);
    if (kind == PathKind::missing) return uninstall_step("data", SetupStatus::nothing_to_do, "履歴（" + D + "）は、もうない");
    if (kind != PathKind::directory)
        return uninstall_step("data", SetupStatus::failed, "履歴（" + D + "）を消せない: フォルダーではない");
    const auto entries = platform::list_directory(D);
    if (!entries) return uninstall_step("data", SetupStatus::failed, "履歴（" + D + "）を消せない: フォルダーの中を見られない");
    std::size_t removed = 0;
    std::vector<std::string> failures;
    std::vector<std::string> others;
    for (const auto& e : *entries) {
        if (!is_quarnel_data_entry(e)) {
            others.push_back(e.name + (e.kind == PathKind::directory && !e.is_link ? "\\" : ""));
            continue;
        }
        std::string error;
        if (remove_data_entry(join_path(D, e.name), e, error)) {
            ++removed;
        } else {
            failures.push_back(e.name + "（" + error + "）");
        }
    }
    bool folder_removed = false;
    if (failures.empty() && others.empty()) {
        std::string ignored;
        folder_removed = platform::remove_empty_folder(D, ignored);
    }
    if (!others.empty())
        notes.push_back("データのフォルダーに、Quarnel が置いていないものがあるので、消さずに残した: " +
                        join_names_limited(others, 8) + "（" + D + "）");
    if (!failures.empty())
        return uninstall_step("data", SetupStatus::failed, "履歴（" + D + "）を消せない: " + join_names_limited(failures, 8));
    if (removed == 0 && !folder_removed)
        return uninstall_step("data", SetupStatus::nothing_to_do, "履歴（" + D + "）に、Quarnel のものは、もうない");
    return uninstall_step("data", SetupStatus::done, "履歴（" + D + "）を消した");
}

}  // namespace

ShippedFiles installed_files_to_remove(const std::vector<std::string>& file_names,
                                       const std::vector<std::string>& folder_names,
                                       const std::vector<std::string>& license_file_names,
                                       const ShippedFiles& shipped) {
    ShippedFiles out({}, {});
    for (const auto& f : file_names) (contains_name(shipped.files, f) ? out.files : out.license_files).push_back(f);
    for (const auto& g : folder_names)
        if (!equals_ignoring_case(g, "licenses")) out.license_files.push_back(g + "\\");
    for (const auto& c : license_file_names)
        (contains_name(shipped.license_files, c) ? out.files : out.license_files).push_back("licenses\\" + c);
    return out;
}

ShippedFiles removal_lists(const std::vector<DirectoryEntry>& install_entries,
                           const std::optional<std::vector<DirectoryEntry>>& license_entries,
                           const ShippedFiles& shipped) {
    std::vector<std::string> files, folders, licenses;
    for (const auto& e : install_entries)
        (e.kind == PathKind::directory && !e.is_link ? folders : files).push_back(e.name);
    if (license_entries)
        for (const auto& e : *license_entries) {
            if (e.kind == PathKind::file && !e.is_link) {
                licenses.push_back(e.name);
            } else {
                folders.push_back("licenses\\" + e.name);
            }
        }
    return installed_files_to_remove(files, folders, licenses, shipped);
}

void delete_file_with_retries(std::string_view install_dir, std::string_view program,
                              std::vector<std::string>& notes) {
    const std::string I(install_dir);
    if (!program.empty()) {
        std::string error;
        bool deleted = false;
        for (int attempt = 0; attempt < 50 && !deleted; ++attempt) {
            deleted = platform::delete_file(program, error);
            if (!deleted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!deleted) notes.push_back(std::string(program) + " を消せなかった（" + error + "）。手で消してください");
    }
    std::string ignored;
    (void)platform::remove_empty_folder(join_path(I, "licenses"), ignored);
    const auto listing = platform::list_directory(I);
    if (!listing || listing->empty()) (void)platform::remove_empty_folder(I, ignored);
}

SetupResult uninstall(const platform::SetupLocations& l, const UninstallOptions& o) {
    SetupResult r;
    const auto running = platform::find_processes_by_image(l.install_dir, o.ignored_process_ids);
    if (!running.empty()) {
        r.add_step("files", SetupStatus::failed,
                   "インストール先の Quarnel が動いている（" + format_process_list(running) +
                       "）。閉じてから、もう一度動かしてください（何も消していない）");
        return r;
    }
    r.steps.push_back(uninstall_path_step(l));
    r.steps.push_back(uninstall_shortcut_step(l));
    r.steps.push_back(uninstall_register_step(l));
    r.steps.push_back(files_step(l.install_dir, o, r.notes));
    r.steps.push_back(data_step(o, r.notes));
    return r;
}

}  // namespace quarnel::core::setup
