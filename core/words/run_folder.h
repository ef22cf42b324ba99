#pragma once
// Where runs are kept: the data folder, a new run folder under "runs", and the
// checks applied before a run id, a run folder path or an evidence image path
// taken from a document, the database or a request is trusted.
#include <memory>
#include <string>
#include <string_view>

#include "core/platform/containment.h"

namespace quarnel::core {

std::string resolve_data_dir();
std::string portable_data_dir();
std::string portable_data_hint(std::string_view data_folder);
std::string absolute_data_dir(std::string_view data_folder);
// Held while a run or a scan uses its run folder: the file "<run id>.lock"
// beside the folder, open without delete sharing, so that `delete` tells a
// folder in use from one an interrupted run left behind. Destroying it closes
// the file and deletes it.
class RunFolderLock {
public:
    RunFolderLock(std::string path, std::unique_ptr<platform::HeldFile> held);
    ~RunFolderLock();
    RunFolderLock(const RunFolderLock&) = delete;
    RunFolderLock& operator=(const RunFolderLock&) = delete;

private:
    std::string path_;
    std::unique_ptr<platform::HeldFile> held_;
};

// A fresh folder data\runs\<run id>; the data folder and "runs" are created
// on first use. The run folder itself is created exclusively: a name another
// program took meanwhile counts as taken and the next name is tried. With
// `lock`, the folder's lock is taken before the folder is made and handed
// out held.
bool create_run_folder(std::string_view data_folder, std::string& path, std::string& error);
bool create_run_folder(std::string_view data_folder, std::string& path, std::shared_ptr<RunFolderLock>& lock,
                       std::string& error);
// The lock file of a run folder: the folder's path followed by ".lock".
std::string run_folder_lock_path(std::string_view run_folder);
// True when no program holds the run folder's lock; a lock file that the
// program which made it left behind is deleted on the way.
bool run_folder_lock_is_free(std::string_view run_folder);

// The run's folder as the data folder given now has it: data\runs\<run id>,
// absolute. A data folder copied or moved elsewhere finds its runs this way;
// the folder a run recorded is never followed. Empty when the id has not the
// run id form or no data folder is known.
std::string run_folder_of(std::string_view data_folder, std::string_view run_id);

// A folder inside a run folder (its "evidence", "dumps", "snapshot") and
// the folders between, made only while the run folder itself is there: a
// run folder moved or deleted meanwhile, or whose drive went away (a mount
// that left its empty folder behind), is never made again at its old place
// with the data folder above it. False with the reason otherwise.
bool make_folder_in_run_folder(std::string_view run_folder, std::string_view folder, std::string& error);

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
