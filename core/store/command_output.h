#pragma once
// What a core command that serves one command-line subcommand gives back: the
// command line prints the standard-output text, then the standard-error text,
// and exits with the code; the GUI shows the same texts.
#include <string>

namespace quarnel::core {

struct CommandOutput {
    int exit_code = 0;
    std::string stdout_text;
    std::string stderr_text;
};

}  // namespace quarnel::core
