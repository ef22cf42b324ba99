#include "core/compare/baseline_choice.h"

namespace quarnel::core {

BaselineChoice choose_previous_build_run(std::string_view current_hash, std::string_view current_preset,
                                         const std::vector<HistoryRunRef>& runs) {
    BaselineChoice choice;
    const HistoryRunRef* previous = nullptr;
    for (const HistoryRunRef& r : runs)
        if (!r.hash.empty() && r.hash != current_hash) {
            previous = &r;
            break;
        }
    if (previous == nullptr) return choice;
    const std::string hash = previous->hash;
    for (const HistoryRunRef& r : runs)
        if (r.hash == hash && r.preset == current_preset && !r.filtered)
            return BaselineChoice{true, r.id, "previous_build"};
    for (const HistoryRunRef& r : runs)
        if (r.hash == hash) return BaselineChoice{true, r.id, "previous_build_other_conditions"};
    return choice;
}

BaselineChoice choose_older_build_run(std::string_view current_preset, const std::vector<HistoryRunRef>& runs) {
    if (runs.empty()) return {};
    for (const HistoryRunRef& r : runs)
        if (r.preset == current_preset && !r.filtered) return BaselineChoice{true, r.id, "older"};
    return BaselineChoice{true, runs.front().id, "older"};
}

}  // namespace quarnel::core
