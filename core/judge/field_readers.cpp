#include "core/judge/field_readers.h"

#include <algorithm>
#include <limits>

#include "core/json/member_reader.h"

#include "core/words/judgement_texts.h"

namespace quarnel::core {
namespace {

constexpr std::string_view kNoBool = "」がない、または真偽ではない";
constexpr std::string_view kNoInt = "」がない、または整数ではない";
constexpr std::string_view kOutOfRange = "」が範囲の外";
constexpr std::string_view kNoString = "」がない、または文字列ではない";
constexpr std::string_view kTooLong = "」が長すぎる";
constexpr std::string_view kNoArray = "」がない、配列ではない、または多すぎる";
constexpr std::string_view kListNotStrings = "」の中身が文字列ではない";
constexpr std::uint64_t kInt64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
constexpr std::string_view kRunnerError = "実行役から届いた計測値が決まりに合わないので、判定できない: ";

std::string framed(std::string_view key, std::string_view tail) {
    std::string s = "「";
    s += key;
    s += tail;
    return s;
}

// The judge's text for the first problem of a read: a missing member and one
// of another type read the same.
bool fail_with(FieldReader& reader, const json::MemberReader& read, std::string_view not_type) {
    using Kind = json::MemberProblemKind;
    const json::MemberProblem& p = read.last_problem();
    switch (p.kind) {
    case Kind::out_of_range:
        // To a judge an integer beyond the signed 64-bit range is no integer.
        if (const Json* v = read.find(p.name); v != nullptr && !is_json_int64(*v))
            return reader.fail(framed(p.name, not_type));
        return reader.fail(framed(p.name, kOutOfRange));
    case Kind::too_long: return reader.fail(framed(p.name, kTooLong));
    default: return reader.fail(framed(p.name, not_type));
    }
}

bool read_ranged_int(FieldReader& reader, const Json& object, std::string_view key, std::int64_t lo,
                     std::int64_t hi, std::int64_t& out) {
    json::MemberReader read(object);
    const std::optional<std::int64_t> v = read.read_int(key, lo, hi);
    if (!v) return fail_with(reader, read, kNoInt);
    out = *v;
    return true;
}

std::string cleaned(std::string_view text, std::size_t limit) { return clip_for_message(text, limit); }

}  // namespace

bool FieldReader::fail(std::string_view text) {
    if (ok) {
        ok = false;
        problem = std::string(text);
    }
    return false;
}

bool is_json_int64(const Json& value) {
    if (!value.is_number_integer()) return false;
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return true;
}

const Json* field_value(const Json& object, std::string_view key) { return json::find(object, key); }

bool read_bool_field(FieldReader& reader, const Json& object, std::string_view key, bool& out) {
    json::MemberReader read(object);
    const std::optional<bool> v = read.read_bool(key);
    if (!v) return fail_with(reader, read, kNoBool);
    out = *v;
    return true;
}

bool read_int_field(FieldReader& reader, const Json& object, std::string_view key, std::int64_t& out) {
    return read_ranged_int(reader, object, key, std::numeric_limits<std::int64_t>::min(),
                           std::numeric_limits<std::int64_t>::max(), out);
}

bool read_uint_field(FieldReader& reader, const Json& object, std::string_view key, std::uint64_t max,
                     std::uint64_t& out) {
    std::int64_t x = 0;
    if (!read_ranged_int(reader, object, key, 0, static_cast<std::int64_t>(std::min<std::uint64_t>(max, kInt64Max)),
                         x))
        return false;
    out = static_cast<std::uint64_t>(x);
    return true;
}

bool read_level_cdb_field(FieldReader& reader, const Json& object, std::string_view key, std::int64_t& out) {
    return read_ranged_int(reader, object, key, -20000, 100000, out);
}

bool read_value_n9_field(FieldReader& reader, const Json& object, std::string_view key, std::int64_t& out) {
    return read_ranged_int(reader, object, key, -1, 1000000000, out);
}

bool read_string_field(FieldReader& reader, const Json& object, std::string_view key, std::string& out) {
    json::MemberReader read(object);
    const std::string* s = read.read_string(key, 0, 4096);
    if (!s) return fail_with(reader, read, kNoString);
    out = cleaned(*s, 256);
    return true;
}

bool read_array_field(FieldReader& reader, const Json& object, std::string_view key, std::uint32_t max_count) {
    json::MemberReader read(object);
    if (!read.read_array(key, max_count)) return reader.fail(framed(key, kNoArray));
    return true;
}

bool read_string_list_field(FieldReader& reader, const Json& object, std::string_view key, std::string& out) {
    json::MemberReader read(object);
    const Json* v = read.read_array(key, 64);
    if (!v) return reader.fail(framed(key, kNoArray));
    out.clear();
    bool first = true;
    for (const Json& e : *v) {
        if (!e.is_string()) return reader.fail(framed(key, kListNotStrings));
        if (!first) out += "・";
        first = false;
        out += cleaned(e.get_ref<const std::string&>(), 24);
    }
    return true;
}

bool read_failure_field(FieldReader& reader, const Json& object, bool with_iteration, CallFailure& out) {
    const Json* v = field_value(object, "failure");
    if (!v) return reader.fail("「failure」がない");
    if (v->is_null()) {
        out.present = false;
        return true;
    }
    if (!v->is_object()) return reader.fail("「failure」がオブジェクトでも null でもない");
    out.present = true;
    if (with_iteration && !read_uint_field(reader, *v, "iteration", 1048576, out.iteration)) return false;
    return read_string_field(reader, *v, "step", out.step) && read_int_field(reader, *v, "result", out.result) &&
           read_string_field(reader, *v, "class", out.class_name) &&
           read_string_field(reader, *v, "message", out.message);
}

std::string parse_error_description(const json::ParseError& error) { return error.message; }

TestJudgement make_runner_error_judgement(std::string_view problem) {
    TestJudgement j;
    j.verdict = Verdict::not_run;
    j.code = "runner_error";
    j.message = std::string(kRunnerError) + std::string(problem);
    return j;
}

bool read_payload_object_field(PayloadReader& reader, std::string_view key, json::ObjectText& out) {
    json::MemberReader read(reader.object);
    const Json* v = read.read_object(key);
    if (!v) {
        reader.problem = framed(key, "」がない、またはオブジェクトではない");
        return false;
    }
    out = json::ObjectText::of(*v);
    return true;
}

bool read_ranged_uint_field(PayloadReader& reader, std::string_view key, std::uint32_t max, std::uint64_t& out) {
    json::MemberReader read(reader.object);
    const std::optional<std::int64_t> v = read.read_int(key, 0, max);
    if (!v) {
        reader.problem = framed(key, "」がない、整数ではない、または範囲の外");
        return false;
    }
    out = static_cast<std::uint64_t>(*v);
    return true;
}

}  // namespace quarnel::core
