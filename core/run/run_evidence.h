#pragma once
// What outlives a run: the evidence a test left, moved from the sandbox into
// the run folder; the run stored in the history; the snapshot files of the
// run; and the class lookup of the earlier-build checks.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/run/run_records.h"
#include "core/suite_driver/snapshot_files.h"

namespace quarnel::core {

inline constexpr std::size_t kMaxCopiedFolderFiles = 256;

bool is_png_name(std::string_view name);
// `own` names files the supervisor itself wrote into the run folder's
// evidence; every other name came from the runner and must pass the evidence
// name rule before it is joined to a folder.
void copy_evidence_images(const std::string& run_folder, const std::string& sandbox_evidence,
                          const std::vector<std::string>& names, TestResult& entry,
                          const std::vector<std::string>& own = {});
// Saves the run's record into the history. The record and its text, in the
// state they end in (saved, or with the reason they could not be), become
// the report's. With `run_json` given, the saved text is put there as soon
// as the history holds it (`placed`); otherwise the caller writes the text.
// The history a run found before it started: the file it is to be saved in,
// or none yet (a first run makes it at the save).
struct HistoryAtStart {
    bool existed = false;
    // The file's identity on its volume ("" when it could not be read).
    std::string identity;
};
// Whether the history at the save is the one the run found: the same file,
// or, when there was none, still none or a new one in a data folder that is
// still there. Empty when it is; else what happened, for the save's error.
std::string history_changed_since_start(const std::string& data_dir, const HistoryAtStart& start);
void save_run(PluginRunReport& report, std::shared_ptr<run_model::Document> document, const std::string& data_dir,
              std::int64_t baseline_plugin_id, std::vector<StateSnapshot>& snapshots,
              const std::string& run_json, bool& placed, const HistoryAtStart& start);
// Checks the history a run is to be saved in, before the run starts, and
// notes which file it is; false with the reason. Creates nothing: a run
// refused before its tests leaves no history behind.
bool check_history_for_save(const std::string& data_dir, HistoryAtStart& start, std::string& error);
// The number of plain files left out because the cap was reached.
std::uint64_t copy_folder_files(const std::string& source, const std::string& target);
std::vector<std::string> copy_snapshot_inputs_to_evidence(const std::string& run_folder, const std::string& inputs,
                                                          std::string_view test_id, std::string_view class_id,
                                                          std::string_view prefix,
                                                          const std::optional<std::string>& group_word);

}  // namespace quarnel::core
