#include "core/suite_driver/snapshot_files.h"

#include <map>

#include "core/json/json.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/protocol/framing.h"

namespace quarnel::core {
namespace {

constexpr SnapshotFileKind kKinds[] = {SnapshotFileKind::default_component, SnapshotFileKind::default_controller,
                                       SnapshotFileKind::values_component, SnapshotFileKind::values_controller,
                                       SnapshotFileKind::values_document};

bool is_upper_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

std::uint64_t read_limit(SnapshotFileKind kind) {
    return kind == SnapshotFileKind::values_document ? kSnapshotDocumentLimit : kSnapshotStateLimit;
}

std::string shown_name(std::string_view name) {
    std::string s = core::truncate_utf8(name, 128);
    for (char& c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) c = '?';
    }
    return s;
}

std::optional<std::vector<SnapshotFolderEntry>> list_with_platform(std::string_view folder) {
    auto entries = platform::list_directory(folder);
    if (!entries) return std::nullopt;
    std::vector<SnapshotFolderEntry> out;
    out.reserve(entries->size());
    for (const auto& e : *entries) out.push_back({e.name, e.kind == platform::PathKind::file && !e.is_link});
    return out;
}

}  // namespace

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

std::string snapshot_input_name(SnapshotFileKind kind) {
    switch (kind) {
    case SnapshotFileKind::default_component: return "default_component";
    case SnapshotFileKind::default_controller: return "default_controller";
    case SnapshotFileKind::values_component: return "values_component";
    case SnapshotFileKind::values_controller: return "values_controller";
    case SnapshotFileKind::values_document: return "parameters";
    }
    return "default_component";
}

std::optional<SnapshotFileName> parse_snapshot_file_name(std::string_view name) {
    if (name.size() <= 33 || name[32] != '.') return std::nullopt;
    for (std::size_t i = 0; i < 32; ++i)
        if (!is_upper_hex(name[i])) return std::nullopt;
    const std::string class_id(name.substr(0, 32));
    for (SnapshotFileKind kind : kKinds)
        if (snapshot_file_name(class_id, kind) == name) return SnapshotFileName{class_id, kind};
    return std::nullopt;
}

bool read_snapshot_file(std::string_view path, std::uint64_t limit, std::string& bytes, std::string& error) {
    auto file = platform::open_read_only_file(path, error);
    if (!file) return false;
    if (file->size() > limit) {
        error = "大きすぎる（" + std::to_string(file->size()) + " バイト）";
        return false;
    }
    bytes.resize(static_cast<std::size_t>(file->size()));
    if (bytes.empty()) return true;
    if (!file->read_at(0, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()))) {
        error = "読めない";
        return false;
    }
    return true;
}

std::string snapshot_input_file_name(std::string_view prefix, std::string_view class_id, SnapshotFileKind kind) {
    return std::string(prefix) + "." + snapshot_file_name(class_id, kind);
}

SnapshotFolder read_snapshot_folder(std::string_view folder) { return read_snapshot_folder(folder, list_with_platform); }

SnapshotFolder read_snapshot_folder(std::string_view folder, const SnapshotFolderLister& list) {
    SnapshotFolder out;
    const auto entries = list(folder);
    if (!entries) return out;
    struct Kept {
        bool failed = false;
        std::map<SnapshotFileKind, std::string> parts;
    };
    std::map<std::string, Kept> classes;  // ascending byte order of the class id
    for (const SnapshotFolderEntry& entry : *entries) {
        const auto parsed = entry.plain_file ? parse_snapshot_file_name(entry.name) : std::nullopt;
        if (!parsed) {
            out.problems.push_back("名前の決まりに合わないものを、読まない: " + shown_name(entry.name));
            continue;
        }
        Kept& kept = classes[parsed->class_id];
        std::string bytes, error;
        if (read_snapshot_file(join_path(folder, entry.name), read_limit(parsed->kind), bytes, error)) {
            kept.parts[parsed->kind] = std::move(bytes);
        } else {
            out.problems.push_back(entry.name + " を読めない: " + error);
            kept.failed = true;
        }
    }
    std::vector<std::string> class_problems;
    for (auto& [class_id, kept] : classes) {
        if (kept.failed) continue;
        auto& p = kept.parts;
        if (!p.count(SnapshotFileKind::default_component) || !p.count(SnapshotFileKind::values_component) ||
            !p.count(SnapshotFileKind::values_document)) {
            out.problems.push_back(class_id + " の記録が、そろっていない");
            continue;
        }
        StateSnapshot record;
        record.class_id = class_id;
        std::string error;
        if (!read_snapshot_values(p[SnapshotFileKind::values_document], class_id, record, error)) {
            out.problems.push_back(class_id + ": " + error);
            continue;
        }
        record.default_component = std::move(p[SnapshotFileKind::default_component]);
        record.values_component = std::move(p[SnapshotFileKind::values_component]);
        if (p.count(SnapshotFileKind::default_controller))
            record.default_controller = std::move(p[SnapshotFileKind::default_controller]);
        if (p.count(SnapshotFileKind::values_controller))
            record.values_controller = std::move(p[SnapshotFileKind::values_controller]);
        out.records.push_back(std::move(record));
    }
    return out;
}

namespace {

struct InputCopier {
    const StateSnapshot& snapshot;
    std::string_view folder;
    std::string_view prefix;
    std::string& error;
    InputFiles inputs;

    bool copy(SnapshotFileKind kind, std::string_view bytes) {
        const std::string name = snapshot_input_file_name(prefix, snapshot.class_id, kind);
        if (!is_valid_input_name(name)) {
            if (error.empty()) error = "inputs に置く名前が、決まりに合わない: " + name;
            return false;
        }
        const std::string path = join_path(folder, name);
        if (!platform::delete_file(path, error) || !platform::write_file(path, bytes, error)) return false;
        inputs.emplace_back(std::string(snapshot_input_name(kind)), name);
        return true;
    }
};

}  // namespace

bool prepare_snapshot_inputs(const StateSnapshot& snapshot, std::string_view inputs_folder, std::string_view prefix,
                             InputFiles& inputs, std::string& error) {
    if (!platform::create_directories(inputs_folder, error)) return false;
    InputCopier c{snapshot, inputs_folder, prefix, error};
    if (!c.copy(SnapshotFileKind::default_component, snapshot.default_component)) return false;
    if (snapshot.default_controller && !c.copy(SnapshotFileKind::default_controller, *snapshot.default_controller))
        return false;
    if (!c.copy(SnapshotFileKind::values_component, snapshot.values_component)) return false;
    if (snapshot.values_controller && !c.copy(SnapshotFileKind::values_controller, *snapshot.values_controller))
        return false;
    if (!c.copy(SnapshotFileKind::values_document, snapshot.document)) return false;
    inputs = std::move(c.inputs);
    return true;
}

}  // namespace quarnel::core
