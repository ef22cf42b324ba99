#pragma once
// SHA-256 digests from the system's cryptography provider, written as 64
// lowercase hexadecimal digits.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quarnel::platform {

// No result when the provider fails.
std::optional<std::string> sha256_hex(std::span<const std::uint8_t> bytes);
std::optional<std::string> sha256_hex(std::string_view bytes);
// No result and a Japanese message in `error` on failure. The file is hashed
// up to the size it had when it was opened.
std::optional<std::string> sha256_file(std::string_view path, std::string& error);

}  // namespace quarnel::platform
