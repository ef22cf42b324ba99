#pragma once
// The history list split by plug-in, and the runs a group's trend covers.
#include <cstddef>
#include <string>
#include <vector>

#include "core/json/json.h"

namespace quarnel::ui {

struct RunGroup {
    std::string key;  // plug-in name, one NUL byte, vendor
    std::string plugin;
    std::string vendor;
    std::vector<std::size_t> run_positions;  // newest first, as the history lists them
};

std::string group_key_of(const quarnel::json::Json& run);
// Groups in the order of their newest run.
std::vector<RunGroup> group_runs_by_plugin(const quarnel::json::Json& runs);
// The ids of the group's 12 newest runs, oldest first.
std::vector<std::string> trend_run_ids(const quarnel::json::Json& runs, const RunGroup& group);

}  // namespace quarnel::ui
