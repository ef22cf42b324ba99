#include "cli/scan_command.h"

namespace quarnel::cli {

int scan_subcommand(const std::vector<std::string>& args, Console& console) {
    (void)args;
    console.write_stderr("quarnel-cli: サブコマンド「scan」は、このビルドにはまだ入っていません。\n");
    return 3;
}

}  // namespace quarnel::cli
