// The per-user installation from the GUI, starting the uninstaller in the
// installed quarnel-cli, opening the installed quarnel, and the licence list.
// Every job here runs on the worker thread.
#include <windows.h>

#include "app/app.h"
#include "app/embedded_documents.h"
#include "app/jobs.h"
#include "app/message_loop.h"
#include "core/platform/environment.h"
#include "core/platform/files.h"
#include "core/platform/setup_windows.h"
#include "core/platform/text.h"
#include "core/setup/install.h"
#include "core/setup/product.h"
#include "core/setup/setup_state.h"
#include "core/gui_messages/settings_payloads.h"

namespace quarnel::app {
namespace {

constexpr std::string_view kNoLocations = "セットアップの場所を決められません: ";
constexpr std::string_view kNotInstalled = "インストールされていません（";
constexpr std::string_view kCannotStartRemoval = "アンインストールを始められません: ";
constexpr std::string_view kCannotOpenInstalled = "写した先の quarnel.exe を開けません";
constexpr std::string_view kClosingText =
    "この画面を閉じてから、アンインストールします。開いた窓（コンソール）で、確かめて答えてください。";
constexpr std::string_view kStayingText =
    "開いた窓（コンソール）で、確かめて答えてください。終わったら、「状態を確かめる」を押してください。";

json::Json status_value(const core::setup::SetupState& state) {
    return json::parse(core::setup::setup_status_json(state)).value_or(json::Json::object());
}

// What each installation step is called on the screen.
std::string step_name(std::string_view label) {
    if (label == "copy") return "写す";
    if (label == "path") return "PATH に足す";
    if (label == "shortcut") return "スタートメニューに置く";
    if (label == "register") return "「設定 → アプリ」に登録する";
    return std::string(label);
}

std::string status_symbol(core::setup::SetupStatus status) {
    switch (status) {
    case core::setup::SetupStatus::done: return "  ✓ ";
    case core::setup::SetupStatus::nothing_to_do: return "  ・ ";
    case core::setup::SetupStatus::skipped: return "  － ";
    default: return "  ✕ ";
    }
}

}  // namespace

std::string setup_result_text(const core::setup::SetupResult& result, bool installed) {
    std::vector<std::string> failed;
    for (const auto& s : result.steps)
        if (s.status == core::setup::SetupStatus::failed) failed.push_back(step_name(s.label));
    std::string names;
    for (std::size_t i = 0; i < failed.size(); ++i) names += (i ? "、" : "") + failed[i];
    std::string text;
    if (failed.empty()) text = "インストールしました";
    else if (!installed) text = "インストールできませんでした（できなかった手順: " + names + "）";
    else text = "インストールしましたが、できなかった手順があります（" + names + "）";
    text += "\n";
    for (const auto& s : result.steps) text += status_symbol(s.status) + step_name(s.label) + ": " + s.detail + "\n";
    for (const auto& note : result.notes) text += "  ※ " + note + "\n";
    return text;
}

void App::send_setup_status() {
    std::string error;
    const auto locations = platform::setup_locations(error);
    json::Json p = json::Json::object();
    if (!locations) {
        p["error"] = error;
        p["ask"] = false;
        emit("setup", json::write_compact(p));
        return;
    }
    const std::string folder = platform::executable_folder();
    const core::setup::SetupState state = core::setup::read_setup_state(*locations, folder);
    // Installing copies the distribution the program lies in; from a folder
    // that is not one (a build folder, a lone copied exe) the copy cannot
    // work, so the program does not offer it unasked.
    const bool complete = core::setup::missing_shipped_files(folder).empty();
    p = status_value(state);
    p["ask"] = !settings_snapshot().setup_asked && !state.running_from_install &&
               !(state.installed && state.path_has_entry) && complete;
    p["error"] = nullptr;
    p["distribution_complete"] = complete;
    emit("setup", json::write_compact(p));
}

void App::setup_install(bool copy, bool path, bool shortcut, bool register_entry) {
    std::string error;
    const auto locations = platform::setup_locations(error);
    if (!locations) {
        notice(std::string(kNoLocations) + error);
        return;
    }
    emit("busy", message_payload("インストールしています（" + locations->install_dir + " に写しています）"));
    const core::setup::SetupResult result = core::setup::install(
        *locations, platform::executable_folder(), core::setup::InstallChoices{copy, path, shortcut, register_entry},
        core::product_version());
    core::UiSettings settings = settings_snapshot();
    settings.setup_asked = true;
    save_settings(settings);
    const core::setup::SetupState state = core::setup::read_setup_state(*locations, platform::executable_folder());
    std::string text = setup_result_text(result, state.installed);
    if (result.succeeded()) text += "\n" + core::setup::after_install_hint(locations->install_dir);
    json::Json p = json::Json::object();
    p["kind"] = "install";
    p["ok"] = result.succeeded();
    p["text"] = text;
    p["status"] = status_value(state);
    emit("setup_done", json::write_compact(p));
    send_setup_status();
}

void App::remove_setup() {
    std::string error;
    const auto locations = platform::setup_locations(error);
    if (!locations) {
        notice(std::string(kNoLocations) + error);
        return;
    }
    const core::setup::SetupState state = core::setup::read_setup_state(*locations, platform::executable_folder());
    if (!state.installed) {
        notice(std::string(kNotInstalled) + locations->install_dir + "）");
        return;
    }
    std::vector<std::string> arguments = {"setup", "--remove"};
    if (state.running_from_install) {
        arguments.push_back("--wait-pid");
        arguments.push_back(std::to_string(GetCurrentProcessId()));
    }
    const std::string program = core::join_path(locations->install_dir, "quarnel-cli.exe");
    if (!platform::start_process_new_console(program, arguments, error)) {
        notice(std::string(kCannotStartRemoval) + error);
        return;
    }
    json::Json p = json::Json::object();
    p["kind"] = "remove_started";
    p["ok"] = true;
    p["closing"] = state.running_from_install;
    p["text"] = std::string(state.running_from_install ? kClosingText : kStayingText);
    emit("setup_done", json::write_compact(p));
    if (state.running_from_install) post_alive([this] { close(); });
}

void App::open_installed() {
    std::string error;
    std::string program;
    if (const auto locations = platform::setup_locations(error))
        program = core::join_path(locations->install_dir, "quarnel.exe");
    if (!program.empty() && platform::path_kind(program) == platform::PathKind::file) {
        if (platform::start_process_detached(program, error)) {
            post_alive([this] { close(); });
            return;
        }
    }
    notice(error.empty() ? std::string(kCannotOpenInstalled) : std::string(kCannotOpenInstalled) + ": " + error);
}

void setup_later_job(App& app) {
    core::UiSettings settings = app.settings_snapshot();
    settings.setup_asked = true;
    app.save_settings(settings);
    app.send_setup_status();
}

void licenses_job(App& app) {
    const auto lookup = [](std::string_view file) -> std::optional<std::string> {
        if (auto text = embedded_license_text(file)) return std::string(*text);
        return std::nullopt;
    };
    app.emit("licenses",
             core::gui_messages::licenses_json(embedded_inventory_text(), core::product_version(), build_date(),
                                               core::vst3_sdk_version(), lookup));
}

}  // namespace quarnel::app
