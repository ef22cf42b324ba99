#pragma once
// Which earlier build a run is compared with (a run named with --baseline,
// the stored run of the --older build, or the newest stored run of another
// build of the same plug-in), read into a run model; or why there is none.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/run/run_state.h"
#include "core/suite_driver/snapshot_files.h"

namespace quarnel::core {

struct HistorySnapshots {
    std::map<std::string, StoredStateSnapshot> snapshots;
    std::map<std::string, std::string> errors;
};

bool resolve_baseline(std::string_view option, std::string_view data_dir, BaselineRun& baseline, std::string& error);
// The newest stored run of another build of the plug-in the record names.
bool find_previous_record(run_model::Document document, std::string_view data_dir, BaselineRun& baseline,
                          std::string& code, std::string& message);
bool find_older_record(std::string_view hash, std::string_view preset, std::string_view data_dir,
                       BaselineRun& baseline, std::string& code, std::string& message);
void begin_compare(RunState& state);
HistorySnapshots open_history_for_run(std::string_view data_dir, std::string_view hash,
                                      const std::set<std::string>& classes);
std::vector<std::string> snapshot_input_names(const StateSnapshot& snapshot, std::string_view prefix);

inline constexpr const char* kCompareDisabledMessage = "前の版と比べないように指定された（--no-compare）";

}  // namespace quarnel::core
