#pragma once
// Reading an evidence image of a stored run: only "evidence/<name>.png" in the
// run's own folder under the data folder's "runs" (found from the data folder
// and the run id, never from a recorded path), found by listing (so links are
// never followed), with the size and SHA-256 the run recorded.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/files.h"

namespace quarnel::core {

using EvidenceImageReader = std::function<bool(std::string_view file, std::uint64_t recorded_bytes,
                                               std::string_view recorded_sha256, std::string& data,
                                               std::string& error)>;

// Binds one stored run; a reader made from a document that does not parse
// refuses every file.
EvidenceImageReader evidence_image_reader(const std::string& data_folder, std::string_view document);
// The same for a run whose id ("run"."id") is already read.
EvidenceImageReader evidence_image_reader_of_run(const std::string& data_folder, std::string_view run_id);
bool read_evidence_image(const std::string& work_folder, std::string_view file, std::uint64_t recorded_bytes,
                         std::string_view recorded_sha256, std::string& data, std::string& error);

// How a folder is listed; tests hand in their own listing to show links.
using DirectoryLister = std::function<std::optional<std::vector<platform::DirectoryEntry>>(std::string_view)>;
std::optional<platform::DirectoryEntry> find_directory_entry(const std::string& folder, std::string_view name,
                                                             platform::PathKind wanted);
std::optional<platform::DirectoryEntry> find_directory_entry(const std::string& folder, std::string_view name,
                                                             platform::PathKind wanted, const DirectoryLister& list);
bool read_evidence_image(const std::string& work_folder, std::string_view file, std::uint64_t recorded_bytes,
                         std::string_view recorded_sha256, std::string& data, std::string& error,
                         const DirectoryLister& list);

}  // namespace quarnel::core
