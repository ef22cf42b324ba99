#pragma once
// State snapshot files as the run orchestration meets them: the file and
// input names (the real rule), and the reader of the snapshot folder and the
// writer of the runner's inputs. This build does not carry the snapshot
// document reader yet: the folder reads as holding no complete class, and no
// inputs can be prepared, so the comparison tests stay not run.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/suite_driver/snapshot_values.h"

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

std::string snapshot_file_name(std::string_view class_id, SnapshotFileKind kind);
std::string snapshot_input_file_name(std::string_view prefix, std::string_view class_id, SnapshotFileKind kind);
SnapshotFolder read_snapshot_folder(std::string_view folder);
bool prepare_snapshot_inputs(const StateSnapshot& snapshot, std::string_view inputs_folder, std::string_view prefix,
                             std::string& inputs, std::string& error);

}  // namespace quarnel::core
