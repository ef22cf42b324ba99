#pragma once
// The history listing for people and tools ("quarnel.history/1"), and the
// run reference that every command working on one stored run accepts.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/history_db.h"

namespace quarnel::core {

struct RunSelection {
    std::string run_id;  // empty when the selection failed
    std::string message;
    std::vector<std::string> candidates;  // when several runs fit: at most 10, newest first
};

std::string history_list_json(const std::vector<HistoryRow>& rows, std::string_view filter, std::uint64_t limit);
std::string history_list_text(const std::vector<HistoryRow>& rows);
// A whole run id, a prefix of exactly one stored id, or "latest"; `run_ids`
// newest first.
RunSelection resolve_run_selector(std::string_view reference, const std::vector<std::string>& run_ids);

}  // namespace quarnel::core
