#pragma once
// Product name and version, and the quoting of one Windows command-line
// argument. Shared by the supervisor and the runner.
#include <string>
#include <string_view>

namespace quarnel::core::setup {

// The program version, sent by the runner in "hello" and printed by --version.
const char* product_version();

// Quotes one argument so that the Windows command-line splitting rules give
// it back unchanged. Cannot fail.
std::wstring quote_windows_argument(std::wstring_view argument);

}  // namespace quarnel::core::setup
