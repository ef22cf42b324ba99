#pragma once
// The "conditions" of a "run" command: what the supervisor decided for one
// test of the run (seed, class, preset, counts, parameters to leave alone)
// and what only some tests need (a longer wait for reverb-like classes, the
// items a resumed test skips, the state files handed in, the random-call
// capabilities). The supervisor fills the record and writes it through
// write_run_conditions; the runner reads the text back through
// read_run_conditions, so every key is spelled here once.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"

namespace quarnel::core::protocol {

// The largest seed written; larger ones are written as this (2^53).
inline constexpr std::uint64_t kMaxConditionSeed = 9007199254740992ull;
// The longest tail wait a test takes, as a multiple of its own.
inline constexpr std::int64_t kMaxTailWaitFactor = 4;
// A longer "skip" list is not read at all.
inline constexpr std::size_t kMaxConditionSkipItems = 1000;

struct RunConditions {
    std::uint64_t seed = 1;
    // An upper-case class id, or empty.
    std::string only_class;
    // "quick", "standard" or "deep".
    std::string preset;
    // The JSON texts below are single-line values written as they are; an
    // empty one leaves its member out.
    std::string counts = "{}";
    std::string skip_parameters;
    // Written only above 1.
    std::int64_t tail_wait_factor = 1;
    // Written only when the run's limit is not the built-in one.
    std::optional<std::int64_t> null_limit_cdb;
    // Items of a resumed test already done, written in ascending order.
    std::set<std::uint64_t> skip;
    std::string inputs;
    std::string random_calls;
};

// One line: {"seed": N, "only_class": "…", "preset": "…", "counts": {…}
// followed by the members that are set, each as ", " key ": " value, in the
// record's order, and "}". The class and the preset are JSON strings with
// their escapes, whatever they hold.
std::string write_run_conditions(const RunConditions& conditions);

// What the runner takes from a conditions text, member by member in the
// form it has on the wire; what the values mean is the reader's to check.
// A member that is absent or of another form stays unset.
struct ReadConditions {
    // An integer of at least 0.
    std::optional<std::uint64_t> seed;
    // A string that is a class id.
    std::optional<std::string> only_class;
    // Any string.
    std::optional<std::string> preset;
    // An object.
    std::optional<json::Json> inputs;
    // Any value.
    std::optional<json::Json> counts;
    // Integers within the signed 64-bit range.
    std::optional<std::int64_t> tail_wait_factor;
    std::optional<std::int64_t> null_limit_cdb;
    // Any value.
    std::optional<json::Json> skip_parameters;
    std::optional<json::Json> random_calls;
    // The integers above 0 of an array of at most kMaxConditionSkipItems
    // elements, in order; other elements are passed over.
    std::vector<std::int64_t> skip;
};

// False when the text is not JSON. An empty text, and a value that is not an
// object, give a record with nothing set.
bool read_run_conditions(std::string_view text, ReadConditions& out);

}  // namespace quarnel::core::protocol
