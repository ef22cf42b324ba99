#pragma once
// A quick check of JSON text already in compact form, for texts passed on
// unchanged when they need no rewriting.
#include <string_view>

namespace quarnel::json {

// Whether the text is surely one JSON object or array in compact form (no
// blank outside strings, valid UTF-8, escapes and surrogate pairs as the
// reader takes them), checked in one pass without the reader. It answers
// false whenever it is not sure (a number with an exponent or of many
// digits, very deep nesting): the caller then checks the slow way.
bool is_surely_compact(std::string_view text);

}  // namespace quarnel::json
