#include "core/export_writers/export_text.h"

#include <gtest/gtest.h>

#include "core/export_writers/csv.h"
#include "core/platform/text.h"
#include "core/words/verdict.h"

namespace quarnel::core {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(ExportText, EscapesWalkUtf8StrictlyAndDiffer) {
    struct Case {
        std::string in, html, attribute, element, csv;
    } cases[] = {
        {"a<b>&\"'", "a&lt;b&gt;&amp;&quot;&#39;", "a&lt;b&gt;&amp;&quot;&apos;", "a&lt;b&gt;&amp;&quot;&apos;",
         "a<b>&\"'"},
        {"\xC3\x28", R + "(", R + "(", R + "(", R + "("},
        {"\xC0\xAF", R + R, R + R, R + R, R + R},
        {"\xED\xA0\x80", R + R + R, R + R + R, R + R + R, R + R + R},
        {"\xE3\x81", R + R, R + R, R + R, R + R},
        {"t\tl\nc\r", "t\tl\nc" + R, "t&#9;l&#10;c&#13;", "t\tl\nc&#13;", "t\tl\nc\r"},
        {"\xE2\x80\xAE|\xC2\x85|\xE2\x81\xA6", R + "|" + R + "|" + R, "\xE2\x80\xAE|\xC2\x85|\xE2\x81\xA6",
         "\xE2\x80\xAE|\xC2\x85|\xE2\x81\xA6", "\xE2\x80\xAE|\xC2\x85|\xE2\x81\xA6"},
        {std::string("a\0b\x01", 4), "a" + R + "b" + R, "a" + R + "b" + R, "a" + R + "b" + R, "a" + R + "b\x01"},
        {"\xEF\xBF\xBE\x7F", R + R, R + "\x7F", R + "\x7F", "\xEF\xBF\xBE\x7F"},
        // Noncharacters, which an HTML5 parser reports, leave only the page.
        {"\xEF\xB7\x90|\xF0\x9F\xBF\xBF", R + "|" + R, "\xEF\xB7\x90|\xF0\x9F\xBF\xBF", "\xEF\xB7\x90|\xF0\x9F\xBF\xBF",
         "\xEF\xB7\x90|\xF0\x9F\xBF\xBF"},
        {"日本\xF0\x9F\x8E\xB5\xF8", "日本\xF0\x9F\x8E\xB5" + R, "日本\xF0\x9F\x8E\xB5" + R, "日本\xF0\x9F\x8E\xB5" + R,
         "日本\xF0\x9F\x8E\xB5" + R},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escape_xml_text(c.in), c.html) << c.in;
        EXPECT_EQ(escape_xml_attribute(c.in, true), c.attribute) << c.in;
        EXPECT_EQ(escape_xml_attribute(c.in, false), c.element) << c.in;
        EXPECT_EQ(replace_invalid_utf8(c.in, NulByte::replace), c.csv) << c.in;
    }
}

TEST(ExportText, VerdictWordsAndGroupLabels) {
    struct Case {
        const char* word;
        const char* text;
        int severity;
    } cases[] = {{"crashed", "落ちた・固まった", 5}, {"fail", "不合格", 4}, {"warn", "警告", 3}, {"not_run", "未実施", 2},
                 {"pass", "合格", 1},            {"reference", "参考", 0}, {"Pass", "参考", 0}, {"", "参考", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(verdict_text(c.word), c.text) << c.word;
        EXPECT_EQ(verdict_severity(c.word), c.severity) << c.word;
    }
    EXPECT_TRUE(group_display_name("G01").starts_with("G01 "));
    EXPECT_GT(group_display_name("G01").size(), 4u);
    for (const char* code : {"g01", "", "G99", "scan"}) EXPECT_EQ(group_display_name(code), code);
}

TEST(ExportText, CsvFieldsAreQuotedAndGuardedAgainstFormulas) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"=1+2", "\"'=1+2\""}, {"-x", "\"'-x\""},   {"@a", "\"'@a\""},   {"+1", "\"'+1\""},
        {"\tx", "\"'\tx\""},   {" =1", "\" =1\""},  {"\"", "\"\"\"\""}, {"", "\"\""},
        {"a\nb,c;d", "\"a\nb,c;d\""}, {"\xC0\x80", "\"" + R + R + "\""},
    };
    for (const Case& c : cases) EXPECT_EQ(csv_field(c.in), c.out) << c.in;
    EXPECT_EQ(csv_line({}), "\r\n");
    EXPECT_EQ(csv_line({"a", ""}), "\"a\",\"\"\r\n");
}

}  // namespace
}  // namespace quarnel::core

namespace quarnel::core {
namespace {

TEST(ExportText, RedactUserPathsHidesFoldersAndUserNames) {
    const std::vector<PathMask> work = {{"C:\\Users\\User3\\AppData\\Local\\Temp\\w", "<作業フォルダー>"}};
    const std::vector<PathMask> nested = {{"D:\\data", "<データの場所>"}, {"D:\\data\\runs\\x", "<作業フォルダー>"}};
    const std::vector<PathMask> nested_reversed = {nested[1], nested[0]};
    struct Case {
        std::string text;
        std::vector<PathMask> table;
        std::string out;
    } cases[] = {
        {"C:\\Users\\user1\\Music", {}, "C:\\Users\\<利用者>\\Music"},
        {"D:/USERS/user2 xyz", {}, "D:/USERS/<利用者> xyz"},
        {":\\users\\me\\x", {}, ":\\users\\me\\x"},
        {"see c:\\users\\wine'", {}, "see c:\\users\\<利用者>'"},
        {"c:\\users\\\\x", {}, "c:\\users\\\\x"},
        {"at c:\\USERS\\USER3\\Desktop\\a.txt and C:/users/user3/appdata/local/temp/w/evidence", work,
         "at <利用者のフォルダー>\\Desktop\\a.txt and <作業フォルダー>/evidence"},
        {"D:\\DATA\\runs\\x\\run.json D:\\data\\quarnel.db D:\\data2", nested,
         "<作業フォルダー>\\run.json <データの場所>\\quarnel.db D:\\data2"},
        {"D:\\DATA\\runs\\x\\run.json D:\\data\\quarnel.db", nested_reversed,
         "<作業フォルダー>\\run.json <データの場所>\\quarnel.db"},
        {"C: and C:\\x", {{"C:", "<短い>"}}, "C: and C:\\x"},
        {"E:\\x and E:\\", {{"E:\\\\\\", "<ドライブ>"}}, "E:\\x and <ドライブ>"},
        {"C:\\Users\\user10\\x", {{"c:\\users\\user1", "<入れた場所>"}}, "C:\\Users\\<利用者>\\x"},
        {"日本 c:\\users\\名前\\y", {}, "日本 c:\\users\\<利用者>\\y"},
    };
    for (const Case& c : cases) EXPECT_EQ(redact_user_paths(c.text, c.table), c.out) << c.text;
    EXPECT_EQ(replace_path_mentions("A/B/c a\\b\\c.d a/bc a/b.x", "a\\b", "<p>"), "<p>/c <p>\\c.d a/bc a/b.x");
}

}  // namespace
}  // namespace quarnel::core
