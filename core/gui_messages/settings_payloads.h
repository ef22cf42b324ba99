#pragma once
// Payloads of "settings", "licenses" and the three profile answers.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue/run_settings.h"
#include "core/gui_messages/ui_settings.h"

namespace quarnel::core::gui_messages {

using LicenseLookup = std::function<std::optional<std::string>(std::string_view license_file)>;

std::string settings_json(const UiSettings& settings, std::string_view data_folder, std::string_view work_root_default,
                          const RunnerLimits& limits);
// The VST 3 SDK version is the inventory's, or `sdk_version` when the
// inventory lists none (the interfaces the runner hosts with are the
// project's own).
std::string licenses_json(std::string_view inventory, std::string_view version, std::string_view build_date,
                          std::string_view sdk_version, const LicenseLookup& lookup);
std::string profile_check_json(std::string_view path, bool ok, const std::vector<std::string>& errors,
                               const Profile* profile);

}  // namespace quarnel::core::gui_messages
