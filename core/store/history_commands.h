#pragma once
// The core commands behind `history`, `show` and `delete`, the shared steps
// every command on one stored run follows (open the history, select the run,
// load it) with their error outputs, and `load_run_document`, which fetches a
// run's result document from a file or from the history. Nothing here prints,
// asks or ends the process: each returns a CommandOutput.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/files.h"
#include "core/store/command_output.h"
#include "core/store/history_db.h"
#include "core/store/history_listing.h"

namespace quarnel::core {

// Exit code 3, "履歴を開けません: " and the error's message.
CommandOutput error_output(const HistoryError& error);
// The selection's message and its candidates, one line each.
std::string selection_error_text(const RunSelection& selection);
// Exit code 3, "履歴を読めません: " and SQLite's message of a failed query.
CommandOutput query_error_output(std::string_view error);

// Where a data folder without a history stands.
enum class DataFolderState { present, not_yet, missing, unreachable };
// The note on a data folder that is not there: the default place a first
// run makes (not_yet), a folder given that does not exist (missing: a typing
// slip, a share not connected) or one that cannot be reached; empty when it
// is there. No line feed at the end.
std::string data_folder_text(std::string_view data_folder, DataFolderState& state);
// The note when the folder is missing or unreachable, else empty: what every
// command that reads the history says in place of "no runs".
std::string data_folder_problem(std::string_view data_folder);
// "ファイルでもなく、保存してある実行もない: " and the reference, with the data
// folder's problem after it when it has one.
std::string missing_history_reference_text(std::string_view reference, std::string_view data_folder);
// A reference written as a file's path (a folder separator, a drive, ".json"
// at its end) where no file is: the text that says the file is not there (or
// why it cannot be looked at); empty for any other reference. No run id has
// that shape, so it is never a run's name mistyped.
std::string missing_document_file_text(std::string_view reference);

// Shared step 1-3: the history opened existing-only; on failure `failure`
// holds the command's answer ("保存してある実行がありません。" when there is no
// database yet, the data folder's problem when it is missing or unreachable).
std::unique_ptr<HistoryDatabase> open_history_for_command(std::string_view data_folder, CommandOutput& failure);
// Shared steps 4-5 on an open history.
std::optional<StoredRun> select_stored_run(HistoryDatabase& db, std::string_view reference, CommandOutput& failure);
// All five steps, for commands that need one stored run and nothing else. On
// success the failure's standard-error text says when the run's document could
// not be put back into its folder.
std::optional<StoredRun> load_stored_run_for_command(std::string_view data_folder, std::string_view reference,
                                                     CommandOutput& failure);

CommandOutput history_list_command(const std::string& data_folder, std::string_view filter, std::uint64_t limit,
                                   bool json);
// The run ids of the run folders in the data folder that no history row (of
// `stored_ids`) holds: a scan's, a run's that ended unsaved or was ended from
// outside. A folder whose lock a live run or scan holds is left out. Sorted;
// nothing is changed on disk.
std::vector<std::string> leftover_run_ids(std::string_view data_folder, const std::vector<std::string>& stored_ids);
// The listing's note on them, with the command that removes them; empty for none.
std::string leftover_runs_text(const std::vector<std::string>& ids, std::string_view data_folder);
CommandOutput show_command(const std::string& data_folder, std::string_view reference, bool json);
CommandOutput delete_command(const std::string& data_folder, const std::vector<std::string>& references);

// How a run folder is removed; tests hand in their own to show the refusals of
// links, which this platform cannot make.
using RunFolderRemover = std::function<bool(std::string_view, platform::RemovalCounts&, std::string&)>;
CommandOutput delete_command(const std::string& data_folder, const std::vector<std::string>& references,
                             const RunFolderRemover& remove_folder);

// A file (at most 64 MiB, read whole, not examined) or a run reference. On
// false `error` holds one message without a final line break. A stored run's
// folder gets its run.json back when it lost it or holds another; what was
// so is appended to `note` (lines), when one is given.
bool load_run_document(const std::string& reference, const std::string& data_folder, std::string& document,
                       std::string& error, std::string* note = nullptr);

}  // namespace quarnel::core
