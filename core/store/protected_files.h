#pragma once
// The files of the store that no export or filled sheet may be written over.
#include <string>

namespace quarnel::core {

// True when the path names the history database of the data folder (the file,
// its -journal or -wal file, a .bak-v backup) or a stored run's run.json or
// scan.json, by name (absolute, slashes and ASCII case folded) or as a second
// name of the same file.
bool is_protected_store_file(const std::string& path, const std::string& data_folder);

}  // namespace quarnel::core
