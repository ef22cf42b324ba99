#include "core/judge/field_readers.h"

#include <limits>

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
constexpr std::string_view kRunnerError = "実行役から届いた計測値が決まりに合わないので、判定できない: ";

std::string framed(std::string_view key, std::string_view tail) {
    std::string s = "「";
    s += key;
    s += tail;
    return s;
}

std::int64_t as_int64(const Json& v) {
    if (v.is_number_unsigned()) return static_cast<std::int64_t>(v.get<std::uint64_t>());
    return v.get<std::int64_t>();
}

bool read_ranged_int(FieldReader& reader, const Json& object, std::string_view key, std::int64_t lo,
                     std::int64_t hi, std::int64_t& out) {
    const Json* v = field_value(object, key);
    if (!v || !is_json_int64(*v)) return reader.fail(framed(key, kNoInt));
    const std::int64_t x = as_int64(*v);
    if (x < lo || x > hi) return reader.fail(framed(key, kOutOfRange));
    out = x;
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

const Json* field_value(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool read_bool_field(FieldReader& reader, const Json& object, std::string_view key, bool& out) {
    const Json* v = field_value(object, key);
    if (!v || !v->is_boolean()) return reader.fail(framed(key, kNoBool));
    out = v->get<bool>();
    return true;
}

bool read_int_field(FieldReader& reader, const Json& object, std::string_view key, std::int64_t& out) {
    return read_ranged_int(reader, object, key, std::numeric_limits<std::int64_t>::min(),
                           std::numeric_limits<std::int64_t>::max(), out);
}

bool read_uint_field(FieldReader& reader, const Json& object, std::string_view key, std::uint64_t max,
                     std::uint64_t& out) {
    const Json* v = field_value(object, key);
    if (!v || !is_json_int64(*v)) return reader.fail(framed(key, kNoInt));
    const std::int64_t x = as_int64(*v);
    if (x < 0 || static_cast<std::uint64_t>(x) > max) return reader.fail(framed(key, kOutOfRange));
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
    const Json* v = field_value(object, key);
    if (!v || !v->is_string()) return reader.fail(framed(key, kNoString));
    const std::string& s = v->get_ref<const std::string&>();
    if (s.size() > 4096) return reader.fail(framed(key, kTooLong));
    out = cleaned(s, 256);
    return true;
}

bool read_array_field(FieldReader& reader, const Json& object, std::string_view key, std::uint32_t max_count) {
    const Json* v = field_value(object, key);
    if (!v || !v->is_array() || v->size() > max_count) return reader.fail(framed(key, kNoArray));
    return true;
}

bool read_string_list_field(FieldReader& reader, const Json& object, std::string_view key, std::string& out) {
    const Json* v = field_value(object, key);
    if (!v || !v->is_array() || v->size() > 64) return reader.fail(framed(key, kNoArray));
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

bool read_payload_object_field(PayloadReader& reader, std::string_view key, std::string& out) {
    const Json* v = field_value(reader.object, key);
    if (!v || !v->is_object()) {
        reader.problem = framed(key, "」がない、またはオブジェクトではない");
        return false;
    }
    out = json::write_compact(*v);
    return true;
}

bool read_ranged_uint_field(PayloadReader& reader, std::string_view key, std::uint32_t max, std::uint64_t& out) {
    const Json* v = field_value(reader.object, key);
    if (!v || !is_json_int64(*v) || as_int64(*v) < 0 || static_cast<std::uint64_t>(as_int64(*v)) > max) {
        reader.problem = framed(key, "」がない、整数ではない、または範囲の外");
        return false;
    }
    out = static_cast<std::uint64_t>(as_int64(*v));
    return true;
}

}  // namespace quarnel::core
