#include "core/platform/text.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <stdexcept>

namespace qc = quarnel::core;
namespace qp = quarnel::platform;

TEST(TextFunctions, FoldingAndComparisons) {
    EXPECT_EQ(qc::to_lower_ascii("AbC\xC3\x84z"), "abc\xC3\x84z");
    EXPECT_TRUE(qc::equals_ignoring_case("ABC", "abc"));
    // Ä and ä differ in case only outside ASCII: not equal.
    EXPECT_FALSE(qc::equals_ignoring_case("\xC3\x84", "\xC3\xA4"));
    EXPECT_FALSE(qc::equals_ignoring_case("ab", "abc"));
    EXPECT_TRUE(qc::ends_with_ignoring_case("x.VST3", ".vst3"));
    EXPECT_FALSE(qc::ends_with_ignoring_case("a", "ab"));
    EXPECT_TRUE(qc::ends_with_ignoring_case("a", ""));
}

TEST(TextFunctions, ExtensionsNamesAndJoins) {
    struct Ext { const char* in; const char* out; };
    for (const Ext& c : {Ext{"Plugin.VST3", ".vst3"}, Ext{"a.b.c", ".c"}, Ext{".hidden", ""},
                         Ext{"noext", ""}, Ext{"C:\\a.b\\c", ".b\\c"}})
        EXPECT_EQ(qc::lower_case_extension(c.in), c.out) << c.in;
    struct Name { const char* in; const char* out; };
    for (const Name& c : {Name{"C:\\x\\y\\\\", "y"}, Name{"C:/x/y", "y"}, Name{"plain", "plain"},
                          Name{"\\/\\", ""}, Name{"", ""}})
        EXPECT_EQ(qc::file_name_of(c.in), c.out) << c.in;
    EXPECT_EQ(qc::join_path("", "b"), "b");
    EXPECT_EQ(qc::join_path("a\\", "b"), "a\\b");
    EXPECT_EQ(qc::join_path("a/", "b"), "a/b");
    EXPECT_EQ(qc::join_path("a", "\\b"), "a\\\\b");
}

TEST(TextFunctions, LongPathPrefixAndModuleClasses) {
    EXPECT_EQ(qc::strip_long_path_prefix("\\\\?\\UNC\\srv\\sh\\x"), "\\\\srv\\sh\\x");
    EXPECT_EQ(qc::strip_long_path_prefix("\\\\?\\unc\\srv\\sh\\x"), "\\\\srv\\sh\\x");
    EXPECT_EQ(qc::strip_long_path_prefix("\\\\?\\C:\\x"), "C:\\x");
    EXPECT_EQ(qc::strip_long_path_prefix("\\\\.\\COM1"), "\\\\.\\COM1");
    EXPECT_EQ(qc::strip_long_path_prefix("C:\\x"), "C:\\x");

    EXPECT_EQ(qc::classify_module_path("", "c:\\r.exe", "c:\\w"), "unknown");
    EXPECT_EQ(qc::classify_module_path("\\\\?\\C:\\W\\runner\\R.EXE", "c:\\w\\runner\\r.exe", "C:\\W"),
              "runner");
    EXPECT_EQ(qc::classify_module_path("C:\\W\\older\\x\\p.vst3", "", "c:\\w\\"), "plugin");
    EXPECT_EQ(qc::classify_module_path("C:\\W\\Plugin\\p.vst3", "", "c:\\w"), "plugin");
    EXPECT_EQ(qc::classify_module_path("C:\\Windows\\System32\\ntdll.dll", "c:\\r.exe", "c:\\w"),
              "other");
    EXPECT_EQ(qc::classify_module_path("C:\\W\\plugin2\\p.vst3", "", "c:\\w"), "other");
}

TEST(TextFunctions, DataUri) {
    const std::uint8_t zero[] = {0};
    EXPECT_EQ(qc::to_data_uri("image/png", zero), "data:image/png;base64,AA==");
    EXPECT_EQ(qc::to_data_uri("image/png", {}), "data:image/png;base64,");
    const std::uint8_t text[] = {'f', 'o', 'o', 'b', 'a'};
    EXPECT_EQ(qc::to_data_uri("t", text), "data:t;base64,Zm9vYmE=");
    const std::uint8_t three[] = {0xFF, 0xFE, 0xFD};
    EXPECT_EQ(qc::to_data_uri("t", three), "data:t;base64,//79");
}

TEST(Conversions, RoundTripAndReplacement) {
    EXPECT_EQ(qp::to_wide(""), L"");
    EXPECT_EQ(qp::to_utf8(L""), "");
    const std::string japanese = "日本語のテキスト \xF0\x9F\x8E\xB5";
    EXPECT_EQ(qp::to_utf8(qp::to_wide(japanese)), japanese);
    // Ill-formed input is replaced, never refused.
    EXPECT_EQ(qp::to_wide("a\xFF" "b"), std::wstring(L"a\xFFFD" L"b"));
    const wchar_t lone[] = {L'x', static_cast<wchar_t>(0xD800), 0};
    EXPECT_EQ(qp::to_utf8(lone), "x\xEF\xBF\xBD");
}

TEST(Conversions, Arguments) {
    EXPECT_TRUE(qp::utf8_arguments(0, nullptr).empty());
    const wchar_t* argv[] = {L"prog", nullptr, L"", L"\x00E4"};
    EXPECT_TRUE(qp::utf8_arguments(4, nullptr).empty());
    const auto list = qp::utf8_arguments(4, argv);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0], "prog");
    EXPECT_EQ(list[1], "");
    EXPECT_EQ(list[2], "");
    EXPECT_EQ(list[3], "\xC3\xA4");
}

TEST(PathForms, ExtendedLengthForms) {
    EXPECT_EQ(qp::extended_length_path("C:\\Temp\\a.txt"), L"\\\\?\\C:\\Temp\\a.txt");
    EXPECT_EQ(qp::extended_length_path("\\\\server\\share\\f"), L"\\\\?\\UNC\\server\\share\\f");
    EXPECT_EQ(qp::extended_length_path("\\\\?\\C:\\x"), L"\\\\?\\C:\\x");
    EXPECT_EQ(qp::extended_length_path("\\\\.\\pipe\\x"), L"\\\\.\\pipe\\x");
    EXPECT_EQ(qp::extended_length_path("C:/a/b"), L"\\\\?\\C:\\a\\b");
    EXPECT_EQ(qp::extended_length_path(""), L"");

    wchar_t current[1024];
    const DWORD n = GetCurrentDirectoryW(1024, current);
    ASSERT_GT(n, 0u);
    std::wstring expected = L"\\\\?\\" + std::wstring(current, n);
    if (expected.back() != L'\\') expected.push_back(L'\\');
    EXPECT_EQ(qp::extended_length_path("rel\\x.txt"), expected + L"rel\\x.txt");
    EXPECT_EQ(qp::absolute_path("C:\\a\\..\\b"), "C:\\b");
    EXPECT_EQ(qp::absolute_path(""), "");
}

TEST(PathForms, LongPathNeedsSecondCall) {
    std::string path = "C:\\";
    while (path.size() < 700) path += "abcdefghij\\";
    const std::wstring full = qp::full_path_wide(path);
    EXPECT_EQ(full.size(), path.size());
}

// The strict walk: over-long forms, surrogates, values above U+10FFFF and
// sequences cut short are refused; NUL is a character.
TEST(Utf8, SequencesValidityAndCodePoints) {
    struct Case {
        std::string text;
        std::size_t length;  // of the sequence at byte 0
        std::uint32_t code;
    };
    const Case cases[] = {
        {std::string(1, '\0'), 1, 0},
        {"A", 1, 0x41},
        {"\xC2\x80", 2, 0x80},
        {"\xDF\xBF", 2, 0x7FF},
        {"\xC0\x80", 0, 0},  // over-long NUL
        {"\xC1\xBF", 0, 0},
        {"\xE0\xA0\x80", 3, 0x800},
        {"\xE0\x9F\xBF", 0, 0},  // over-long
        {"\xED\x9F\xBF", 3, 0xD7FF},
        {"\xED\xA0\x80", 0, 0},  // U+D800
        {"\xED\xBF\xBF", 0, 0},  // U+DFFF
        {"\xEE\x80\x80", 3, 0xE000},
        {"\xEF\xBF\xBF", 3, 0xFFFF},
        {"\xF0\x90\x80\x80", 4, 0x10000},
        {"\xF0\x8F\xBF\xBF", 0, 0},  // over-long
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"\xF4\x90\x80\x80", 0, 0},  // U+110000
        {"\xF5\x80\x80\x80", 0, 0},
        {"\xF8\x88\x80\x80\x80", 0, 0},
        {"\x80", 0, 0},
        {"\xBF", 0, 0},
        {"\xFF", 0, 0},
        {"\xE3\x81", 0, 0},  // cut short
        {"\xF0\x9F\x98", 0, 0},
        {"\xC3\x28", 0, 0},  // continuation missing
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qc::utf8_sequence_length(c.text, 0), c.length) << c.text;
        std::uint32_t code = 0;
        EXPECT_EQ(qc::decode_utf8(c.text, 0, code), c.length) << c.text;
        if (c.length > 0) {
            EXPECT_EQ(code, c.code) << c.text;
        }
        EXPECT_EQ(qc::is_valid_utf8(c.text), c.length == c.text.size()) << c.text;
        // The same behind a run of ASCII longer than one word.
        EXPECT_EQ(qc::is_valid_utf8("plain ascii text " + c.text), c.length == c.text.size()) << c.text;
    }
    EXPECT_TRUE(qc::is_valid_utf8(""));
    EXPECT_FALSE(qc::is_valid_utf8("abcdefgh\xFF"));
    EXPECT_EQ(qc::utf8_sequence_length("a\xE3\x81\x82", 1), 3u);
}

TEST(Utf8, EncodingCodePoints) {
    struct Case {
        std::uint32_t code;
        std::string text;
    };
    const Case cases[] = {{0, std::string(1, '\0')}, {0x7F, "\x7F"},          {0x80, "\xC2\x80"},
                          {0x7FF, "\xDF\xBF"},       {0x800, "\xE0\xA0\x80"}, {0xFFFD, "\xEF\xBF\xBD"},
                          {0xD800, "\xED\xA0\x80"},  {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"}};
    for (const Case& c : cases) {
        std::string out = "x";
        qc::append_utf8(out, c.code);
        EXPECT_EQ(out, "x" + c.text) << c.code;
    }
}

// Both byte orders, pairs joined, and half of a pair replaced by what the
// caller chose, never read past the units it may read.
TEST(Utf16, DecodingUnitsOfEitherOrder) {
    struct Case {
        std::vector<std::uint16_t> units;
        std::size_t offset;
        std::size_t max_units;
        std::string text;
    };
    const Case cases[] = {
        {{0x41, 0x3042}, 0, 10, "A\xE3\x81\x82"},
        {{0xD83D, 0xDE00}, 0, 10, "\xF0\x9F\x98\x80"},
        {{0xD83D, 0xDE00}, 0, 1, "!"},        // the partner lies beyond the limit
        {{0xDE00, 0x41}, 0, 10, "!A"},        // a low half first
        {{0xD83D, 0x41}, 0, 10, "!A"},        // a high half without its partner
        {{0xD83D, 0xD83D, 0xDE00}, 0, 10, "!\xF0\x9F\x98\x80"},
        {{0x41, 0, 0x1F}, 0, 10, std::string("A\0\x1F", 3)},  // NUL and controls pass
        {{0x41, 0x42}, 2, 10, "B"},
        {{0x41}, 4, 10, ""},                  // an offset past the end
    };
    for (const Case& c : cases) {
        for (const auto order : {qc::ByteOrder::little_endian, qc::ByteOrder::big_endian}) {
            std::vector<std::uint8_t> bytes;
            for (const std::uint16_t u : c.units) {
                const auto high = static_cast<std::uint8_t>(u >> 8), low = static_cast<std::uint8_t>(u);
                bytes.push_back(order == qc::ByteOrder::little_endian ? low : high);
                bytes.push_back(order == qc::ByteOrder::little_endian ? high : low);
            }
            EXPECT_EQ(qc::utf16_bytes_to_utf8(bytes, c.offset, c.max_units, order, "!"), c.text)
                << c.text << (order == qc::ByteOrder::big_endian ? " big" : " little");
        }
    }
    // A unit cut by the end of the bytes is not read.
    const std::vector<std::uint8_t> odd = {0x41, 0x00, 0x42};
    EXPECT_EQ(qc::utf16_bytes_to_utf8(odd, 0, 10, qc::ByteOrder::little_endian, "!"), "A");
}

// Bad bytes are replaced one by one; NUL only where asked.
TEST(Utf8, ReplacingInvalidBytes) {
    const std::string R = "\xEF\xBF\xBD";
    struct Case {
        std::string in, kept_nul, replaced_nul;
    };
    const Case cases[] = {
        {"", "", ""},
        {"テスト", "テスト", "テスト"},
        {std::string("a\0b", 3), std::string("a\0b", 3), "a" + R + "b"},
        {"a\xFF" "b", "a" + R + "b", "a" + R + "b"},
        {"\xE3\x81", R + R, R + R},
        {"\xED\xA0\x80", R + R + R, R + R + R},
        {"\xC0\xAF", R + R, R + R},
        {"\xF4\x90\x80\x80!", R + R + R + R + "!", R + R + R + R + "!"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qc::replace_invalid_utf8(c.in), c.kept_nul) << c.in;
        EXPECT_EQ(qc::replace_invalid_utf8(c.in, qc::NulByte::replace), c.replaced_nul) << c.in;
        std::string out = "<";
        qc::append_replacing_invalid_utf8(out, c.in);
        EXPECT_EQ(out, "<" + c.kept_nul) << c.in;
    }
}

// Cut before the first character that does not fit; a bad byte (and, where
// asked, NUL) becomes "?".
TEST(Utf8, TruncatingAtCharacterBoundaries) {
    struct Case {
        std::string in;
        std::size_t limit;
        std::string kept_nul, replaced_nul;
    };
    const Case cases[] = {
        {"a\xC3\xA9", 2, "a", "a"},
        {"a\xC3\xA9", 3, "a\xC3\xA9", "a\xC3\xA9"},  // exactly at the end
        {"a\xFF" "b", 10, "a?b", "a?b"},
        {"テスト", 7, "テス", "テス"},
        {"テスト", 6, "テス", "テス"},  // exactly at a boundary
        {"short", 100, "short", "short"},
        {"\xC3\x28", 10, "?(", "?("},
        {"\xE3\x81", 1, "?", "?"},
        {"abc", 0, "", ""},
        {"", 0, "", ""},
        {std::string("a\0b", 3), 3, std::string("a\0b", 3), "a?b"},
        {"\xF0\x9F\x98\x80z", 3, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qc::truncate_utf8(c.in, c.limit), c.kept_nul) << c.in << " " << c.limit;
        EXPECT_EQ(qc::truncate_utf8(c.in, c.limit, qc::NulByte::replace), c.replaced_nul) << c.in << " " << c.limit;
    }
}
