#include "core/platform/text.h"

#include <windows.h>

#include <algorithm>
#include <stdexcept>

namespace quarnel::core {
namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_separator(char c) { return c == '\\' || c == '/'; }
bool starts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string to_lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = fold(c);
    return out;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    if (suffix.size() > text.size()) return false;
    return equals_ignoring_case(text.substr(text.size() - suffix.size()), suffix);
}

std::string lower_case_extension(std::string_view text) {
    const auto dot = text.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return to_lower_ascii(text.substr(dot));
}

std::string_view file_name_of(std::string_view path) {
    std::size_t end = path.size();
    while (end > 0 && is_separator(path[end - 1])) --end;
    if (end == 0) return {};
    std::size_t start = end;
    while (start > 0 && !is_separator(path[start - 1])) --start;
    return path.substr(start, end - start);
}

std::string join_path(std::string_view a, std::string_view b) {
    std::string out(a);
    if (!a.empty() && !is_separator(a.back())) out.push_back('\\');
    out.append(b);
    return out;
}

std::string strip_long_path_prefix(std::string_view path) {
    if (path.size() >= 8 && equals_ignoring_case(path.substr(0, 8), "\\\\?\\UNC\\"))
        return "\\\\" + std::string(path.substr(8));
    if (starts_with(path, "\\\\?\\")) return std::string(path.substr(4));
    return std::string(path);
}

std::string classify_module_path(std::string_view module_path, std::string_view runner_path,
                                 std::string_view work_folder) {
    if (module_path.empty()) return "unknown";
    const std::string m = to_lower_ascii(strip_long_path_prefix(module_path));
    if (!runner_path.empty() && to_lower_ascii(strip_long_path_prefix(runner_path)) == m)
        return "runner";
    if (!work_folder.empty()) {
        for (std::string_view name : {std::string_view("plugin"), std::string_view("older")}) {
            std::string prefix = strip_long_path_prefix(work_folder);
            if (prefix.empty() || !is_separator(prefix.back())) prefix.push_back('\\');
            prefix.append(name);
            if (!is_separator(prefix.back())) prefix.push_back('\\');
            if (starts_with(m, to_lower_ascii(prefix))) return "plugin";
        }
    }
    return "other";
}

void append_data_uri(std::string& out, std::string_view media_type, std::span<const std::uint8_t> bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out += "data:";
    out += media_type;
    out += ";base64,";
    // Written in place: a screenshot's text runs to megabytes.
    const std::size_t start = out.size();
    out.resize(start + data_uri_payload_size(bytes.size()));
    char* at = out.data() + start;
    const std::uint8_t* in = bytes.data();
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        at[0] = kAlphabet[(v >> 18) & 63];
        at[1] = kAlphabet[(v >> 12) & 63];
        at[2] = kAlphabet[(v >> 6) & 63];
        at[3] = kAlphabet[v & 63];
        at += 4;
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const std::uint32_t v = in[i] << 16;
        at[0] = kAlphabet[(v >> 18) & 63];
        at[1] = kAlphabet[(v >> 12) & 63];
        at[2] = '=';
        at[3] = '=';
    } else if (rest == 2) {
        const std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8);
        at[0] = kAlphabet[(v >> 18) & 63];
        at[1] = kAlphabet[(v >> 12) & 63];
        at[2] = kAlphabet[(v >> 6) & 63];
        at[3] = '=';
    }
}

std::string to_data_uri(std::string_view media_type, std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(media_type.size() + 13 + data_uri_payload_size(bytes.size()));
    append_data_uri(out, media_type, bytes);
    return out;
}

void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string utf16_bytes_to_utf8(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t max_units,
                                ByteOrder order, std::string_view lone_surrogate) {
    std::string out;
    if (offset > bytes.size()) return out;
    const std::size_t units = std::min(max_units, (bytes.size() - offset) / 2);
    auto unit_at = [&](std::size_t i) -> std::uint32_t {
        const std::uint32_t first = bytes[offset + 2 * i];
        const std::uint32_t second = bytes[offset + 2 * i + 1];
        return order == ByteOrder::little_endian ? first | (second << 8) : (first << 8) | second;
    };
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint32_t u = unit_at(i);
        if (u < 0xD800 || u >= 0xE000) {
            append_utf8(out, u);
            continue;
        }
        const std::uint32_t low = u < 0xDC00 && i + 1 < units ? unit_at(i + 1) : 0;
        if (low >= 0xDC00 && low <= 0xDFFF) {
            append_utf8(out, 0x10000u + ((u - 0xD800u) << 10) + (low - 0xDC00u));
            ++i;
        } else {
            out.append(lone_surrogate);
        }
    }
    return out;
}

std::string truncate_utf8(std::string_view text, std::size_t max_bytes, NulByte nul) {
    std::string out;
    out.reserve(text.size() < max_bytes ? text.size() : max_bytes);
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t length = utf8_sequence_length(text, i);
        if (nul == NulByte::replace && text[i] == '\0') length = 0;
        const std::size_t unit = length == 0 ? 1 : length;
        if (out.size() + unit > max_bytes) break;
        if (length == 0) out.push_back('?');
        else out.append(text.data() + i, length);
        i += unit;
    }
    return out;
}

}  // namespace quarnel::core

namespace quarnel::platform {
namespace {

constexpr const char* kTooLong = "文字列が長すぎて変換できない";
constexpr const char* kToWideFailed = "UTF-8 から UTF-16 への変換に失敗した";
constexpr const char* kToUtf8Failed = "UTF-16 から UTF-8 への変換に失敗した";
constexpr std::size_t kMaxUnits = 2147483647u;

std::string to_utf8_units(const wchar_t* text, std::size_t length) {
    if (length == 0) return {};
    if (length > kMaxUnits) throw std::length_error(kTooLong);
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                      nullptr, nullptr);
    if (n < 1) throw std::runtime_error(kToUtf8Failed);
    std::string out(static_cast<std::size_t>(n), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr,
                            nullptr) != n)
        throw std::runtime_error(kToUtf8Failed);
    return out;
}

bool starts_with_units(const std::wstring& text, std::wstring_view prefix) {
    return text.size() >= prefix.size() && std::wstring_view(text).substr(0, prefix.size()) == prefix;
}

}  // namespace

std::wstring to_wide(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > kMaxUnits) throw std::length_error(kTooLong);
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0);
    if (n < 1) throw std::runtime_error(kToWideFailed);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                            n) != n)
        throw std::runtime_error(kToWideFailed);
    return out;
}

std::string to_utf8(std::wstring_view text) { return to_utf8_units(text.data(), text.size()); }

std::vector<std::string> utf8_arguments(int count, const wchar_t* const* arguments) {
    std::vector<std::string> out;
    if (count <= 0 || arguments == nullptr) return out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const wchar_t* a = arguments[i];
        if (a == nullptr || *a == 0) {
            out.emplace_back();
            continue;
        }
        out.push_back(to_utf8_units(a, wcslen(a)));
    }
    return out;
}

std::wstring full_path_wide(std::string_view path) {
    std::wstring wide;
    try {
        wide = to_wide(path);
    } catch (...) {
        return {};
    }
    if (wide.empty()) return {};
    std::wstring buffer(512, L'\0');
    for (int call = 0; call < 2; ++call) {
        const DWORD n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()),
                                         buffer.data(), nullptr);
        if (n == 0) return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            return buffer;
        }
        buffer.assign(static_cast<std::size_t>(n) + 1, L'\0');
    }
    return {};
}

std::string absolute_path(std::string_view path) {
    const std::wstring full = full_path_wide(path);
    if (full.empty()) return std::string(path);
    try {
        return to_utf8(full);
    } catch (...) {
        return std::string(path);
    }
}

std::wstring extended_length_path(std::string_view path) {
    std::wstring full = full_path_wide(path);
    if (full.empty()) return {};
    if (full.size() > 3 && starts_with_units(full, L"\\\\?\\")) return full;
    if (full.size() > 3 && starts_with_units(full, L"\\\\.\\")) return full;
    if (full.size() > 1 && starts_with_units(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

}  // namespace quarnel::platform
