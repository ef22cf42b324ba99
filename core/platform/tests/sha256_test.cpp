#include "core/platform/sha256.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <vector>

#include "core/platform/files.h"
#include "core/platform/sha256_instructions.h"
#include "core/platform/text.h"

namespace qp = quarnel::platform;

namespace {
constexpr const char* kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

std::string scratch(const char* name) {
    std::string folder = std::string(QUARNEL_TEST_TMP_DIR) + "\\platform_sha256_" +
                         std::to_string(GetCurrentProcessId());
    std::string error;
    qp::create_directories(folder, error);
    return folder + "\\" + name;
}
}  // namespace

TEST(Sha256, KnownVectors) {
    EXPECT_EQ(qp::sha256_hex(std::string_view()), kEmpty);
    EXPECT_EQ(qp::sha256_hex(std::string_view("abc")), kAbc);
    EXPECT_EQ(qp::sha256_hex(std::string_view("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// The processor's instructions, where this one has them, and the system's
// provider give the same digest at every length around the 64-byte block and
// its 56-byte padding edge, and of pieces that cut blocks anywhere.
TEST(Sha256, TheProcessorsInstructionsAndTheSystemsProviderAgree) {
    if (!qp::sha_instructions_available()) GTEST_SKIP() << "this processor has no SHA instructions";
    std::vector<std::uint8_t> bytes(3 * 65536 + 77);
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::uint8_t& b : bytes) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<std::uint8_t>(x);
    }
    qp::Sha256Stream own, system(true);
    auto digest = [](qp::Sha256Stream& s, std::span<const std::uint8_t> data, std::size_t piece) {
        s.restart();
        for (std::size_t at = 0; at < data.size(); at += piece) s.feed(data.subspan(at, std::min(piece, data.size() - at)));
        return s.finish_hex();
    };
    for (std::size_t n = 0; n <= 200; ++n) {
        const auto a = digest(own, std::span<const std::uint8_t>(bytes).first(n), 64);
        ASSERT_TRUE(a);
        EXPECT_EQ(a, digest(system, std::span<const std::uint8_t>(bytes).first(n), 64)) << n << " bytes";
    }
    for (std::size_t piece : {1u, 63u, 65u, 1000u, 65536u})
        EXPECT_EQ(digest(own, bytes, piece), digest(system, bytes, bytes.size())) << piece << "-byte pieces";
}

TEST(Sha256, RestartedStreamGivesEachDigestAlone) {
    qp::Sha256Stream stream;
    for (std::string_view text : {"abc", "", "abc"}) {
        stream.restart();
        stream.feed(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        EXPECT_EQ(stream.finish_hex(), text.empty() ? kEmpty : kAbc) << text;
    }
}

TEST(Sha256, FilesAcrossPieceBoundaries) {
    std::string error;
    const std::string empty = scratch("empty.bin");
    ASSERT_TRUE(qp::write_file(empty, "", error));
    EXPECT_EQ(qp::sha256_file(empty, error), kEmpty);
    for (std::size_t n : {3u, 32769u, 1048576u, 1048577u, 3u * 1048576u + 5u}) {
        std::string bytes(n, '\0');
        for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 7 + (i >> 12));
        const std::string path = scratch("piece.bin");
        ASSERT_TRUE(qp::write_file(path, bytes, error));
        const auto from_file = qp::sha256_file(path, error);
        ASSERT_TRUE(from_file) << error;
        EXPECT_EQ(*from_file, qp::sha256_hex(bytes)) << n;
    }
}

TEST(Sha256, MissingAndShrinkingFiles) {
    std::string error;
    EXPECT_FALSE(qp::sha256_file(scratch("missing.bin"), error));
    EXPECT_EQ(error.rfind("ファイルを開けない: ", 0), 0u) << error;
    EXPECT_NE(error.find("（OS の番号 2）"), std::string::npos);

    // Hashing a file that shrinks underneath: the reader keeps the size it
    // saw at opening, so the hash must fail rather than cover fewer bytes.
    const std::string path = scratch("shrink.bin");
    ASSERT_TRUE(qp::write_file(path, std::string(4 * 1048576, 'x'), error));
    auto file = qp::open_read_only_file(path, error);
    ASSERT_TRUE(file);
    HANDLE h = CreateFileW(qp::extended_length_path(path).c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The hash opens its own reader; shrink before, so its size is the new one
    // and the result covers exactly that; the earlier reader keeps the old one.
    LARGE_INTEGER at{};
    at.QuadPart = 10;
    SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
    SetEndOfFile(h);
    CloseHandle(h);
    EXPECT_EQ(qp::sha256_file(path, error), qp::sha256_hex(std::string(10, 'x')));
    std::vector<std::uint8_t> buf(1048576);
    EXPECT_FALSE(file->read_at(0, buf));
}
