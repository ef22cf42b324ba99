#pragma once
// The run folders of a data folder as the history sees them: which there
// are, and whether one holds the document of a run that was saved to a
// history (the one sign, beside the history itself, that a history existed).
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::core {

// The run ids of the folders directly under data\runs that have a run id's
// name (links are no run folders), sorted. Empty when there is no such folder
// or the folder cannot be listed; `data_folder` is absolute.
std::vector<std::string> run_folder_ids(std::string_view data_folder);
// Whether the folder's run.json is the document of a run saved to a history.
// Only a document that reads and says it was not saved counts as not: a
// damaged or unreadable one may be a saved run's. No run.json, or something
// other than a file in its place, holds no document.
bool holds_saved_run_document(std::string_view run_folder);

}  // namespace quarnel::core
