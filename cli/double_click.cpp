// Double-click mode: quarnel-cli opened from the file manager explains that
// it is meant for a terminal, shows the installation's state or offers to
// install, and waits for Enter so that the window stays.
#include "cli/dispatch.h"
#include "cli/exit_codes.h"
#include "core/platform/environment.h"
#include "core/platform/setup_windows.h"
#include "core/setup/install.h"
#include "core/setup/product.h"
#include "core/setup/setup_paths.h"
#include "core/setup/setup_state.h"

namespace quarnel::cli {

int double_click_mode(Console& console) {
    namespace setup = core::setup;
    std::string error;
    const auto locations = platform::setup_locations(error);
    const std::string program_dir = platform::executable_folder();
    std::string t = "Plugin Quarnel ";
    t += core::product_version();
    t += "（コマンドライン版）\nコマンドライン版は、ターミナル（PowerShell など）から使います。\n\n";
    console.write_stdout(t);
    if (!locations) {
        console.write_stdout("セットアップの場所を決められません: " + error + "\n");
    } else if (setup::same_path(program_dir, locations->install_dir)) {
        console.write_stdout("もうインストールされています（" + locations->install_dir + "）。状態:\n" +
                             setup::setup_status_text(setup::read_setup_state(*locations, program_dir)) +
                             "\n使い方は、ターミナルで quarnel-cli --help と打つと出ます。\n");
    } else {
        // The folder is named as people know it, whatever the locations say.
        const auto yes = ask_yes_no(console,
                                    "Plugin Quarnel をインストールしますか？（%LOCALAPPDATA%\\Programs\\PluginQuarnel "
                                    "に写して、PATH を通し、コマンドラインから使えるようにします）",
                                    true);
        if (yes && *yes) {
            const setup::SetupResult r =
                setup::install(*locations, program_dir, setup::InstallChoices{}, core::product_version());
            std::string out = "\n" + setup::print_setup_result(r, true);
            if (r.succeeded()) out += "\n" + setup::after_install_hint(locations->install_dir);
            console.write_stdout(out);
        } else {
            console.write_stdout(
                "\nインストールしませんでした。あとでインストールするときは、このフォルダーで .\\quarnel-cli.exe "
                "setup と打ってください。\n使い方は .\\quarnel-cli.exe --help で出ます。\n");
        }
    }
    wait_for_enter(console);
    return kExitOk;
}

}  // namespace quarnel::cli
