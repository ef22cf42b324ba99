#pragma once
// The export subcommand of quarnel-cli.
#include <string>

#include "cli/console.h"
#include "cli/dispatch.h"
#include "core/export_command/export_format.h"

namespace quarnel::cli {

struct ExportArguments {
    std::string reference;
    bool has_reference = false;
    core::ExportFormat format = core::ExportFormat::json;
    bool has_format = false;
    bool sheet_fill = false;  // --format xlsx: fill the user's copy of a test sheet
    std::string output;
    std::string sheet;
    bool overwrite = false;
    bool dry_run = false;
    bool sheet_options = false;
    std::string data_folder;
};

// Reads and checks every argument; false with the usage message in `error`.
bool parse_export_arguments(const Arguments& args, ExportArguments& parsed, std::string& error);
int export_run(const Arguments& args, Console& console);

}  // namespace quarnel::cli
