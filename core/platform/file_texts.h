#pragma once
// What the file operations of the platform layer say alike in their
// refusals: a path as people read it, and a message with the system's reason.
#include <cstdint>
#include <string>

#include "core/platform/files.h"
#include "core/platform/text.h"

namespace quarnel::platform {

inline constexpr const char* kUndisplayablePath = "（表示できないパス）";

// The path as UTF-8, or a word saying it cannot be shown.
inline std::string display_path(const std::wstring& path) {
    try {
        return to_utf8(path);
    } catch (...) {
        return kUndisplayablePath;
    }
}

// The same without the extended-length prefix.
inline std::string shown_path(const std::wstring& path) {
    return std::string(core::strip_long_path_prefix(display_path(path)));
}

inline std::string with_os_error(const char* message, std::uint32_t code) {
    return std::string(message) + os_error_text(code);
}

}  // namespace quarnel::platform
