#include "app/run_app.h"

#include <windows.h>

#include "app/app.h"
#include "app/imgui_host.h"
#include "app/message_loop.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/words/exit_codes.h"
#include "core/words/run_folder.h"

namespace quarnel::app {
namespace {

constexpr std::string_view kUnknownOption = "知らない指定です: ";
constexpr std::string_view kUsage = "使い方: quarnel.exe [<プラグイン>] [--data-dir <フォルダー>] [--software-render]";
constexpr std::string_view kNoDataFolder =
    "データの場所（%LOCALAPPDATA%\\PluginQuarnel）を決められません。--data-dir で指定してください。";
constexpr std::string_view kCannotCreateData = "データの場所を作れません: ";
constexpr std::string_view kNoScreen = "画面を出せません: ";
constexpr std::string_view kUseCli = "コマンドライン版（quarnel-cli.exe）で、全部のテストを動かせます。";
constexpr std::string_view kNoMessageWindow = "画面の部品（メッセージの窓）を作れない";

int fail(std::string_view text) {
    show_error_box(platform::to_wide(text));
    return core::kExitInputOrToolError;
}

}  // namespace

void show_error_box(const std::wstring& text) {
    MessageBoxW(nullptr, text.c_str(), L"Plugin Quarnel", MB_ICONERROR);
}

int run_app(const std::vector<std::string>& arguments) {
    std::string data_folder;
    std::string plugin;
    bool software_render = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--data-dir" && i + 1 < arguments.size()) {
            data_folder = arguments[++i];
        } else if (a == "--software-render") {
            software_render = true;
        } else if ((a.size() >= 2 && a.starts_with("--")) || !plugin.empty()) {
            return fail(std::string(kUnknownOption) + a + "\n\n" + std::string(kUsage));
        } else {
            plugin = a;
        }
    }
    // Fails under some systems (Wine among them); the window then works at 96 DPI.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    if (data_folder.empty()) data_folder = core::resolve_data_dir();
    if (data_folder.empty()) return fail(kNoDataFolder);
    data_folder = platform::absolute_path(data_folder);
    std::string error;
    if (!platform::create_directories(data_folder, error))
        return fail(std::string(kCannotCreateData) + error + core::portable_data_hint(data_folder));
    if (!start_message_loop()) return fail(std::string(kNoScreen) + std::string(kNoMessageWindow));

    ImGuiHost::Options options;
    options.software_render = software_render;
    options.window_size_file = core::join_path(data_folder, "window.json");
    auto host = std::make_unique<ImGuiHost>(std::move(options));
    ImGuiHost* frame_loop = host.get();
    if (!plugin.empty()) plugin = platform::absolute_path(plugin);
    int exit_code = core::kExitOk;
    {
        App app(AppPaths{data_folder, plugin}, std::move(host));
        if (app.start(error)) {
            frame_loop->run();
        } else {
            show_error_box(platform::to_wide(std::string(kNoScreen) + error + "\n\n" + std::string(kUseCli)));
            exit_code = core::kExitInputOrToolError;
        }
    }
    return exit_code;
}

}  // namespace quarnel::app
