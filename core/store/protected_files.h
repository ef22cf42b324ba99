#pragma once
// The files of the store that nothing any command writes (a result file, an
// export, a filled sheet) may be written over.
#include <string>

namespace quarnel::core {

// True when the path names one of the history's own files in the data
// folder: the database with its journal, write-ahead log, shared memory,
// backups and creation pieces, or anything in "runs" (the run folders and
// what is in them). The path is compared as the system resolves it: letter
// case, either slash, a relative or extended-length path, trailing dots or
// a stream name, and another spelling of the same folder (a short name, a
// link on the way) all name the same file; so does a second name (hard
// link) of the database or of a run's run.json or scan.json.
bool is_protected_store_file(const std::string& path, const std::string& data_folder);

// The reason said when an output is refused for that.
inline constexpr const char* kProtectedStoreFileText = "履歴のデータベースか保存した実行の記録です";

}  // namespace quarnel::core
