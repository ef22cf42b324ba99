#pragma once
// Where runs are kept: the data folder and a new run folder under "runs".
#include <string>
#include <string_view>

namespace quarnel::core {

std::string resolve_data_dir();
std::string portable_data_dir();
std::string portable_data_hint(std::string_view data_folder);
std::string absolute_data_dir(std::string_view data_folder);
// A fresh folder data\runs\<run id>; the data folder and "runs" are created
// on first use.
bool create_run_folder(std::string_view data_folder, std::string& path, std::string& error);

}  // namespace quarnel::core
