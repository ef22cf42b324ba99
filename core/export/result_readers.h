#pragma once
// The strict member readers of a stored result document for callers that hold
// the parent by reference (the comparison's readers); they are the export
// reader's own, so every reader names a faulty member the same way.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/export/result_document.h"
#include "core/json/json.h"

namespace quarnel::core {

inline constexpr std::size_t kMaxResultTextBytes = kResultStringMaxBytes;

inline bool read_result_string(std::string& error, const json::Json& object, std::string_view key, std::string& out,
                               std::string_view path, bool optional) {
    return read_result_string(error, &object, key, out, path, optional);
}
inline bool read_result_bool(std::string& error, const json::Json& object, std::string_view key, bool& out,
                             std::string_view path) {
    return read_result_bool(error, &object, key, out, path);
}
// `out` points at the array, or stays null for an absent optional member.
inline bool read_result_array(std::string& error, const json::Json& object, std::string_view key,
                              std::size_t largest, const json::Json*& out, std::string_view path, bool optional) {
    const auto limit = static_cast<std::uint32_t>(std::min<std::size_t>(largest, UINT32_MAX));
    return read_result_array(error, &object, key, limit, out, path, optional);
}

}  // namespace quarnel::core
