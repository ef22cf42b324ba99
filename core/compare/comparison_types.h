#pragma once
// The records one comparison of two runs works with: the significance rules,
// the identity of the baseline run, one listed verdict change, the counters
// and the three texts a comparison leaves.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.h"

namespace quarnel::core {

// When a size or a time has moved enough to be listed. Every caller passes
// the same values (kComparisonRules).
struct ComparisonRules {
    std::uint64_t state_bytes_percent = 0;
    std::uint64_t state_bytes_floor = 0;
    std::uint64_t time_ratio_percent = 0;
    std::uint64_t time_floor_ms = 0;
    std::uint64_t total_time_floor_ms = 0;
};

inline constexpr ComparisonRules kComparisonRules{25, 1024, 200, 100, 5000};

struct BaselineIdentity {
    std::string run_id;
    std::string started_at;
    std::string version;
    std::string hash;
    // "previous_build", "previous_build_other_conditions", "older", "named" or "named_file"
    std::string selected_by;
};

struct VerdictWithCode {
    std::string verdict;
    std::string code;
};

enum class ChangeKind : std::int32_t {
    none = 0,
    regressed = 1,
    new_warnings = 2,
    new_failures = 3,
    improved = 4,
    no_longer_checked = 5,
    reason_changed = 6,
    not_comparable = 7,
    filtered_out = 8,
};

// The word of a kind; "none" for any number outside 1..8.
const char* change_kind_word(ChangeKind kind);

struct VerdictChange {
    ChangeKind kind = ChangeKind::none;
    std::string scope;  // "test" or "sheet"
    std::string id;
    std::string class_id;
    std::string class_name;
    std::optional<VerdictWithCode> before;
    std::optional<VerdictWithCode> after;
    std::string message;
    std::vector<std::string> notes;
};

struct ChangeCounts {
    std::uint64_t regressed = 0;
    std::uint64_t new_warnings = 0;
    std::uint64_t new_failures = 0;
    std::uint64_t improved = 0;
    std::uint64_t no_longer_checked = 0;
    std::uint64_t reason_changed = 0;
    std::uint64_t not_comparable = 0;
    std::uint64_t filtered_out = 0;
    std::uint64_t measurements = 0;
};

struct ComparisonResult {
    ChangeCounts counts;
    std::string object_json;   // the comparison object, compact
    std::string timings_json;  // {"timings":[...]}, compact
    // The same two as trees, for the documents that carry them.
    json::Json object;
    json::Json timings;
    std::string text;          // the text section
};

}  // namespace quarnel::core
