#pragma once
// SHA-256 digests, written as 64 lowercase hexadecimal digits: from the
// processor's own SHA instructions where it has them, else from the
// system's cryptography provider.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quarnel::platform {

// The message of a digest the provider could not compute.
inline constexpr const char* kSha256FailedText = "SHA-256 を計算できない";

// A digest fed piece by piece, for bytes hashed while they pass by (a copy).
class InstructionSha256;

class Sha256Stream {
public:
    Sha256Stream();
    // With `system_provider`, the system's provider even where the
    // processor's instructions would serve (the tests set the two side by side).
    explicit Sha256Stream(bool system_provider);
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    void feed(std::span<const std::uint8_t> bytes);
    // No result when the provider failed at any point.
    std::optional<std::string> finish_hex();
    // Begins a new digest with the provider already open, so that many files
    // hashed one after another open it once.
    void restart();

private:
    InstructionSha256* own_ = nullptr;
    void* algorithm_ = nullptr;
    void* hash_ = nullptr;
    bool failed_ = false;
};

// No result when the provider fails.
std::optional<std::string> sha256_hex(std::span<const std::uint8_t> bytes);
std::optional<std::string> sha256_hex(std::string_view bytes);
// No result and a Japanese message in `error` on failure. The file is hashed
// up to the size it had when it was opened.
std::optional<std::string> sha256_file(std::string_view path, std::string& error);

}  // namespace quarnel::platform
