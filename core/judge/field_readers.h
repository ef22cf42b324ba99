#pragma once
// The only way a judge takes a value out of a runner's measurement object.
// The runner is outside the supervisor's trust: each reader checks one
// member and, when it is missing, of the wrong type, out of range or too
// long, records a problem text in the judge's FieldReader. A judge whose
// reads failed does not judge: it returns the runner-error judgement built
// from the first problem.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/json.h"
#include "core/json/object_text.h"
#include "core/protocol/requests.h"
#include "core/words/verdict.h"

namespace quarnel::core {

using json::Json;

struct FieldReader {
    bool ok = true;
    std::string problem;
    // Keeps the first problem only; always returns false.
    bool fail(std::string_view text);
};

// A failed plug-in call as the runner reports it under "failure".
struct CallFailure {
    bool present = false;
    std::uint64_t iteration = 0;
    std::string class_name;
    std::string step;
    std::int64_t result = 0;
    std::string message;
};

inline constexpr std::uint64_t kCountBound = 1099511627776ull;  // 2^40

// An integer of the JSON reader within the signed 64-bit range (1.0 and 1e3
// are not integers).
bool is_json_int64(const Json& value);

bool read_bool_field(FieldReader& reader, const Json& object, std::string_view key, bool& out);
bool read_int_field(FieldReader& reader, const Json& object, std::string_view key, std::int64_t& out);
bool read_uint_field(FieldReader& reader, const Json& object, std::string_view key, std::uint64_t max,
                     std::uint64_t& out);
bool read_level_cdb_field(FieldReader& reader, const Json& object, std::string_view key, std::int64_t& out);
bool read_value_n9_field(FieldReader& reader, const Json& object, std::string_view key, std::int64_t& out);
// At most 4096 bytes; kept cut to 256 bytes, control bytes as "?".
bool read_string_field(FieldReader& reader, const Json& object, std::string_view key, std::string& out);
bool read_array_field(FieldReader& reader, const Json& object, std::string_view key, std::uint32_t max_count);
// At most 64 strings, each cut to 24 bytes, joined with "・".
bool read_string_list_field(FieldReader& reader, const Json& object, std::string_view key, std::string& out);
bool read_failure_field(FieldReader& reader, const Json& object, bool with_iteration, CallFailure& out);

// The member itself (null when the object has none); for the judges that
// walk an array read by read_array_field.
const Json* field_value(const Json& object, std::string_view key);

// The parser's account of why a text is not JSON (it names where it gave up).
std::string parse_error_description(const json::ParseError& error);

// not_run, "runner_error", "実行役から届いた計測値が決まりに合わないので、判定できない: " + problem.
TestJudgement make_runner_error_judgement(std::string_view problem);

// Readers of a runner data payload: they overwrite the payload reader's
// problem text.
// The object with its compact text.
bool read_payload_object_field(PayloadReader& reader, std::string_view key, json::ObjectText& out);
bool read_ranged_uint_field(PayloadReader& reader, std::string_view key, std::uint32_t max, std::uint64_t& out);

}  // namespace quarnel::core
