#pragma once
// Text on UTF-8 byte strings, Windows path texts, and the UTF-16 forms that
// stand next to every system call. The runner is built with the same code,
// so both processes treat text and paths identically.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/utf8.h"

namespace quarnel::core {

// ASCII folding: only 'A'..'Z' become 'a'..'z'; every other byte stays.
std::string to_lower_ascii(std::string_view text);
bool equals_ignoring_case(std::string_view a, std::string_view b);
bool ends_with_ignoring_case(std::string_view text, std::string_view suffix);
// From the last '.' of the whole text to its end, folded; empty when there is
// no '.' or the last '.' is the first byte.
std::string lower_case_extension(std::string_view text);
// The last path component ('\' and '/' both separate); a view into `path`.
std::string_view file_name_of(std::string_view path);
// a, then '\' unless a is empty or ends with a separator, then b unchanged.
std::string join_path(std::string_view a, std::string_view b);
// The path as people read it: \\?\UNC\ becomes \\, \\?\ is dropped.
std::string strip_long_path_prefix(std::string_view path);
// "unknown", "runner", "plugin" or "other": where a module lies.
std::string classify_module_path(std::string_view module_path, std::string_view runner_path,
                                 std::string_view work_folder);
// "data:" + media type + ";base64," + standard Base64 of the bytes.
std::string to_data_uri(std::string_view media_type, std::span<const std::uint8_t> bytes);
// The same, appended to `out`.
void append_data_uri(std::string& out, std::string_view media_type, std::span<const std::uint8_t> bytes);
// Length of the Base64 text of `bytes` bytes.
constexpr std::size_t data_uri_payload_size(std::size_t bytes) { return 4 * ((bytes + 2) / 3); }

// UTF-8 of a code point below U+110000 (a surrogate is encoded as it is).
void append_utf8(std::string& out, std::uint32_t code_point);

enum class ByteOrder { little_endian, big_endian };
// The UTF-8 of the UTF-16 text in `bytes` from `offset`: at most `max_units`
// whole units, none read past the end. A surrogate pair becomes its code
// point; a surrogate without its partner (inside the units read) becomes
// `lone_surrogate`, so the result is well-formed whenever that is. Every other
// unit, NUL and control units too, becomes its own code point.
std::string utf16_bytes_to_utf8(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t max_units,
                                ByteOrder order, std::string_view lone_surrogate);
// At most `max_bytes` bytes, cut before the first character that no longer
// fits; each byte that does not begin a valid sequence (and, with
// NulByte::replace, each NUL) becomes "?".
std::string truncate_utf8(std::string_view text, std::size_t max_bytes, NulByte nul = NulByte::keep);

}  // namespace quarnel::core

namespace quarnel::platform {

// Conversions. Ill-formed input is replaced by U+FFFD, never refused. They
// throw std::length_error for inputs above 2^31-1 units and
// std::runtime_error when the system conversion fails.
std::wstring to_wide(std::string_view text);
std::string to_utf8(std::wstring_view text);
std::vector<std::string> utf8_arguments(int count, const wchar_t* const* arguments);

// Path forms; none throws, an empty result means "cannot convert or resolve".
std::wstring full_path_wide(std::string_view path);
std::string absolute_path(std::string_view path);
std::wstring extended_length_path(std::string_view path);

}  // namespace quarnel::platform
