#pragma once
// The only way the screens read JSON values: documents, payloads kept whole,
// settings and profiles. None of them fails; a missing member, a member of
// another kind or a value that is not an object gives a neutral result (a
// null value, false, 0, an empty text, an empty list).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"

namespace quarnel::ui {

using Value = quarnel::json::Json;

// The member, or a null value (kept alive for the program) when the value is
// not an object or has no member of that name.
const Value& member_view(const Value& value, std::string_view name);
bool member_bool(const Value& value, std::string_view name);
// An integer as it is; a float cut toward zero and held to the signed 64-bit
// range (NaN reads 0); no value for any other kind or a missing member.
std::optional<std::int64_t> member_optional_number(const Value& value, std::string_view name);
std::int64_t member_number(const Value& value, std::string_view name);
std::string member_string(const Value& value, std::string_view name);
bool member_is_array(const Value& value, std::string_view name);
// The string elements of an array member, in order; other elements skipped.
std::vector<std::string> member_strings(const Value& value, std::string_view name);

// Display text: strings as they are, numbers in decimal ("%.6g" for floats
// that are not whole or too large), "true"/"false", "null", "…" for lists
// and objects.
std::string value_text(const Value& value);
std::string join_texts(const std::vector<std::string>& texts, std::string_view separator);
// The plug-in's name and version from a run document's scan members: the
// scan's first "Audio Module Class", else its first class, else the input's
// name.
std::string plugin_title(const Value& document);

}  // namespace quarnel::ui
