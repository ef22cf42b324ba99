#pragma once
// The run subcommand: a whole check of one plug-in, its report or document,
// its result file, exports and test sheet.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/console.h"

namespace quarnel::cli {

int run_tests(const std::vector<std::string>& args, Console& console);

// A decimal number of 1 to `max_digits` ASCII digits, at most `largest`.
std::optional<std::uint64_t> parse_option_number(std::string_view text, std::uint64_t largest,
                                                 std::size_t max_digits = 15);

}  // namespace quarnel::cli
