#include "core/setup/install.h"

#include "core/platform/environment.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/setup/product.h"
#include "core/setup/setup_paths.h"
#include "core/setup/setup_state.h"
#include "core/setup/setup_texts.h"
#include "core/setup/third_party.h"

namespace quarnel::core::setup {
namespace {

using platform::PathKind;

constexpr std::string_view kShortcutDescription = "Plugin Quarnel（VST3 プラグインを、DAW に入れる前に確かめる）";
// The distribution's documents; portable.txt makes an unpacked distribution
// portable and is never installed.
constexpr std::string_view kDocumentFiles[] = {"LICENSE.txt", "README.txt", "THIRD_PARTY_NOTICES.txt",
                                               "portable.txt", "MANUAL.pdf"};

bool is_file(const std::string& path) { return platform::path_kind(path) == PathKind::file; }

SetupStep step(std::string label, SetupStatus status, std::string detail) {
    return {std::move(label), status, std::move(detail)};
}

SetupStep path_step(const platform::SetupLocations& l) {
    platform::UserPath path;
    std::string error;
    if (!platform::read_user_path(l, path, error))
        return step("path", SetupStatus::failed, std::string(kPathUnreadable) + error);
    const bool variable_form = !path.present || path.expandable;
    const std::string entry = path_entry_text(l.install_dir, l.local_app_data, variable_form);
    const PathChange change = add_path_entry(path.value, entry, environment_lookup());
    if (!change.changed)
        return step("path", SetupStatus::nothing_to_do, "ユーザーの PATH に、もう入っている（変えない）");
    const platform::UserPath written{path.present, variable_form, change.value};
    if (!platform::write_user_path(l, written, error))
        return step("path", SetupStatus::failed, std::string(kPathUnwritable) + error);
    if (l.announce_environment_change) platform::broadcast_environment_change();
    return step("path", SetupStatus::done, "ユーザーの PATH に足した（" + entry + "）");
}

SetupStep shortcut_step(const platform::SetupLocations& l) {
    const std::string link = join_path(l.start_menu_programs, kShortcutName);
    std::string error;
    if (!platform::create_directories(l.start_menu_programs, error) ||
        !platform::create_shortcut(link, join_path(l.install_dir, "quarnel.exe"), l.install_dir,
                                   kShortcutDescription, error))
        return step("shortcut", SetupStatus::failed, "スタートメニューに置けない: " + error);
    return step("shortcut", SetupStatus::done, "スタートメニューに「" + std::string(product_name()) + "」を置いた");
}

SetupStep register_step(const platform::SetupLocations& l, std::string_view version) {
    std::string error;
    if (!platform::write_uninstall_entry(l, uninstall_entry_values(l.install_dir, version), error))
        return step("register", SetupStatus::failed, error);
    return step("register", SetupStatus::done,
                "「設定 → アプリ」に登録した（アンインストールは、そこから、または quarnel-cli setup --remove）");
}

}  // namespace

void SetupResult::add_step(std::string label, SetupStatus status, std::string detail) {
    steps.push_back({std::move(label), status, std::move(detail)});
}

bool SetupResult::succeeded() const {
    for (const auto& s : steps)
        if (s.status == SetupStatus::failed) return false;
    return true;
}

const SetupStep* SetupResult::step(std::string_view label) const {
    for (const auto& s : steps)
        if (s.label == label) return &s;
    return nullptr;
}

ShippedFiles::ShippedFiles() {
    files = {"quarnel.exe", "quarnel-cli.exe", "quarnel-runner-x64.exe"};
    for (std::string_view name : kDocumentFiles)
        if (name != "portable.txt") files.emplace_back(name);
    license_files = distributed_license_files(read_third_party_inventory(third_party_inventory_json()));
}

ShippedFiles::ShippedFiles(std::vector<std::string> f, std::vector<std::string> l)
    : files(std::move(f)), license_files(std::move(l)) {}

std::vector<std::string> ShippedFiles::relative_names() const {
    std::vector<std::string> names = files;
    for (const auto& l : license_files) names.push_back("licenses\\" + l);
    return names;
}

void remove_staging_folder(std::string_view folder) {
    platform::RemovalCounts counts;
    std::string error;
    (void)platform::remove_directory_tree(folder, counts, error);
}

std::vector<std::string> missing_shipped_files(std::string_view program_dir) {
    const std::string P(program_dir);
    const ShippedFiles shipped;
    std::vector<std::string> missing;
    for (const auto& f : shipped.files)
        if (!is_file(join_path(P, f))) missing.push_back(f);
    for (const auto& l : shipped.license_files)
        if (!is_file(join_path(join_path(P, "licenses"), l))) missing.push_back("licenses\\" + l);
    return missing;
}

SetupStep copy_install_files(std::string_view install_dir, std::string_view program_dir) {
    const std::string I(install_dir);
    const std::string P(program_dir);
    const std::vector<std::string> missing = missing_shipped_files(P);
    if (!missing.empty())
        return step("copy", SetupStatus::failed,
                    "配る中身がそろっていない（" + P + " に、" + join_names_limited(missing, 8) +
                        " がない）。zip を展開したフォルダーの quarnel-cli.exe から動かしてください");

    const auto running = platform::find_processes_by_image(I, {});
    if (!running.empty())
        return step("copy", SetupStatus::failed,
                    "インストール先の Quarnel が動いている（" + format_process_list(running) +
                        "）。閉じてから、もう一度動かしてください");

    const std::string random = platform::random_hex(4);
    const std::string staging = join_path(parent_folder_text(I), "PluginQuarnel.setup-" + random);
    std::string error = random.empty() ? "乱数を作れない" : "";
    if (random.empty() || !platform::create_directories(join_path(staging, "licenses"), error))
        return step("copy", SetupStatus::failed, "写すための一時フォルダーを作れない（" + staging + "）: " + error);

    const std::vector<std::string> names = ShippedFiles().relative_names();
    for (const auto& name : names) {
        if (!platform::copy_file(join_path(P, name), join_path(staging, name), error)) {
            remove_staging_folder(staging);
            return step("copy", SetupStatus::failed, name + " を写せない: " + error);
        }
    }
    if (!platform::create_directories(join_path(I, "licenses"), error)) {
        remove_staging_folder(staging);
        return step("copy", SetupStatus::failed, "インストール先を作れない（" + I + "）: " + error);
    }
    const bool overwriting = is_file(join_path(I, "quarnel-cli.exe"));
    for (const auto& name : names) {
        if (!platform::replace_file(join_path(staging, name), join_path(I, name), error)) {
            remove_staging_folder(staging);
            return step("copy", SetupStatus::failed,
                        name + " を入れ替えられない: " + error +
                            "（インストール先の Quarnel を閉じてから、もう一度動かしてください）");
        }
    }
    remove_staging_folder(staging);
    return step("copy", SetupStatus::done,
                std::string(overwriting ? "上書きした" : "写した") + "（" + std::to_string(names.size()) +
                    " 個のファイル。" + I + "）");
}

SetupResult install(const platform::SetupLocations& l, std::string_view program_dir, const InstallChoices& c,
                    std::string_view version) {
    SetupResult r;
    const std::string P(program_dir);
    if (same_path(P, l.install_dir)) {
        r.add_step("copy", SetupStatus::nothing_to_do,
                   "インストール先から動かしているので、写さない（PATH・ショートカット・登録だけを確かめて直す）");
    } else if (c.copy) {
        r.steps.push_back(copy_install_files(l.install_dir, P));
        const std::string data = join_path(P, "data");
        if (platform::path_kind(data) == PathKind::directory)
            r.notes.push_back("ポータブル版の履歴（" + data +
                              "）は、写していない（勝手に動かさない）。インストールした Quarnel の履歴は、"
                              "%LOCALAPPDATA%\\PluginQuarnel に新しく作る");
    } else {
        r.add_step("copy", SetupStatus::skipped, "写さない（選ばなかった）");
    }
    // Decided after the copy: a good copy enables the rest, and a failed copy
    // over an earlier installation still lets the rest repair it.
    const bool present = is_file(join_path(l.install_dir, "quarnel-cli.exe"));
    const std::string absent = "インストール先（" + l.install_dir + "）に quarnel-cli.exe がないので、しない";

    if (!c.path) r.add_step("path", SetupStatus::skipped, "PATH に足さない（選ばなかった）");
    else if (!present) r.add_step("path", SetupStatus::skipped, absent);
    else r.steps.push_back(path_step(l));

    if (!c.shortcut) r.add_step("shortcut", SetupStatus::skipped, "スタートメニューに置かない（選ばなかった）");
    else if (!present) r.add_step("shortcut", SetupStatus::skipped, absent);
    else r.steps.push_back(shortcut_step(l));

    if (!c.register_entry) r.add_step("register", SetupStatus::skipped, "「設定 → アプリ」に登録しない（選ばなかった）");
    else if (!present) r.add_step("register", SetupStatus::skipped, absent);
    else r.steps.push_back(register_step(l, version));
    return r;
}

std::string print_setup_result(const SetupResult& r, bool installation) {
    std::string t = installation ? "インストールしました" : "アンインストールしました";
    if (!r.succeeded()) t += "（できなかったことがあります）";
    t += "\n";
    for (const auto& s : r.steps) {
        switch (s.status) {
            case SetupStatus::done: t += "  ✓ "; break;
            case SetupStatus::nothing_to_do: t += "  ・ "; break;
            case SetupStatus::skipped: t += "  － "; break;
            default: t += "  ✕ "; break;
        }
        t += s.detail + "\n";
    }
    for (const auto& n : r.notes) t += "  ※ " + n + "\n";
    return t;
}

std::string after_install_hint(std::string_view install_dir) {
    return "新しく開いたターミナルから quarnel-cli を使えます（開いたままのターミナル・VS Code は、開き直してください）。\n"
           "画面は、スタートメニューの「" +
           std::string(product_name()) + "」から開けます（" + join_path(install_dir, "quarnel.exe") + "）。\n";
}

}  // namespace quarnel::core::setup
