#pragma once
// The history, show, delete and compare subcommands: thin fronts over the run store's
// core commands. Each takes the whole argument vector and returns the exit code.
#include <string>
#include <vector>

#include "cli/console.h"

namespace quarnel::cli {

struct DataDirArguments {
    std::vector<std::string> references;
    std::string data_folder;
    bool json = false;
};

// The reader shared by show, delete and compare: `--data-dir <folder>`,
// `--json` when accepted, every other argument a run reference. False with
// the usage message in `error`.
bool parse_data_dir_option(const std::vector<std::string>& args, bool accept_json, DataDirArguments& parsed,
                           std::string& error);

int list_history(const std::vector<std::string>& args, Console& console);
int show_run(const std::vector<std::string>& args, Console& console);
int delete_saved_runs(const std::vector<std::string>& args, Console& console);
// `compare <baseline> <other>`: exit 0 nothing got worse, 1 something did, 3 an input error.
int compare_two_runs(const std::vector<std::string>& args, Console& console);

}  // namespace quarnel::cli
