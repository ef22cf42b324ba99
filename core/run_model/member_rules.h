#pragma once
// The two ways the reader takes a member of a run document, shared by its
// files. Leniently, as the history has always read: a member that is missing,
// null or of another type reads as empty, 0 or false. Strictly, as the
// exports and the comparison check: the first fault is kept, named by its
// path, and a member holding null counts as missing.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"
#include "core/run_model/run_reader.h"

namespace quarnel::core::run_model::rules {

using json::Json;

inline constexpr const char* kNotString = " が文字列ではない";
inline constexpr const char* kTooLong = " が長すぎる";
inline constexpr const char* kNotBool = " が真偽ではない";
inline constexpr const char* kNotArray = " が配列ではない";
inline constexpr const char* kNotObject = " がオブジェクトではない";
inline constexpr const char* kNotNumber = " が数ではない";
inline constexpr const char* kBadTest = " のテストの ID か判定が、決まりに合わない";
inline constexpr const char* kBadSheet = " のシートの ID か判定が、決まりに合わない";

inline std::string too_many(std::string_view path, std::size_t count) {
    return std::string(path) + " の数が多すぎる（" + std::to_string(count) + "）";
}

// ---- lenient ----

inline const Json* member(const Json* value, std::string_view name) {
    return value != nullptr ? json::find(*value, name) : nullptr;
}

inline const Json* array_member(const Json* value, std::string_view name) {
    const Json* m = member(value, name);
    return m != nullptr && m->is_array() ? m : nullptr;
}

inline const Json* object_member(const Json* value, std::string_view name) {
    const Json* m = member(value, name);
    return m != nullptr && m->is_object() ? m : nullptr;
}

inline std::string text_at(const Json* value, std::string_view name) {
    const Json* m = member(value, name);
    return m != nullptr && m->is_string() ? m->get<std::string>() : std::string();
}

// An integer within the signed 64-bit range; anything else reads as 0.
inline std::int64_t int_value(const Json* m) {
    if (m == nullptr || !m->is_number_integer()) return 0;
    if (m->is_number_unsigned() && m->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return 0;
    return m->get<std::int64_t>();
}

inline std::int64_t int_at(const Json* value, std::string_view name) { return int_value(member(value, name)); }

inline bool bool_at(const Json* value, std::string_view name) {
    const Json* m = member(value, name);
    return m != nullptr && m->is_boolean() && m->get<bool>();
}

// Each element's text; an element of another type reads as empty, so the
// list keeps its length.
inline std::vector<std::string> texts_at(const Json* value, std::string_view name) {
    std::vector<std::string> out;
    if (const Json* list = array_member(value, name))
        for (const Json& e : *list) out.push_back(e.is_string() ? e.get<std::string>() : std::string());
    return out;
}

// A value's compact text: a value the parser kept as text is that text.
inline std::string compact_text(const Json& value) {
    if (value.is_binary()) {
        const auto& bytes = value.get_binary();
        return std::string(bytes.begin(), bytes.end());
    }
    return json::write_compact(value);
}

// The member's compact text; empty when it is missing or null.
inline std::string written_at(const Json* value, std::string_view name) {
    const Json* m = member(value, name);
    return m == nullptr || m->is_null() ? std::string() : compact_text(*m);
}

inline Json tree_at(const Json* value, std::string_view name) {
    const Json* m = member(value, name);
    return m != nullptr ? *m : Json();
}

// ---- strict ----

// The first fault found; every later one is dropped.
struct Faults {
    std::string error;
    bool fail(std::string message) {
        if (error.empty()) error = std::move(message);
        return false;
    }
};

inline std::string path_of(std::string_view path, std::string_view key) {
    std::string p(path);
    if (!p.empty()) p += '.';
    p += key;
    return p;
}

inline std::string element_path(std::string_view path, std::string_view key, std::size_t index) {
    return path_of(path, key) + "[" + std::to_string(index) + "]";
}

// A member that is there: null counts as missing.
inline const Json* present(const Json* parent, std::string_view key) {
    const Json* m = member(parent, key);
    return m != nullptr && !m->is_null() ? m : nullptr;
}

inline bool strict_string(Faults& faults, const Json* parent, std::string_view key, std::string_view path,
                          bool optional) {
    const Json* v = present(parent, key);
    if (v == nullptr) return optional || faults.fail(path_of(path, key) + kNotString);
    if (!v->is_string()) return faults.fail(path_of(path, key) + kNotString);
    if (v->get_ref<const std::string&>().size() > kMaxStringBytes) return faults.fail(path_of(path, key) + kTooLong);
    return true;
}

inline bool strict_bool(Faults& faults, const Json* parent, std::string_view key, std::string_view path) {
    const Json* v = present(parent, key);
    if (v == nullptr || !v->is_boolean()) return faults.fail(path_of(path, key) + kNotBool);
    return true;
}

// `out` is the member (null when missing), also when it is refused.
inline bool strict_array(Faults& faults, const Json* parent, std::string_view key, std::size_t max_count,
                         std::string_view path, bool optional, const Json*& out) {
    out = present(parent, key);
    if (out == nullptr) return optional || faults.fail(path_of(path, key) + kNotArray);
    if (!out->is_array()) return faults.fail(path_of(path, key) + kNotArray);
    if (out->size() > max_count) return faults.fail(too_many(path_of(path, key), out->size()));
    return true;
}

// For a record the run filled: only a length can be wrong.
inline bool length_ok(Faults& faults, const std::string& text, std::string_view path, std::string_view key) {
    return text.size() <= kMaxStringBytes || faults.fail(path_of(path, key) + kTooLong);
}

inline bool is_verdict_word(std::string_view text) {
    return text == "pass" || text == "fail" || text == "crashed" || text == "warn" || text == "not_run" ||
           text == "reference";
}

// How a session stopped, read leniently; its crash is the given member's, when
// that is an object (a test's own "crash", or the scan's "scan"."crash").
Stop read_stop(const Json& stop, const Json* crash);

}  // namespace quarnel::core::run_model::rules
