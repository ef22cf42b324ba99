#include "core/setup/setup_state.h"

#include "core/json/json.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/setup/product.h"
#include "core/setup/setup_paths.h"
#include "core/setup/setup_texts.h"

namespace quarnel::core::setup {
namespace {

void member(std::string& out, std::string_view key, std::string_view text, bool first = false) {
    out += first ? "" : ", ";
    json::append_string_literal(out, key);
    out += ": ";
    json::append_string_literal(out, text);
}

void member(std::string& out, std::string_view key, bool value) {
    out += ", ";
    json::append_string_literal(out, key);
    out += value ? ": true" : ": false";
}

}  // namespace

SetupState read_setup_state(const platform::SetupLocations& locations, std::string_view running_dir) {
    SetupState s;
    s.install_dir = locations.install_dir;
    s.test_locations = locations.test_locations;
    s.running_dir = std::string(running_dir);
    s.running_from_install = same_path(locations.install_dir, running_dir);
    s.installed = platform::path_kind(join_path(locations.install_dir, "quarnel-cli.exe")) == platform::PathKind::file;
    platform::UserPath path;
    std::string error;
    s.path_readable = platform::read_user_path(locations, path, error);
    s.path_has_entry = s.path_readable && path.present &&
                       path_list_contains(path.value, locations.install_dir, environment_lookup());
    if (auto target = platform::read_shortcut_target(join_path(locations.start_menu_programs, kShortcutName)))
        s.shortcut = same_path(locations.install_dir, parent_folder_text(*target));
    if (auto entry = platform::read_uninstall_entry(locations)) {
        s.registered = true;
        if (auto it = entry->find("DisplayVersion"); it != entry->end()) s.installed_version = it->second;
    }
    return s;
}

std::string setup_status_json(const SetupState& s) {
    std::string out = "{";
    member(out, "install_dir", s.install_dir, true);
    member(out, "installed", s.installed);
    member(out, "installed_version", s.installed_version);
    member(out, "path_readable", s.path_readable);
    member(out, "path_has_entry", s.path_has_entry);
    member(out, "shortcut", s.shortcut);
    member(out, "registered", s.registered);
    member(out, "running_dir", s.running_dir);
    member(out, "running_from_install", s.running_from_install);
    member(out, "test_locations", s.test_locations);
    return out + "}";
}

std::string setup_status_text(const SetupState& s) {
    std::string t = "Plugin Quarnel のセットアップの状態";
    if (s.test_locations) t += "（テスト用の場所）";
    t += "\n  インストール先: " + s.install_dir + "（" + (s.installed ? "インストール済み" : "インストールされていない");
    if (!s.installed_version.empty()) t += "。版 " + s.installed_version;
    t += "）\n  ユーザーの PATH: ";
    t += !s.path_readable ? "読めない" : s.path_has_entry ? "入っている" : "入っていない";
    t += std::string("\n  スタートメニュー: ") + (s.shortcut ? "ある" : "ない");
    t += std::string("\n  「設定 → アプリ」: ") + (s.registered ? "登録してある" : "登録していない");
    t += "\n  いま動かしている場所: " + s.running_dir;
    if (s.running_from_install) t += "（インストール先）";
    return t + "\n";
}

std::vector<platform::UninstallValue> uninstall_entry_values(std::string_view install_dir, std::string_view version) {
    const std::string folder(install_dir);
    auto text = [](std::string name, std::string value) {
        return platform::UninstallValue{std::move(name), std::move(value), 0, false};
    };
    auto number = [](std::string name, std::uint32_t value) {
        return platform::UninstallValue{std::move(name), "", value, true};
    };
    return {
        text("DisplayName", std::string(product_name())),
        text("DisplayVersion", std::string(version)),
        text("Publisher", std::string(product_publisher())),
        text("DisplayIcon", folder + "\\quarnel.exe,0"),
        text("InstallLocation", folder),
        text("UninstallString", "\"" + folder + "\\quarnel-cli.exe\" setup --remove"),
        number("NoModify", 1),
        number("NoRepair", 1),
    };
}

}  // namespace quarnel::core::setup
