#pragma once
// State snapshot files as the run orchestration meets them: the file and
// input names, the reader of the snapshot folder a runner filled and the
// writer of one class's snapshot into a runner's inputs folder.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/suite_driver/run_conditions.h"
#include "core/words/snapshot_values.h"

namespace quarnel::core {

// 0 default component, 1 default controller, 2 values component, 3 values
// controller, 4 values document.
enum class SnapshotFileKind : std::uint32_t {
    default_component = 0,
    default_controller = 1,
    values_component = 2,
    values_controller = 3,
    values_document = 4,
};

struct SnapshotFolder {
    std::vector<StateSnapshot> records;
    std::vector<std::string> problems;
};

struct SnapshotFileName {
    std::string class_id;
    SnapshotFileKind kind = SnapshotFileKind::default_component;
};

std::string snapshot_file_name(std::string_view class_id, SnapshotFileKind kind);
// "default_component", "default_controller", "values_component",
// "values_controller", "parameters".
std::string snapshot_input_name(SnapshotFileKind kind);
// Only the exact names: 32 uppercase hexadecimal digits, ".", one of the five endings.
std::optional<SnapshotFileName> parse_snapshot_file_name(std::string_view name);
bool read_snapshot_file(std::string_view path, std::uint64_t limit, std::string& bytes, std::string& error);
std::string snapshot_input_file_name(std::string_view prefix, std::string_view class_id, SnapshotFileKind kind);

// One entry of a folder listing as the reader needs it.
struct SnapshotFolderEntry {
    std::string name;
    bool plain_file = false;  // not a folder, not a link
};
// The folder's entries sorted by name; nullopt when it cannot be listed.
using SnapshotFolderLister = std::function<std::optional<std::vector<SnapshotFolderEntry>>(std::string_view folder)>;

// One record per complete class in ascending class order, and one problem per
// refused entry or class. A folder that cannot be listed gives nothing.
SnapshotFolder read_snapshot_folder(std::string_view folder);
SnapshotFolder read_snapshot_folder(std::string_view folder, const SnapshotFolderLister& list);
bool prepare_snapshot_inputs(const StateSnapshot& snapshot, std::string_view inputs_folder, std::string_view prefix,
                             InputFiles& inputs, std::string& error);

}  // namespace quarnel::core
