#include "ui/view/run_groups.h"

#include <algorithm>

#include "ui/model.h"

namespace quarnel::ui {

std::string group_key_of(const Value& run) {
    std::string key = member_string(run, "plugin");
    key.push_back('\0');
    key += member_string(run, "vendor");
    return key;
}

std::vector<RunGroup> group_runs_by_plugin(const Value& runs) {
    std::vector<RunGroup> groups;
    if (!runs.is_array()) return groups;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Value& run = runs[i];
        std::string key = group_key_of(run);
        auto it = std::find_if(groups.begin(), groups.end(), [&](const RunGroup& g) { return g.key == key; });
        if (it != groups.end()) {
            it->run_positions.push_back(i);
        } else {
            groups.push_back({std::move(key), member_string(run, "plugin"), member_string(run, "vendor"), {i}});
        }
    }
    return groups;
}

std::vector<std::string> trend_run_ids(const Value& runs, const RunGroup& group) {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < 12 && i < group.run_positions.size(); ++i) {
        const std::size_t at = group.run_positions[i];
        ids.push_back(runs.is_array() && at < runs.size() ? member_string(runs[at], "id") : std::string());
    }
    std::reverse(ids.begin(), ids.end());
    return ids;
}

}  // namespace quarnel::ui
