#pragma once
// The state snapshot of one audio class: the saved plug-in states, the values
// document "quarnel.snapshot/1" beside them, and its reader. The runner and the
// supervisor (and the history, which stores snapshots per build) share this
// one record and this one reader, so they agree on every limit.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::core {

inline constexpr std::uint64_t kSnapshotStateLimit = 16777216;    // each state, 16 MiB
inline constexpr std::uint64_t kSnapshotDocumentLimit = 8388608;  // values document, 8 MiB
inline constexpr std::size_t kSnapshotParameterLimit = 4096;

struct SnapshotParameter {
    std::uint32_t id = 0;
    std::string title;
    std::int64_t steps = 0;
    std::int64_t default_n9 = -1;
    std::int64_t value_n9 = -1;
    std::string text;
    std::vector<std::string> meaning;
};

struct StateSnapshot {
    std::string class_id;
    std::string default_component;
    std::optional<std::string> default_controller;
    std::string values_component;
    std::optional<std::string> values_controller;
    std::string document;
    std::vector<SnapshotParameter> parameters;
    bool truncated = false;
    std::int64_t seed = 0;
};

// A file name of a runner's inputs folder: 1 to 128 bytes of "-", ".",
// digits, ASCII letters and "_", not starting with "." and without "..".
// Both programs check names with this one rule.
bool is_valid_input_name(std::string_view name);

// Checks the values document against the class it must name and fills the
// record's parameters, truncated flag, seed and document; the class id and the
// state bytes stay the caller's. On false the record must be discarded.
bool read_snapshot_values(std::string_view document, std::string_view class_id, StateSnapshot& snapshot,
                          std::string& error);

}  // namespace quarnel::core
