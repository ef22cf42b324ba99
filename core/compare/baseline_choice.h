#pragma once
// Which stored run an earlier build is compared with: the newest other build
// of the same plug-in, or a run of the build named as the older one; a run
// under the same preset and without a filter is preferred.
#include <string>
#include <string_view>
#include <vector>

#include "core/store/history_db.h"

namespace quarnel::core {

struct BaselineChoice {
    bool found = false;
    std::string run_id;
    std::string reason;  // "previous_build", "previous_build_other_conditions" or "older"
};

BaselineChoice choose_previous_build_run(std::string_view current_hash, std::string_view current_preset,
                                         const std::vector<HistoryRunRef>& runs);
BaselineChoice choose_older_build_run(std::string_view current_preset, const std::vector<HistoryRunRef>& runs);

}  // namespace quarnel::core
