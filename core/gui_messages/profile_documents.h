#pragma once
// The two profile writers the GUI adds to the profile format: the full form
// (every item, compact) that the GUI hands to the screens and compares after
// a save, and the changes-only form it writes into a profile file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/catalogue/run_settings.h"
#include "core/json/json.h"

namespace quarnel::core {

json::Json profile_full_value(const Profile& profile);
std::string profile_full_json(const Profile& profile);
// Multi-line form ending with one line break when `multi_line` is set.
std::string profile_changes_json(const Profile& profile, bool multi_line);
std::optional<std::uint64_t> limit_override_value(const RunnerLimitRequest& overrides, std::string_view key);
json::Json limit_overrides_json(const RunnerLimitRequest& overrides);

}  // namespace quarnel::core
