#pragma once
// Stored runs as the GUI reaches them by id: only a run the history knows,
// whose work folder is its own folder under the data folder's "runs" and
// still exists; an evidence image only as the run's document records it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::core {

bool saved_run_exists(const std::string& data_folder, std::string_view run_id);
// The evidence folder, or empty with `error` set.
std::string evidence_folder_of_run(const std::string& data_folder, std::string_view run_id, std::string& error);
bool load_evidence_image(const std::string& data_folder, std::string_view run_id, std::string_view file,
                         std::string& bytes, std::string& error);

// A crash dump the runner left in the run's folder "dumps".
struct RunDumpFile {
    std::string name;
    std::uint64_t bytes = 0;
};
// The files of the run's "dumps" folder by name (empty when it has none).
std::vector<RunDumpFile> run_dump_files(const std::string& data_folder, std::string_view run_id);
// The dumps folder, or empty with `error` set.
std::string dump_folder_of_run(const std::string& data_folder, std::string_view run_id, std::string& error);
// A copy of the text without a leading UTF-8 byte-order mark (EF BB BF), as a
// copied export goes to the clipboard.
std::string strip_utf8_bom(std::string_view text);

}  // namespace quarnel::core
