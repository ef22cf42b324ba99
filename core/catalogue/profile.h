#pragma once
// The run profile document "quarnel.profile/1": the reader, which checks the
// whole document and collects every problem in document order, the writer,
// and the shared readers that the runner uses for the "counts" and
// "skip_parameters" of a test's run conditions.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue/run_settings.h"
#include "core/json/json.h"

namespace quarnel::core {

inline constexpr std::size_t kProfileMaxBytes = 1048576;

// Resets `out` to the default profile, appends one message per problem
// (never clears `errors`) and returns true exactly when it appended nothing.
// Never throws for bad content.
bool read_profile(std::string_view text, Profile& out, std::vector<std::string>& errors);

// Pretty: indented, ending with a line break; otherwise one line without.
std::string write_profile_json(const Profile& profile, const RunnerLimits& limits, bool pretty);

bool read_profile_number_section(const json::Json& value, std::string_view section, Counts& counts,
                                 std::vector<std::string>& errors);
bool read_skip_parameters(const json::Json& value, std::string_view path, SkipParameters& out,
                          std::vector<std::string>& errors);
bool read_bounded_integer(const json::Json& value, std::string_view path, std::int64_t smallest, std::int64_t largest,
                          std::int64_t& out, std::vector<std::string>& errors);

// Valid UTF-8 without bytes below 0x20 and without 0x7F.
bool is_clean_text(std::string_view text);

json::Json counts_value(const Counts& counts);
std::string counts_json(const Counts& counts);
json::Json skip_parameters_value(const SkipParameters& skip);
std::string skip_parameters_json(const SkipParameters& skip);

}  // namespace quarnel::core
