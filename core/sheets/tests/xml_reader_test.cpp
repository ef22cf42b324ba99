#include "core/sheets/xml_reader.h"

#include <gtest/gtest.h>

#include <chrono>

namespace quarnel::core {
namespace {

// Reads the whole document; the error text, or "" when it ended normally.
std::string read_all(std::string_view doc, std::vector<XmlEvent>* events = nullptr) {
    XmlReader reader(doc);
    XmlEvent ev;
    while (parse_xml(reader, ev))
        if (events) events->push_back(ev);
    return reader.error;
}

std::string nested(int depth, std::string_view inner) {
    std::string t;
    for (int i = 0; i < depth; ++i) t += "<a>";
    t += inner;
    for (int i = 0; i < depth; ++i) t += "</a>";
    return t;
}

TEST(XmlReader, RefusalsNameTheirOffset) {
    struct Case {
        std::string doc;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"", "XML に要素がない（0 バイトめのあたり）"},
        {"<?xml version=\"1.0\"?><!-- c -->", "XML に要素がない（31 バイトめのあたり）"},
        {"<a>", "XML が途中で終わっている（「a」が閉じていない）（3 バイトめのあたり）"},
        {"x<a/>", "いちばん外の要素の外に、文字がある（0 バイトめのあたり）"},
        {"<a/><b/>", "いちばん外の要素が 2 つある（4 バイトめのあたり）"},
        {"<![CDATA[x]]><a/>", "いちばん外の要素の外に、CDATA がある（0 バイトめのあたり）"},
        {"<!DOCTYPE a [<!ENTITY x \"&y;&y;\"><!ENTITY y \"zz\">]><a>&x;</a>",
         "文書型宣言（<!DOCTYPE）などは読まない（0 バイトめのあたり）"},
        {"<a><!-- open </a>", "注釈が閉じていない（3 バイトめのあたり）"},
        {"<a><?pi </a>", "処理命令が閉じていない（3 バイトめのあたり）"},
        {"<a><![CDATA[x</a>", "CDATAが閉じていない（3 バイトめのあたり）"},
        {"<a></b>", "終わりのタグ「b」が、開始のタグと合わない（3 バイトめのあたり）"},
        {"<a></a x>", "終わりのタグが崩れている（3 バイトめのあたり）"},
        {"<a>< b/></a>", "タグの名前がない（3 バイトめのあたり）"},
        {"<a b=\"1\"c=\"2\"/>", "タグ「a」の属性の前に空白がない（0 バイトめのあたり）"},
        {"<a b/>", "タグ「a」の属性が崩れている（0 バイトめのあたり）"},
        {"<a b=1/>", "タグ「a」の属性の値に、引用符がない（0 バイトめのあたり）"},
        {"<a b=\"1/>", "タグ「a」の属性の値が閉じていない（0 バイトめのあたり）"},
        {"<a b=\"<\"/>", "タグ「a」の属性の値に < がある（0 バイトめのあたり）"},
        {"<a b=\"1\" b='2'/>", "タグ「a」に、同じ属性が 2 つある（0 バイトめのあたり）"},
        {"<a b=\"1\"", "タグ「a」が閉じていない（0 バイトめのあたり）"},
        {nested(257, ""), "要素の入れ子が深すぎる（768 バイトめのあたり）"},
        // Bytes that are no XML text, wherever they stand.
        {std::string("<a>x\0</a>", 9), "XML に使えない制御文字（NUL など）がある（4 バイトめのあたり）"},
        {"<a>\x01</a>", "XML に使えない制御文字（NUL など）がある（3 バイトめのあたり）"},
        {"<a b=\"\xff\"/>", "UTF-8 として正しくないバイトがある（6 バイトめのあたり）"},
        {"<a\xc0\xaf/>", "UTF-8 として正しくないバイトがある（2 バイトめのあたり）"},
        {"<a><!-- \xed\xa0\x80 --></a>", "UTF-8 として正しくないバイトがある（8 バイトめのあたり）"},
        {"<a>\xe3\x81</a>", "UTF-8 として正しくないバイトがある（3 バイトめのあたり）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doc.substr(0, 60));
        EXPECT_EQ(read_all(c.doc), c.error);
    }
}

TEST(XmlReader, AcceptsWhatTheFormatAllows) {
    for (const std::string& doc : {nested(256, ""), nested(256, "<b/>"), std::string("<a b='x\">y' c:b=\"1\" b:b=\"2\"/>"),
                                   std::string("<a>\t日本語 \xf0\x9f\x8e\xb5\r\n</a>"),
                                   std::string("\n <a>&amp; > & ok</a>\r\n<!-- after -->"), std::string("<a><?x?><!---->"
                                                                                                        "</a>")}) {
        SCOPED_TRACE(doc.substr(0, 60));
        EXPECT_EQ(read_all(doc), "");
    }
}

TEST(XmlReader, EventsCarryOffsetsDepthsAndViews) {
    const std::string doc = "\xEF\xBB\xBF<r x:a=\"1\"><c><![CDATA[<t>]]></c><e/></r>";
    std::vector<XmlEvent> ev;
    ASSERT_EQ(read_all(doc, &ev), "");
    ASSERT_EQ(ev.size(), 6u);
    EXPECT_EQ(ev[0].kind, XmlEventKind::start_tag);
    EXPECT_EQ(ev[0].start, 3u);
    EXPECT_EQ(ev[0].depth, 1u);
    ASSERT_EQ(ev[0].attributes.size(), 1u);
    EXPECT_EQ(ev[0].attributes[0].value_offset, 11u);
    EXPECT_EQ(local_name(ev[0].attributes[0].name), "a");
    EXPECT_EQ(name_prefix(ev[0].attributes[0].name), "x");
    EXPECT_EQ(ev[2].kind, XmlEventKind::text);
    EXPECT_TRUE(ev[2].cdata);
    EXPECT_EQ(ev[2].text, "<t>");
    EXPECT_EQ(ev[4].kind, XmlEventKind::empty_element);
    EXPECT_EQ(ev[4].depth, 2u);
    EXPECT_EQ(doc.substr(ev[4].start, ev[4].end - ev[4].start), "<e/>");
    EXPECT_EQ(ev[5].kind, XmlEventKind::end_tag);
    EXPECT_EQ(ev[5].depth, 1u);
    EXPECT_EQ(ev[5].end, doc.size());
}

TEST(XmlReader, AfterAFailureEveryCallFailsWithTheFirstMessage) {
    XmlReader reader("<a></b><c/>");
    XmlEvent ev;
    while (parse_xml(reader, ev)) {
    }
    const std::string first = reader.error;
    EXPECT_FALSE(parse_xml(reader, ev));
    EXPECT_EQ(reader.error, first);
}

TEST(XmlDecode, References) {
    struct Case {
        std::string raw;
        bool ok;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"&amp;lt;", true, "&lt;"},  {"&#65;&#x41;", true, "AA"},   {"&#x10FFFF;", true, "\xF4\x8F\xBF\xBF"},
        {"&#xFFFE;", true, "\xEF\xBF\xBE"},
        {"a&#X41;", false, "a"},     {"&AMP;", false, ""},         {"&#;", false, ""},
        {"&#x;", false, ""},         {"&#0;", false, ""},          {"&#xD800;", false, ""},
        {"&nbsp;", false, ""},       {"&#x0000000041;", false, ""}, {"&#x110000;", false, ""},
        {"&amp", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        std::string out;
        EXPECT_EQ(decode_xml_text(c.raw, out), c.ok);
        EXPECT_EQ(out, c.out);
    }
}

TEST(XmlReader, ATagWithManyAttributesTakesLinearTime) {
    auto tag = [](std::size_t n) {
        std::string t = "<a";
        for (std::size_t i = 0; i < n; ++i) t += " n" + std::to_string(i) + "=\"v\"";
        return t + "/>";
    };
    auto time = [](const std::string& doc) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(read_all(doc), "");
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const std::string small = tag(25000);
    const std::string large = tag(200000);
    time(small);
    const double t_small = time(small);
    const double t_large = time(large);
    // Eight times the attributes: linear work takes about eight times as long,
    // a quadratic check about sixty-four times. The margin allows a busy machine.
    EXPECT_LT(t_large, t_small * 32 + 2.0) << t_small << " s, " << t_large << " s";
    EXPECT_EQ(read_all(tag(3) + ""), "");
    EXPECT_EQ(read_all("<a" + tag(40).substr(2, tag(40).size() - 4) + " n39=\"w\"/>"),
              "タグ「a」に、同じ属性が 2 つある（0 バイトめのあたり）");
}

}  // namespace
}  // namespace quarnel::core
