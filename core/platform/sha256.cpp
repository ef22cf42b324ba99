#include "core/platform/sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/platform/files.h"
#include "core/platform/sha256_instructions.h"

namespace quarnel::platform {
namespace {

constexpr const char* kHashFailed = kSha256FailedText;
constexpr std::size_t kFeedPiece = 1073741824;

}  // namespace

Sha256Stream::Sha256Stream() : Sha256Stream(false) {}

Sha256Stream::Sha256Stream(bool system_provider) {
    if (!system_provider && sha_instructions_available()) {
        own_ = new InstructionSha256();
        return;
    }
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return;
    algorithm_ = algorithm;
    restart();
}

void Sha256Stream::restart() {
    if (own_ != nullptr) {
        own_->restart();
        return;
    }
    if (hash_ != nullptr) BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(hash_));
    hash_ = nullptr;
    failed_ = false;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (algorithm_ != nullptr &&
        BCRYPT_SUCCESS(BCryptCreateHash(static_cast<BCRYPT_ALG_HANDLE>(algorithm_), &hash, nullptr, 0, nullptr, 0, 0)))
        hash_ = hash;
}

Sha256Stream::~Sha256Stream() {
    delete own_;
    if (hash_ != nullptr) BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(hash_));
    if (algorithm_ != nullptr) BCryptCloseAlgorithmProvider(static_cast<BCRYPT_ALG_HANDLE>(algorithm_), 0);
}

void Sha256Stream::feed(std::span<const std::uint8_t> bytes) {
    if (own_ != nullptr) {
        own_->feed(bytes);
        return;
    }
    const std::uint8_t* at = bytes.data();
    std::size_t length = bytes.size();
    while (hash_ != nullptr && !failed_ && length > 0) {
        const std::size_t piece = std::min(length, kFeedPiece);
        if (!BCRYPT_SUCCESS(BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(hash_), const_cast<PUCHAR>(at),
                                           static_cast<ULONG>(piece), 0))) {
            failed_ = true;
            return;
        }
        at += piece;
        length -= piece;
    }
}

std::optional<std::string> Sha256Stream::finish_hex() {
    unsigned char digest[32];
    if (own_ != nullptr) {
        const std::array<std::uint8_t, 32> d = own_->finish();
        std::memcpy(digest, d.data(), sizeof digest);
    } else {
        if (hash_ == nullptr || failed_) return std::nullopt;
        if (!BCRYPT_SUCCESS(BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(hash_), digest, sizeof digest, 0)))
            return std::nullopt;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (unsigned char b : digest) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

std::optional<std::string> sha256_hex(std::span<const std::uint8_t> bytes) {
    Sha256Stream hasher;
    hasher.feed(bytes);
    return hasher.finish_hex();
}

std::optional<std::string> sha256_hex(std::string_view bytes) {
    return sha256_hex(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::string> sha256_file(std::string_view path, std::string& error) {
    Sha256Stream hasher;
    if (!read_file_pieces(path, [&](std::span<const std::uint8_t> piece) { hasher.feed(piece); }, kHashFailed, error))
        return std::nullopt;
    auto digest = hasher.finish_hex();
    if (!digest) error = kHashFailed;
    return digest;
}

}  // namespace quarnel::platform
