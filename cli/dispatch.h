#pragma once
// The command line's entry, its dispatcher, the usage text and the printers
// shared by every subcommand. Each handler takes the whole argument vector
// (element 0 the program, element 1 the subcommand word) and returns the
// process exit code.
#include <string>
#include <string_view>
#include <vector>

#include "cli/console.h"
#include "core/store/command_output.h"

namespace quarnel::cli {

using Arguments = std::vector<std::string>;

// Converts the UTF-16 arguments, dispatches, and turns an exception that
// reaches it into the top-level message and `kExitInputOrToolError`.
int entry(int count, const wchar_t* const* arguments, Console& console);

int dispatch(const Arguments& args, Console& console);
std::string_view usage_text();
// The message, a line break and the whole usage text on standard error in
// one write; returns `kExitInputOrToolError`.
int usage_error(Console& console, std::string_view message);
// An argument as a message shows it: quoted when it would print as nothing
// or begins or ends with a blank, else as typed.
std::string shown_argument(std::string_view argument);
// A value given to a numeric option that is no number of the form read
// (a sign, a blank, a decimal point or exponent, hexadecimal, more than
// `digits` digits): the option, what is read, and the shown value.
std::string unread_number_message(std::string_view option, std::string_view given, std::size_t digits);
// "知らない引数です: " and the shown argument, through `usage_error`.
int unknown_argument(Console& console, std::string_view argument);
int print_version(Console& console);
int print_command_output(Console& console, const core::CommandOutput& output);

// Subcommands.
int list_tests(const Arguments& args, Console& console);
int show_profile(const Arguments& args, Console& console);
int print_licenses(Console& console);
int double_click_mode(Console& console);

}  // namespace quarnel::cli
