// Double-click mode: quarnel-cli opened from the file manager explains that
// it is meant for a terminal and waits for Enter so that the window stays.
#include "cli/dispatch.h"
#include "core/setup/product.h"

namespace quarnel::cli {

int double_click_mode(Console& console) {
    std::string t = "Plugin Quarnel ";
    t += core::setup::product_version();
    t += "（コマンドライン版）\nコマンドライン版は、ターミナル（PowerShell など）から使います。\n\n";
    // The per-user installation is not part of this build, so its locations
    // cannot be settled here.
    t += "セットアップの場所を決められません: このビルドには、インストールの機能が入っていません\n";
    console.write_stdout(t);
    wait_for_enter(console);
    return 0;
}

}  // namespace quarnel::cli
