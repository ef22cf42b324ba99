#include "core/platform/content_digest.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/platform/files.h"

namespace qp = quarnel::platform;

namespace {

std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 12));
    return bytes;
}

}  // namespace

// The published function's values (xxhsum -H1), at every length class of its
// tail, whole and fed in pieces that cut its 32-byte stripes anywhere, and
// read from a file across the read pieces.
TEST(ContentDigest, KnownValuesWholeInPiecesAndFromAFile) {
    const std::string text = "Nobody inspects the spammish repetition";
    EXPECT_EQ(qp::content_digest({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}),
              0xfbcea83c8a378bf1ull);
    struct Case {
        std::size_t length;
        std::uint64_t digest;
    };
    const Case cases[] = {{0, 0xef46db3751d8e999ull},   {3, 0x9ff70a635a6209abull},  {31, 0x0f187c62b1e722b7ull},
                          {32, 0x91b0cb0931a8c629ull},  {33, 0x931b043cf8d65b94ull}, {100, 0x8e2272c08247d5dbull},
                          {1048577, 0x36dfd10b50497bffull}};
    const std::string folder =
        std::string(QUARNEL_TEST_TMP_DIR) + "\\platform_content_digest_" + std::to_string(GetCurrentProcessId());
    std::string error;
    ASSERT_TRUE(qp::create_directories(folder, error)) << error;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::vector<std::uint8_t> bytes = pattern(c.length);
        EXPECT_EQ(qp::content_digest(bytes), c.digest);
        for (std::size_t piece : {1u, 7u, 32u, 33u, 4096u}) {
            qp::ContentDigest d;
            d.feed({});
            for (std::size_t at = 0; at < bytes.size(); at += piece)
                d.feed(std::span<const std::uint8_t>(bytes).subspan(at, std::min(piece, bytes.size() - at)));
            EXPECT_EQ(d.finish(), c.digest) << piece << "-byte pieces";
        }
        const std::string path = folder + "\\bytes.bin";
        ASSERT_TRUE(qp::write_file(path, std::span<const std::uint8_t>(bytes), error)) << error;
        EXPECT_EQ(qp::content_digest_file(path, error), c.digest);
    }
    EXPECT_FALSE(qp::content_digest_file(folder + "\\missing.bin", error));
    EXPECT_NE(error.find("開けない"), std::string::npos) << error;
}
