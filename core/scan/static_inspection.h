#pragma once
// The static half of every scan: what the input is, the hashes of its files,
// a verified copy in the work folder, and the facts of the copied module.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/files.h"
#include "core/scan/bundle_layout.h"
#include "core/scan/framework_hints.h"
#include "core/scan/input_shape.h"
#include "core/scan/pe_reader.h"
#include "core/scan/package_verdicts.h"
#include "core/words/run_folder.h"

namespace quarnel::core {

struct IntakeOptions {
    std::string data_folder;
    std::string work_folder;
    std::string copy_folder_name = "plugin";
};

struct FileHash {
    std::string path;
    std::uint64_t size = 0;
    std::string sha256;
};

struct WorkFolder {
    std::string path;
    std::string plugin_path;
    bool copy_verified = false;
    // Held while any copy of this record lives, when the intake made the
    // folder: the run or scan that owns the record is using it.
    std::shared_ptr<RunFolderLock> lock;
    // The copy's module as it stood once the copy was verified: what each
    // session that loads the copy checks first, with the other files of the
    // copy (staged_copy.h).
    std::optional<platform::FileStamp> module_stamp;
    // Why the module of a verified copy could not be stamped (it went
    // between its copy and the stamp): the copy is then not the verified one.
    std::string module_stamp_error;
    // The quick digest (content_digest.h) of the module's bytes as they were
    // copied, beside their SHA-256: what a session's check reads the module
    // against again.
    std::optional<std::uint64_t> module_digest;
};

struct StaticInspection {
    std::string path;
    std::string name;
    PluginShape shape = PluginShape::unsupported;
    bool accepted = false;
    Reason reason;
    std::optional<FolderListing> folder;
    std::optional<BundleLayout> bundle;
    std::vector<std::string> notes;
    std::vector<FileHash> files;
    std::string bundle_sha256;
    std::string plugin_sha256;
    std::string module_path;
    std::optional<PeFacts> pe;
    SignatureCheck signature;
    std::optional<FrameworkGuesses> frameworks;
    std::optional<WorkFolder> work_folder;
    std::vector<SheetResult> results;
    std::string error;
};

StaticInspection inspect_plugin(std::string_view input_path, const IntakeOptions& options);
PeFacts open_plugin_binary(std::string_view path);
// What the copy reads on its way, so the input is read once: the digest of
// each file copied (in list order), with the bytes it held, and the clues and
// quick digest of the file named `module_path` (unset when no such file was
// copied).
struct CopyReadings {
    std::string module_path;
    std::vector<FileHash> hashes;
    std::vector<std::uint64_t> bytes;
    std::optional<DllNeedleScan> clues;
    std::optional<std::uint64_t> module_digest;
};
bool copy_to_work_folder(const StaticInspection& inspection, const std::vector<PluginFile>& files, bool bundle,
                         const IntakeOptions& options, WorkFolder& work, CopyReadings& readings,
                         std::string& error);
int static_exit_code(const StaticInspection& inspection);
std::string parent_folder_of(std::string_view relative);
void add_package_checks(StaticInspection& inspection);
// A relative package path ("a/b/c") under a base folder, one backslash per component.
std::string join_relative(std::string_view base, std::string_view relative);

}  // namespace quarnel::core
