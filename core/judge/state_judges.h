#pragma once
// The readers and texts the judges of the state tests ("state." and "compat."
// ids) share: a parameter comparison, the runner's reports of a state save and
// a state load, byte sizes and the check of failed state calls.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/catalogue/run_settings.h"
#include "core/judge/field_readers.h"

namespace quarnel::core {

struct ValueMismatch {
    std::string title;
    std::int64_t before_n9 = 0;
    std::int64_t after_n9 = 0;
    std::int64_t default_n9 = -1;
};

struct ValueComparison {
    std::uint64_t compared = 0;
    std::uint64_t different_total = 0;
    std::int64_t max_difference_n9 = 0;
    std::optional<std::uint64_t> reset_to_default_total;
    std::vector<ValueMismatch> mismatches;
};

struct StateSaveResult {
    std::int64_t component_result = 0;
    std::uint64_t component_bytes = 0;
    bool component_truncated = false;
    bool controller_asked = false;
    std::int64_t controller_result = 0;
    std::uint64_t controller_bytes = 0;
    bool controller_truncated = false;
};

struct StateLoadResult {
    std::int64_t component_result = 0;
    bool synced = false;
    std::int64_t sync_result = 0;
    bool controller_loaded = false;
    std::int64_t controller_result = 0;
};

bool read_value_comparison(FieldReader& reader, const Json& object, ValueComparison& out);
bool read_state_save(FieldReader& reader, const Json& object, std::string_view member, StateSaveResult& out);
bool read_state_load(FieldReader& reader, const Json& object, std::string_view member, StateLoadResult& out);

std::string byte_size_text(std::uint64_t bytes);
std::string state_size_text(const StateSaveResult& save);
// The listed entries that differ beyond the tolerance; `count` is how many.
std::string value_mismatch_text(const ValueComparison& comparison, std::int64_t tolerance_n9, std::uint64_t& count);
// The differing parameters came back at their defaults (never in the state).
bool mismatches_reset_to_default(const ValueComparison& comparison, std::int64_t tolerance_n9);
// True when it filled `out` with a failed state call.
bool judge_state_calls(const StateSaveResult& save, const StateLoadResult* load, TestJudgement& out);

// What a parameter round trip measured besides its comparison, each part
// optional (a result of an older runner has none): the parameters left
// alone for sharing an id ("shared_id_parameters"); the values the plug-in
// held when it was saved, as its separate controller read its own state
// back, against the values before saving ("held"); and a second save → load
// of what the first load gave back ("reloaded"). The comparison itself is
// then against the values held.
struct OwnValues {
    std::uint64_t shared_id = 0;
    bool read_back = false;
    ValueComparison held;
    std::uint64_t continuous = 0;
    bool reloaded = false;
    StateSaveResult again_save;
    StateLoadResult again_load;
    ValueComparison again;
};
bool read_own_values(FieldReader& reader, const Json& object, OwnValues& out);
// "（ID を共有するパラメーター N 個は、…）", empty without any.
std::string shared_id_note(const OwnValues& own);

// The snapshot and the cross-build tests.
std::string state_step_name(std::string_view kind);
// Negative values differ exactly when unequal; otherwise beyond the tolerance.
bool values_differ(std::int64_t tolerance_n9, std::int64_t a, std::int64_t b);

}  // namespace quarnel::core
