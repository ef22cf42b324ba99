#include "core/sheets/zip.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/sheets/tests/zip_builder.h"

namespace quarnel::core::zip_test {
namespace {

using testing::build;
using testing::deflated;
using testing::RawArchive;
using testing::stored;

void put32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put16(std::string& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

std::size_t end_record(const std::string& b) { return b.rfind("PK\x05\x06"); }
std::size_t central_record(const std::string& b, int n = 0) {
    std::size_t at = b.find("PK\x01\x02");
    while (n-- > 0) at = b.find("PK\x01\x02", at + 1);
    return at;
}

std::string refusal(const std::string& bytes) {
    ZipArchive archive;
    std::string error;
    EXPECT_FALSE(read_zip(bytes, archive, error));
    return error;
}

std::string two_entries() {
    RawArchive a;
    a.entries = {stored("a.xml", "<a/>"), deflated("b.xml", std::string(100, 'b'))};
    return build(a);
}

TEST(ZipReader, EveryRefusalHasItsMessage) {
    struct Case {
        const char* what;
        std::function<std::string()> make;
        std::string message;
    };
    const std::string p = "zip の項目「a.xml」";
    const std::vector<Case> cases = {
        {"not a zip", [] { return std::string("<html>"); },
         "zip として読めない（.xlsx ではない。パスワードで暗号化した .xlsx と、.xls は読めない）"},
        {"an archive without entries", [] {
             std::string out, error;
             write_zip({}, out, error);
             return out;
         },
         "zip として読めない（.xlsx ではない。パスワードで暗号化した .xlsx と、.xls は読めない）"},
        {"bytes after the end record", [] { return two_entries() + "x"; },
         "zip の終わりの記録が見つからない（ファイルが途中で切れている）"},
        {"ZIP64 entry count", [] {
             RawArchive a;
             a.entries = {stored("a.xml", "<a/>")};
             a.total_override = 0xFFFF;
             return build(a);
         },
         "ZIP64 の zip は扱わない"},
        {"ZIP64 locator", [] {
             RawArchive a;
             a.entries = {stored("a.xml", "<a/>")};
             a.entries[0].central_extra = std::string("PK\x06\x07", 4) + std::string(16, '\0');
             return build(a);
         },
         "ZIP64 の zip は扱わない"},
        {"volumes in the end record", [] {
             std::string b = two_entries();
             put16(b, end_record(b) + 4, 1);
             return b;
         },
         "複数の巻に分かれた zip は扱わない"},
        {"volumes in a central record", [] {
             RawArchive a;
             a.entries = {stored("a.xml", "<a/>")};
             a.disk = 1;
             return build(a);
         },
         "複数の巻に分かれた zip は扱わない"},
        {"central directory outside", [] {
             std::string b = two_entries();
             put32(b, end_record(b) + 12, 5000);
             return b;
         },
         "zip の中央ディレクトリーの場所が、ファイルの外を指している"},
        {"broken first central record", [] {
             std::string b = two_entries();
             b[central_record(b)] = 'X';
             return b;
         },
         "zip の中央ディレクトリーが壊れている（0 番めの項目）"},
        {"encrypted", [] {
             RawArchive a;
             a.entries = {stored("a.xml", "<a/>")};
             a.entries[0].flags = 1;
             return build(a);
         },
         p + "が暗号化されている（暗号化した zip は扱わない）"},
        {"ZIP64 extra field", [] {
             RawArchive a;
             a.entries = {stored("a.xml", "<a/>")};
             a.entries[0].central_extra = std::string("\x01\x00\x00\x00", 4);
             return build(a);
         },
         p + "が ZIP64 の形（ZIP64 の zip は扱わない）"},
        // A sound archive marked as ZIP64 in its local parts only: refused
        // for that, never said to be damaged.
        {"ZIP64 data descriptor", [] {
             RawArchive a;
             a.entries = {deflated("a.xml", "<a>abc</a>")};
             a.entries[0].descriptor = true;
             a.entries[0].wide_descriptor = true;
             a.entries[0].local_extra = std::string("\x01\x00\x10\x00", 4) + std::string(16, '\0');
             return build(a);
         },
         p + "のローカルのヘッダーが ZIP64 の形（ZIP64 の zip は扱わない）"},
        {"ZIP64 local sizes", [] {
             RawArchive a;
             a.entries = {stored("a.xml", "<a/>")};
             a.entries[0].local_sizes_max = true;
             a.entries[0].local_extra = std::string("\x01\x00\x10\x00\x04\0\0\0\0\0\0\0\x04\0\0\0\0\0\0\0", 20);
             return build(a);
         },
         p + "のローカルのヘッダーが ZIP64 の形（ZIP64 の zip は扱わない）"},
        {"unknown method", [] {
             RawArchive a;
             a.entries = {stored("a.xml", "<a/>")};
             a.entries[0].method = 12;
             return build(a);
         },
         p + "の圧縮の方法（12）は扱わない（圧縮なしと deflate だけ）"},
        {"names differing in case", [] {
             RawArchive a;
             a.entries = {stored("a.xml", "<a/>"), stored("A.XML", "<a/>")};
             return build(a);
         },
         "zip の項目「A.XML」が 2 つある（同じ名前の項目がある zip は扱わない）"},
        {"local header missing", [] {
             std::string b = two_entries();
             put32(b, central_record(b) + 42, 1);
             return b;
         },
         p + "のローカルのヘッダーが見つからない"},
        {"local name differs", [] {
             RawArchive a;
             a.entries = {stored("a.xml", "<a/>")};
             a.entries[0].local_name = "A.xml";
             return build(a);
         },
         p + "のローカルのヘッダーが、中央ディレクトリーと合わない"},
        {"local CRC differs", [] {
             RawArchive a;
             a.entries = {stored("a.xml", "<a/>")};
             a.entries[0].local_crc_override = 7;
             return build(a);
         },
         p + "のローカルのヘッダーの大きさか CRC-32 が、中央ディレクトリーと合わない"},
        {"stored sizes differ", [] {
             RawArchive a;
             a.entries = {stored("a.xml", "<a/>")};
             a.entries[0].size = 5;
             return build(a);
         },
         p + "は圧縮なしなのに、大きさが合わない"},
        {"data into the central directory", [] {
             RawArchive a;
             a.entries = {stored("a.xml", "<a/>")};
             std::string b = build(a);
             for (const std::size_t at : {std::size_t{18}, std::size_t{22}}) put32(b, at, 20);
             for (const std::size_t at : {std::size_t{20}, std::size_t{24}}) put32(b, central_record(b) + at, 20);
             return b;
         },
         p + "の中身が、ファイルの外にはみ出している"},
        {"descriptor differs", [] {
             RawArchive a;
             a.entries = {deflated("a.xml", "<a/>")};
             a.entries[0].descriptor = true;
             std::string b = build(a);
             const std::size_t d = b.find("PK\x07\x08");
             put32(b, d + 4, 1);
             return b;
         },
         p + "のデータ記述子が、中央ディレクトリーと合わない"},
        {"two entries sharing a local header", [] {
             std::string b = two_entries();
             put32(b, central_record(b, 1) + 42, 0);
             return b;
         },
         "zip の項目「b.xml」のローカルのヘッダーが、中央ディレクトリーと合わない"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refusal(c.make()), c.message);
    }
}

TEST(ZipReader, OverlapAndEmptyNameAreRefused) {
    // b's local header lies inside a's data.
    RawArchive a;
    a.entries = {stored("b.xml", "<b/>")};
    std::string inner = build(a);
    const std::string local_b = inner.substr(0, inner.find("PK\x01\x02"));
    RawArchive outer;
    outer.entries = {stored("a.xml", "xx" + local_b)};
    std::string bytes = build(outer);
    // A second central record for b pointing at the copy inside a's data.
    const std::size_t end = end_record(bytes);
    const std::size_t central = central_record(bytes);
    std::string record = inner.substr(inner.find("PK\x01\x02"), 46 + 5);
    put32(record, 42, 30 + 5 + 2);
    bytes.insert(end, record);
    put16(bytes, end + record.size() + 8, 2);
    put16(bytes, end + record.size() + 10, 2);
    put32(bytes, end + record.size() + 12, static_cast<std::uint32_t>(end + record.size() - central));
    EXPECT_EQ(refusal(bytes), "zip の項目が重なっている（「a.xml」と「b.xml」）");

    RawArchive unnamed;
    unnamed.entries = {stored("", "x")};
    EXPECT_EQ(refusal(build(unnamed)), "zip の 0 番めの項目の名前が正しくない");
}

TEST(ZipReader, SizeLimitComesFirstAndHasBothNumbers) {
    std::string big(kZipMaxReadBytes + 1, 'x');
    EXPECT_EQ(refusal(big), "ファイルが大きすぎる（268435457 バイト。268435456 バイトまで）");
    big.pop_back();
    EXPECT_EQ(refusal(big), "zip として読めない（.xlsx ではない。パスワードで暗号化した .xlsx と、.xls は読めない）");
}

TEST(ZipReader, ReadsDescriptorsCommentsAndFindsNamesWithoutCase) {
    for (const bool signature : {true, false}) {
        RawArchive a;
        a.entries = {deflated("xl/workbook.xml", "<workbook/>"), stored("[Content_Types].xml", "<Types/>")};
        a.entries[0].descriptor = true;
        a.entries[0].descriptor_signature = signature;
        a.comment = "note";
        a.between = "gap";
        const std::string bytes = build(a);
        ZipArchive archive;
        std::string error;
        ASSERT_TRUE(read_zip(bytes, archive, error)) << error;
        ASSERT_EQ(archive.entries.size(), 2u);
        EXPECT_EQ(archive.comment, "note");
        const ZipEntry* e = find_zip_entry(archive, "XL/WORKBOOK.XML");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(zip_entry_index(archive, "[content_types].xml"), 1u);
        EXPECT_EQ(zip_entry_index(archive, "xl/missing.xml"), 2u);
        std::string out;
        ASSERT_TRUE(extract_zip_entry(archive, *e, 11, out, error)) << error;
        EXPECT_EQ(out, "<workbook/>");
        EXPECT_FALSE(extract_zip_entry(archive, *e, 10, out, error));
        EXPECT_EQ(error, "zip の項目「xl/workbook.xml」が大きすぎる（展開すると 11 バイト。10 バイトまで）");
    }
}

TEST(ZipExtract, StreamsOfTheWrongLengthAndBadCrcAreRefused) {
    const std::string content(5000, 'q');
    struct Case {
        const char* what;
        std::int64_t size_change;
        std::uint32_t crc_change;
        std::string message;
    };
    const std::string p = "zip の項目「s.xml」";
    for (const Case& c : std::vector<Case>{
             {"longer than recorded", -1, 0, p + "を展開できない（圧縮したデータが壊れているか、大きさが記録と違う）"},
             {"shorter than recorded", +1, 0, p + "を展開できない（圧縮したデータが壊れているか、大きさが記録と違う）"},
             {"bad CRC", 0, 1, p + "の CRC-32 が合わない（中身が壊れている）"}}) {
        SCOPED_TRACE(c.what);
        RawArchive a;
        a.entries = {deflated("s.xml", content)};
        a.entries[0].size = static_cast<std::uint32_t>(static_cast<std::int64_t>(content.size()) + c.size_change);
        a.entries[0].crc ^= c.crc_change;
        const std::string bytes = build(a);
        ZipArchive archive;
        std::string error;
        ASSERT_TRUE(read_zip(bytes, archive, error)) << error;
        std::string out;
        EXPECT_FALSE(extract_zip_entry(archive, archive.entries[0], 1 << 20, out, error));
        EXPECT_EQ(error, c.message);
    }
}

TEST(ZipWriter, NamesAreCheckedAndArchivesReadBack) {
    std::string out, error;
    for (const std::string& name : {std::string("a\\b"), std::string("\x80.xml")}) {
        EXPECT_FALSE(write_zip({{name, "x"}}, out, error));
        EXPECT_EQ(error, "zip の項目の名前は、ASCII の文字だけにする");
    }
    EXPECT_FALSE(write_zip({{std::string(65535, 'a'), "x"}}, out, error));
    EXPECT_EQ(error, "zip の項目の名前が正しくない");

    ASSERT_TRUE(write_zip({}, out, error));
    EXPECT_EQ(out.size(), 22u);

    ASSERT_TRUE(write_zip({{"a.xml", "<a/>"}, {"empty", ""}, {"b/c.xml", std::string(3000, 'z')}}, out, error));
    std::string again;
    ASSERT_TRUE(write_zip({{"a.xml", "<a/>"}, {"empty", ""}, {"b/c.xml", std::string(3000, 'z')}}, again, error));
    EXPECT_EQ(out, again);
    ZipArchive archive;
    ASSERT_TRUE(read_zip(out, archive, error)) << error;
    ASSERT_EQ(archive.entries.size(), 3u);
    for (const ZipEntry& e : archive.entries) {
        EXPECT_EQ(e.method, 8);
        EXPECT_EQ(e.mod_date, 0x21);
    }
    std::string content;
    ASSERT_TRUE(extract_zip_entry(archive, archive.entries[2], 3000, content, error));
    EXPECT_EQ(content, std::string(3000, 'z'));
    ASSERT_TRUE(extract_zip_entry(archive, archive.entries[1], 0, content, error));
    EXPECT_EQ(content, "");
}

TEST(ZipRewriter, KeptEntriesAreByteForByteAndReplacedOnesDeflated) {
    RawArchive a;
    a.entries = {stored("keep.xml", "<keep/>"), stored("swap.xml", "<old/>"), deflated("d.xml", "<d/>")};
    a.entries[2].descriptor = true;
    a.entries[0].flags = 0x0800;
    a.comment = "kept comment";
    a.between = "junk";
    const std::string bytes = build(a);
    ZipArchive archive;
    std::string error;
    ASSERT_TRUE(read_zip(bytes, archive, error)) << error;

    std::string out;
    EXPECT_FALSE(rewrite_zip(archive, {std::nullopt}, out, error));
    EXPECT_EQ(error, "差し替えの数が、zip の項目の数と合わない");

    ASSERT_TRUE(rewrite_zip(archive, {std::nullopt, std::string("<new/>"), std::nullopt}, out, error)) << error;
    ZipArchive copy;
    ASSERT_TRUE(read_zip(out, copy, error)) << error;
    EXPECT_EQ(copy.comment, "kept comment");
    for (const std::size_t i : {std::size_t{0}, std::size_t{2}}) {
        const ZipEntry& before = archive.entries[i];
        const ZipEntry& after = copy.entries[i];
        EXPECT_EQ(bytes.substr(before.local_header_offset, before.data_end - before.local_header_offset),
                  out.substr(after.local_header_offset, after.data_end - after.local_header_offset));
        std::string c1 = bytes.substr(before.central_offset, before.central_length);
        std::string c2 = out.substr(after.central_offset, after.central_length);
        put32(c1, 42, 0);
        put32(c2, 42, 0);
        EXPECT_EQ(c1, c2);
    }
    const ZipEntry& swapped = copy.entries[1];
    EXPECT_EQ(swapped.method, 8);
    EXPECT_EQ(swapped.flags, 0);
    std::string content;
    ASSERT_TRUE(extract_zip_entry(copy, swapped, 100, content, error)) << error;
    EXPECT_EQ(content, "<new/>");
    EXPECT_GE(static_cast<unsigned char>(out[swapped.central_offset + 6]), 20);
}

}  // namespace
}  // namespace quarnel::core::zip_test
