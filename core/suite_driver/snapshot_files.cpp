#include "core/suite_driver/snapshot_files.h"

namespace quarnel::core {

std::string snapshot_file_name(std::string_view class_id, SnapshotFileKind kind) {
    const char* ending = ".default.component.bin";
    switch (kind) {
    case SnapshotFileKind::default_component: ending = ".default.component.bin"; break;
    case SnapshotFileKind::default_controller: ending = ".default.controller.bin"; break;
    case SnapshotFileKind::values_component: ending = ".values.component.bin"; break;
    case SnapshotFileKind::values_controller: ending = ".values.controller.bin"; break;
    case SnapshotFileKind::values_document: ending = ".values.json"; break;
    }
    return std::string(class_id) + ending;
}

std::string snapshot_input_file_name(std::string_view prefix, std::string_view class_id, SnapshotFileKind kind) {
    return std::string(prefix) + "." + snapshot_file_name(class_id, kind);
}

SnapshotFolder read_snapshot_folder(std::string_view) { return {}; }

bool prepare_snapshot_inputs(const StateSnapshot&, std::string_view, std::string_view, std::string&,
                             std::string& error) {
    error = "状態の記録を inputs に写す部分は、このビルドにはまだ入っていない";
    return false;
}

}  // namespace quarnel::core
