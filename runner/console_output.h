#pragma once
// Standard output and standard error of the runner: UTF-16 to a console,
// bytes otherwise (the command line's two functions, built into the runner).
#include <string_view>

namespace quarnel::runner {

void write_stdout(std::string_view text);
void write_stderr(std::string_view text);

}  // namespace quarnel::runner
