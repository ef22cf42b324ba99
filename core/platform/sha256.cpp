#include "core/platform/sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/platform/files.h"

namespace quarnel::platform {
namespace {

constexpr const char* kReadFailed = "ファイルを読めない（読んでいる間に変わった可能性がある）";
constexpr const char* kHashFailed = kSha256FailedText;
constexpr std::size_t kFeedPiece = 1073741824;
constexpr std::size_t kFilePiece = 1048576;

}  // namespace

Sha256Stream::Sha256Stream() {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return;
    algorithm_ = algorithm;
    restart();
}

void Sha256Stream::restart() {
    if (hash_ != nullptr) BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(hash_));
    hash_ = nullptr;
    failed_ = false;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (algorithm_ != nullptr &&
        BCRYPT_SUCCESS(BCryptCreateHash(static_cast<BCRYPT_ALG_HANDLE>(algorithm_), &hash, nullptr, 0, nullptr, 0, 0)))
        hash_ = hash;
}

Sha256Stream::~Sha256Stream() {
    if (hash_ != nullptr) BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(hash_));
    if (algorithm_ != nullptr) BCryptCloseAlgorithmProvider(static_cast<BCRYPT_ALG_HANDLE>(algorithm_), 0);
}

void Sha256Stream::feed(std::span<const std::uint8_t> bytes) {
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
    if (hash_ == nullptr || failed_) return std::nullopt;
    unsigned char digest[32];
    if (!BCRYPT_SUCCESS(BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(hash_), digest, sizeof digest, 0)))
        return std::nullopt;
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
    auto file = open_read_only_file(path, error);
    if (!file) return std::nullopt;
    Sha256Stream hasher;
    const std::uint64_t size = file->size();
    // A piece, or the whole file when it is smaller: a fresh piece of 1 MiB
    // for every small file (evidence, a pseudo user's files) costs far more
    // than reading the file itself.
    const std::size_t capacity = static_cast<std::size_t>(std::clamp<std::uint64_t>(size, 1, kFilePiece));
    struct Buffer {
        std::size_t capacity;
        std::uint8_t* data = static_cast<std::uint8_t*>(_aligned_malloc(capacity, 32));
        ~Buffer() { _aligned_free(data); }
    } buffer{capacity};
    if (buffer.data == nullptr) {
        error = kHashFailed;
        return std::nullopt;
    }
    std::memset(buffer.data, 0, capacity);
    std::uint64_t done = 0;
    while (done < size) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, kFilePiece));
        if (!file->read_at(done, std::span<std::uint8_t>(buffer.data, n))) {
            error = kReadFailed;
            return std::nullopt;
        }
        hasher.feed(std::span<const std::uint8_t>(buffer.data, n));
        done += n;
    }
    auto digest = hasher.finish_hex();
    if (!digest) error = kHashFailed;
    return digest;
}

}  // namespace quarnel::platform
