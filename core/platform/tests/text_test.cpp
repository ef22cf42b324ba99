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
