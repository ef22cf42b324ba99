#pragma once
// Validating readers of members of a stored result document: each names the
// offending member by its JSON path, and only the first problem is kept.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/json.h"

namespace quarnel::core {

inline constexpr std::size_t kMaxResultTextBytes = 262144;

bool read_result_string(std::string& error, const json::Json& object, std::string_view key, std::string& out,
                        std::string_view path, bool optional);
bool read_result_bool(std::string& error, const json::Json& object, std::string_view key, bool& out,
                      std::string_view path);
// `out` points at the array, or stays null for an absent optional member.
bool read_result_array(std::string& error, const json::Json& object, std::string_view key, std::size_t largest,
                       const json::Json*& out, std::string_view path, bool optional);
bool is_verdict_word(std::string_view text);

}  // namespace quarnel::core
