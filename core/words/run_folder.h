#pragma once
// Where runs are kept: the data folder, a new run folder under "runs", and the
// checks applied before a run id, a run folder path or an evidence image path
// taken from a document, the database or a request is trusted.
#include <string>
#include <string_view>

namespace quarnel::core {

std::string resolve_data_dir();
std::string portable_data_dir();
std::string portable_data_hint(std::string_view data_folder);
std::string absolute_data_dir(std::string_view data_folder);
// A fresh folder data\runs\<run id>; the data folder and "runs" are created
// on first use. The run folder itself is created exclusively: a name another
// program took meanwhile counts as taken and the next name is tried.
bool create_run_folder(std::string_view data_folder, std::string& path, std::string& error);

// "YYYYMMDD-HHMMSS-xxxxxx" with lowercase hexadecimal digits.
bool is_run_id(std::string_view text);
// The work folder is exactly data\runs\<run id> (prefix, slashes, trailing
// separators and ASCII case aside); no ".." anywhere.
bool is_run_folder(std::string_view data_folder, std::string_view run_id, std::string_view work_folder);
// A piece between backslashes is exactly "..".
bool has_dotdot_component(std::string_view path);
// "evidence/<name>.png" with a name that cannot leave the folder.
bool is_evidence_image_path(std::string_view path);

}  // namespace quarnel::core
