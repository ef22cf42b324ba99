#include "core/protocol/framing.h"

#include <gtest/gtest.h>

namespace p = quarnel::core::protocol;

TEST(LineAssembler, SplitsJoinsAndStripsOneCarriageReturn) {
    p::LineAssembler a;
    std::vector<std::string> lines;
    EXPECT_TRUE(a.feed("{\"a\"", lines));
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(a.feed(": 1}\r\n\n{}\r\r\nrest", lines));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "{\"a\": 1}");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "{}\r");
    EXPECT_EQ(a.pending(), "rest");
    EXPECT_TRUE(a.feed("\n", lines));
    EXPECT_EQ(lines.back(), "rest");
}

TEST(LineAssembler, OverflowAtLimitIsPermanentAndKeepsEarlierLines) {
    p::LineAssembler a(8);
    std::vector<std::string> lines;
    EXPECT_TRUE(a.feed("12345678\n", lines));  // exactly the limit
    EXPECT_FALSE(a.feed("ok\n12345678\r\n", lines));  // CR counts
    EXPECT_TRUE(a.overflowed());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "ok");
    EXPECT_TRUE(a.pending().empty());
    EXPECT_FALSE(a.feed("{}\n", lines));
    EXPECT_EQ(lines.size(), 2u);

    p::LineAssembler split(8);
    std::vector<std::string> none;
    EXPECT_TRUE(split.feed("12345", none));
    EXPECT_FALSE(split.feed("6789", none));  // no line feed yet but over the limit
}

TEST(CheckLine, RefusalsInOrder) {
    struct Case {
        std::string line;
        const char* code;
    };
    std::string deep32(32, '['), deep33(33, '[');
    std::string in_string = "{\"s\": \"" + std::string(33, '[') + "\"}";
    std::string too_long = "{\"a\": \"" + std::string(p::kMaxLineBytes, 'x') + "\"}";
    std::string exact = "{\"a\": \"" + std::string(p::kMaxLineBytes - 9, 'x') + "\"}";
    ASSERT_EQ(exact.size(), p::kMaxLineBytes);
    const Case cases[] = {
        {too_long, "line_too_long"},
        {exact, ""},
        {std::string("{\"a\": \"\0\"}", 10), "nul_byte"},
        {"{\"a\": \"\xC0\x80\"}", "bad_utf8"},
        {"{\"a\": \"\xED\xA0\x80\"}", "bad_utf8"},
        {"{\"a\": \"\xF4\x90\x80\x80\"}", "bad_utf8"},
        {"{\"a\": \"\xE2\x82\xAC\"}", ""},
        {deep32 + std::string(32, ']'), "not_object"},
        {deep33 + std::string(33, ']'), "too_deep"},
        {"{\"a\":" + std::string(32, '[') + std::string(32, ']') + "}", "too_deep"},
        {in_string, ""},
        {"}}}}{}", "not_json"},
        {"", "not_object"},
        {"   ", "not_object"},
        {"[1, 2]", "not_object"},
        {"42", "not_json"},
        {"\"text\"", "not_json"},
        {"{\"a\": }", "not_json"},
        {"{\"type\": \"hello\"}", ""},
    };
    for (const auto& c : cases) {
        p::Json v;
        p::ProtocolError e;
        bool ok = p::check_line(c.line, v, e);
        if (*c.code == 0) {
            EXPECT_TRUE(ok) << c.line.substr(0, 40) << " " << e.code;
        } else {
            EXPECT_FALSE(ok) << c.line.substr(0, 40);
            EXPECT_EQ(e.code, c.code) << c.line.substr(0, 40);
            EXPECT_FALSE(e.message.empty());
        }
    }
    p::Json v;
    p::ProtocolError e;
    EXPECT_FALSE(p::check_line("{\"a\": }", v, e));
    EXPECT_TRUE(e.message.starts_with("JSON として読めない: ")) << e.message;
}

TEST(LineWriter, RendersLineFormWithEscapes) {
    p::Json o = p::message_object("scan");
    EXPECT_EQ(p::to_json_line(o), "{\"type\": \"scan\"}\n");
    p::add_string_member(o, "text", "a\nb\xFF", 100);
    o["list"] = p::Json::array({1, true, -2});
    EXPECT_EQ(p::to_json_line(o), "{\"type\": \"scan\", \"text\": \"a\\nb?\", \"list\": [1, true, -2]}\n");
    EXPECT_TRUE(p::has_member(o, "list"));
    EXPECT_FALSE(p::has_member(o, "missing"));
}

TEST(MemberReaders, RefusalTexts) {
    p::Json o = p::Json::parse(R"({"b": true, "i": 5, "f": 1.0, "e": 1e3, "n": -1, "s": "abcd", "x": null})");
    p::ProtocolError e;
    bool b = false;
    std::uint64_t i = 0;
    std::string s;
    EXPECT_TRUE(p::read_bool_member(o, "b", b, e));
    EXPECT_TRUE(b);
    EXPECT_FALSE(p::read_bool_member(o, "i", b, e));
    EXPECT_EQ(e.message, "「i」がない、または真偽ではない");
    EXPECT_TRUE(p::read_integer_member(o, "i", 5, i, e));
    EXPECT_EQ(i, 5u);
    EXPECT_FALSE(p::read_integer_member(o, "i", 4, i, e));
    EXPECT_EQ(e.message, "「i」が範囲の外");
    EXPECT_FALSE(p::read_integer_member(o, "n", 4, i, e));
    EXPECT_EQ(e.message, "「n」が範囲の外");
    for (const char* name : {"f", "e", "s", "absent"}) {
        EXPECT_FALSE(p::read_integer_member(o, name, 1000, i, e));
        EXPECT_EQ(e.message, "「" + std::string(name) + "」がない、または整数ではない");
        EXPECT_EQ(e.code, "bad_field");
    }
    EXPECT_TRUE(p::read_string_member(o, "s", 1, 4, s, e));
    EXPECT_FALSE(p::read_string_member(o, "s", 1, 3, s, e));
    EXPECT_EQ(e.message, "「s」の長さが範囲の外");
    EXPECT_FALSE(p::read_string_member(o, "x", 0, 3, s, e));
    EXPECT_EQ(e.message, "「x」がない、または文字列ではない");
    s = "old";
    EXPECT_TRUE(p::read_optional_string_member(o, "absent", 3, s, e));
    EXPECT_EQ(s, "");
    EXPECT_FALSE(p::read_optional_string_member(o, "s", 3, s, e));
}

TEST(DepthWithin, CallerLimit) {
    EXPECT_TRUE(p::json_depth_within("[[]]", 2));
    EXPECT_FALSE(p::json_depth_within("[[[]]]", 2));
    EXPECT_TRUE(p::json_depth_within("]]]][[", 2));
    EXPECT_TRUE(p::json_depth_within("[\"\\\"[[[\"]", 1));
}
