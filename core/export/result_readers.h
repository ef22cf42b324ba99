#pragma once
// Strict member readers for callers that walk a parsed run document
// themselves: on a fault each writes its message only into an empty `error`
// (so the first fault stands) and returns false, naming the member by its
// path in the words of the one reader ("tests[3].title が文字列ではない"). A
// member that is JSON null counts as missing.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/export/result_document.h"
#include "core/json/json.h"

namespace quarnel::core {

inline constexpr std::size_t kMaxResultTextBytes = kResultStringMaxBytes;

bool read_result_string(std::string& error, const json::Json* parent, std::string_view key, std::string& out,
                        std::string_view path, bool allow_missing);
bool read_result_bool(std::string& error, const json::Json* parent, std::string_view key, bool& out,
                      std::string_view path);
// `out` is the member even when it is refused, and stays null for an absent
// optional one.
bool read_result_array(std::string& error, const json::Json* parent, std::string_view key, std::uint32_t max_count,
                       const json::Json*& out, std::string_view path, bool allow_missing);

inline bool read_result_string(std::string& error, const json::Json& object, std::string_view key, std::string& out,
                               std::string_view path, bool optional) {
    return read_result_string(error, &object, key, out, path, optional);
}
inline bool read_result_bool(std::string& error, const json::Json& object, std::string_view key, bool& out,
                             std::string_view path) {
    return read_result_bool(error, &object, key, out, path);
}
inline bool read_result_array(std::string& error, const json::Json& object, std::string_view key,
                              std::size_t largest, const json::Json*& out, std::string_view path, bool optional) {
    const auto limit = static_cast<std::uint32_t>(std::min<std::size_t>(largest, UINT32_MAX));
    return read_result_array(error, &object, key, limit, out, path, optional);
}

}  // namespace quarnel::core
