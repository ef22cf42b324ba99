#pragma once
// The system's one JSON layer. Documents are nlohmann ordered objects (member
// order is meaningful everywhere); the writers are our own so that the bytes
// of every document are exactly the system's and invalid UTF-8 never reaches
// the library's own dump. Nothing outside this folder includes nlohmann.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quarnel::json {

using Json = nlohmann::ordered_json;

struct ParseError {
    std::string code;     // "not_utf8", "not_json", "out_of_range", "too_deep"
    // Japanese text for people, the byte position included where one is
    // known; callers put their own prefix before it.
    std::string message;
    // For "not_json" and "out_of_range" (a number beyond a double): the
    // 1-based byte position where the reader gave up or where the number
    // begins (0 when unknown).
    std::uint64_t byte_offset = 0;
};

struct ParseOptions {
    // Deepest nesting of arrays and objects that is accepted (0 = no limit).
    int max_depth = 0;
    // Accepts // and /* */ comments (moduleinfo.json is JSON5-like in the wild).
    bool allow_comments = false;
    // Accepts a comma before a closing bracket or brace.
    bool allow_trailing_commas = false;
    // Refuses a member name that occurs twice in one object, an empty member
    // name and one holding a NUL character (the reader would otherwise keep
    // the last of two equal names silently).
    bool strict_member_names = false;
};

// Parses one document. Never throws: a refusal fills `error` and returns nullopt.
std::optional<Json> parse(std::string_view text, ParseError* error = nullptr,
                          const ParseOptions& options = {});

// Whether the text is one well-formed JSON document, checked without building
// it (faster than `parse` when the tree is not needed).
bool is_well_formed(std::string_view text);

// Deepest nesting of arrays and objects in the text (a scalar has depth 0),
// counted without building the document; strings are skipped correctly.
int nesting_depth(std::string_view text);

// Compact form: no blanks, members in stored order. Strings are escaped as
// \" \\ \b \f \n \r \t and \u00XX for the other control characters; other
// characters are written as UTF-8. Invalid UTF-8 in a string is written as
// U+FFFD so the output is always valid JSON.
std::string write_compact(const Json& value);

// Indented document form (two blanks per level, "key": value, newline after
// every member), with the same escapes; ends without a trailing newline.
std::string write_indented(const Json& value, int indent = 2);

// A value standing for JSON text, for trees that are only written: the writers
// above put the text in its place, indented like the rest. Text in
// write_compact's form is copied without being parsed (a run document holds
// thousands of measurement objects kept as such text); other text is parsed
// and written, or written as null when it does not parse. Keep such values out
// of trees that are read.
Json json_text(std::string_view text);

// True when the text is in write_compact's form: a json_text value of it is
// copied as it stands, and write_compact of its parse gives it back.
bool is_compact_text(std::string_view text);

// The same JSON text in pure ASCII: every character outside printable ASCII
// (inside strings, the only place a valid document can hold one) becomes
// "\u" and four lowercase hexadecimal digits, a surrogate pair beyond U+FFFF.
// The input must be valid UTF-8, as every text of the writers above is.
std::string to_ascii_json(std::string_view json_text);

// Appends one JSON string literal with the escapes above.
void append_string_literal(std::string& out, std::string_view text);

// The text form of a double: the shortest text that reads back to the same
// value; integral values keep a ".0"; NaN and infinities become null.
std::string format_double(double value);

// Strict member readers. Each returns nullopt when the member is missing or
// has another type; a float is never an integer (1.0 and 1e3 are floats).
bool is_integer(const Json& v);
std::optional<std::int64_t> get_int64(const Json& object, std::string_view key);
std::optional<std::uint64_t> get_uint64(const Json& object, std::string_view key);
std::optional<double> get_number(const Json& object, std::string_view key);
std::optional<std::string> get_string(const Json& object, std::string_view key);
std::optional<bool> get_bool(const Json& object, std::string_view key);
const Json* find(const Json& object, std::string_view key);

}  // namespace quarnel::json
