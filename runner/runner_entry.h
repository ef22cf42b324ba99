#pragma once
// The program quarnel-runner-x64: reading its command line and running one
// supervisor session on the main thread until "shutdown".
#include <string>
#include <vector>

namespace quarnel::runner {

struct RunnerOptions {
    std::vector<std::string> arguments;
    bool version = false;
    bool selftest_child = false;
    bool list_gpus = false;
    std::string session;
    std::string selftest;
};

RunnerOptions parse_runner_options(const std::vector<std::string>& arguments);
int run_session(const RunnerOptions& options);
// The whole program after the UTF-16 arguments are converted.
int runner_main(const std::vector<std::string>& arguments);
std::string version_line();

}  // namespace quarnel::runner
