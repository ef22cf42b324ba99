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
void save_run(PluginRunReport& report, std::shared_ptr<run_model::Document> document, const std::string& data_dir,
              std::int64_t baseline_plugin_id, std::vector<StateSnapshot>& snapshots,
              const std::string& run_json, bool& placed);
// Opens (creating it when there is none yet) and checks the history a run is
// to be saved in, before the run starts; false with the reason.
bool check_history_for_save(const std::string& data_dir, std::string& error);
// The number of plain files left out because the cap was reached.
std::uint64_t copy_folder_files(const std::string& source, const std::string& target);
std::vector<std::string> copy_snapshot_inputs_to_evidence(const std::string& run_folder, const std::string& inputs,
                                                          std::string_view test_id, std::string_view class_id,
                                                          std::string_view prefix,
                                                          const std::optional<std::string>& group_word);

}  // namespace quarnel::core
