#include "core/json/json.h"
#include "core/json/object_text.h"
#include "core/json/kept_members.h"
#include "core/json/compact_check.h"
#include "core/json/stream_writer.h"

#include <gtest/gtest.h>

using namespace quarnel::json;

TEST(Json, CompactWriterKeepsOrderAndEscapes) {
    Json doc = Json::object();
    doc["schema"] = "quarnel.test/1";
    doc["a"] = 1;
    doc["text"] = std::string("q\"\\\n\x01") + "日本";
    doc["f"] = 0.5;
    doc["whole"] = 2.0;
    doc["list"] = Json::array({true, nullptr});
    EXPECT_EQ(write_compact(doc),
              "{\"schema\":\"quarnel.test/1\",\"a\":1,\"text\":\"q\\\"\\\\\\n\\u0001日本\","
              "\"f\":0.5,\"whole\":2.0,\"list\":[true,null]}");
}

TEST(Json, AsciiForm) {
    Json v = Json::object();
    v["t"] = "a\xE3\x81\x82\xF0\x9F\x98\x80\x7F";
    EXPECT_EQ(to_ascii_json(write_compact(v)), "{\"t\":\"a\\u3042\\ud83d\\ude00\\u007f\"}");
}

TEST(Json, IndentedWriter) {
    Json doc = Json::object();
    doc["a"] = Json::array({1, 2});
    doc["b"] = Json::object();
    EXPECT_EQ(write_indented(doc), "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}");
}

TEST(Json, InvalidUtf8NeverEscapesTheWriter) {
    Json v = std::string("a\xFF" "b");
    EXPECT_EQ(write_compact(v), "\"a\xEF\xBF\xBD" "b\"");
}

TEST(Json, ParseRefusals) {
    struct Case { std::string text; std::string code; ParseOptions options; };
    const Case cases[] = {
        {"{\"a\":\xC0\xAF}", "not_utf8", {}},
        {"{\"a\":", "not_json", {}},
        {"[[[[1]]]]", "too_deep", {3, false, false}},
        {"{\"a\":1,}", "not_json", {}},
        {"// c\n{\"a\":1}", "not_json", {}},
    };
    for (const auto& c : cases) {
        ParseError e;
        EXPECT_FALSE(parse(c.text, &e, c.options).has_value()) << c.text;
        EXPECT_EQ(e.code, c.code) << c.text;
        EXPECT_FALSE(e.message.empty());
    }
}

// Every refusal gives the reader's own text once, with the byte where it
// stopped; callers put their own prefix before it.
TEST(Json, RefusalTextsCarryThePosition) {
    struct Case { std::string text; std::string code; std::string message; std::uint64_t offset; ParseOptions options; };
    const Case cases[] = {
        {"{\"a\":", "not_json", "6 バイト目で、JSON の形が正しくない", 6, {}},
        {"{\"seed\":1e400}", "out_of_range", "9 バイト目の数が大きすぎて、扱えない", 9, {}},
        {"[1, -2e999]", "out_of_range", "5 バイト目の数が大きすぎて、扱えない", 5, {}},
        {"// c\n{\"n\": 1e400,}", "out_of_range", "12 バイト目の数が大きすぎて、扱えない", 12, {0, true, true}},
        {"", "not_json", "1 バイト目で、JSON の形が正しくない", 1, {}},
    };
    for (const auto& c : cases) {
        ParseError e;
        EXPECT_FALSE(parse(c.text, &e, c.options).has_value()) << c.text;
        EXPECT_EQ(e.code, c.code) << c.text;
        EXPECT_EQ(e.message, c.message) << c.text;
        EXPECT_EQ(e.byte_offset, c.offset) << c.text;
    }
    // A large number that still fits a double is a number, not a refusal.
    auto v = parse("[1e308, 18446744073709551616]");
    ASSERT_TRUE(v.has_value());
    EXPECT_TRUE((*v)[1].is_number_float());
}

TEST(Json, RelaxedForms) {
    ParseOptions o{0, true, true};
    auto v = parse("{ // note\n \"a\": [1, 2,], /* x */ \"s\": \"//not a comment,]\",\n}", nullptr, o);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ((*v)["a"].size(), 2u);
    EXPECT_EQ((*v)["s"], "//not a comment,]");
}

TEST(Json, StrictIntegers) {
    auto v = parse("{\"i\":3,\"f\":1.0,\"e\":1e3,\"big\":18446744073709551615,\"neg\":-1}");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(get_int64(*v, "i"), 3);
    EXPECT_FALSE(get_int64(*v, "f").has_value());
    EXPECT_FALSE(get_int64(*v, "e").has_value());
    EXPECT_FALSE(get_int64(*v, "big").has_value());
    EXPECT_EQ(get_uint64(*v, "big"), UINT64_MAX);
    EXPECT_FALSE(get_uint64(*v, "neg").has_value());
    EXPECT_FALSE(get_int64(*v, "missing").has_value());
}

TEST(Json, StrictMemberNames) {
    ParseOptions strict;
    strict.strict_member_names = true;
    struct Case { std::string text; bool ok; };
    const Case cases[] = {
        {R"({"a":1,"a":1})", false},               // the reader alone keeps the last silently
        {R"({"a":{"b":1,"b":2}})", false},         // also inside a nested object
        {R"({"":1})", false},
        {std::string("{\"a\\u0000b\":1}"), false},
        {R"({"a":{"b":1},"b":{"a":1}})", true},    // the same name in two objects
        {R"([{"a":1},{"a":2}])", true},
    };
    for (const auto& c : cases) {
        ParseError e;
        EXPECT_EQ(parse(c.text, &e, strict).has_value(), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(e.code, "not_json") << c.text;
        }
        EXPECT_TRUE(parse(c.text).has_value()) << c.text;
    }
}

// JSON text standing in a tree is written exactly as its parsed value would
// be, at any depth and in both forms: copied when it is in the compact form,
// parsed when it is not, null when it does not parse.
TEST(Json, TextValuesAreWrittenAsTheirParsedValue) {
    const char* texts[] = {
        R"({"a":1,"b":[true,false,null],"c":{},"d":[],"e":"x\"\\\n\u001f\t","f":-2,"g":0.5,"h":1e+300})",
        R"({"nested":[[1,[2,{"x":[]}]],{"y":{"z":"日本"}}],"big":18446744073709551615,"neg":-9223372036854775808})",
        "[1,2]", "\"text\"", "12", "true",
        // Not in the compact form: parsed, then written.
        "{\"a\": 1}", "{\"a\":1.50}", "{\"a\":1E5}", "{\"a\":\"\\u0041\\/\"}", "{\"a\":\"\\u0008\"}", "{\"a\":-0}",
        "{\"a\":18446744073709551616}", "[1,2,]",
        // Not JSON at all: null.
        "{\"a\":1}x", "{\"a\"", "", "{\"a\":\"\xff\"}", "nope"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        auto parsed = parse(text);
        for (int indent : {0, 2}) {
            Json expected = Json::object();
            expected["list"] = Json::array({Json::object({{"m", parsed ? *parsed : Json(nullptr)}})});
            Json given = Json::object();
            given["list"] = Json::array({Json::object({{"m", json_text(text)}})});
            EXPECT_EQ(indent == 0 ? write_compact(given) : write_indented(given, indent),
                      indent == 0 ? write_compact(expected) : write_indented(expected, indent));
        }
    }
}

// Only the members chosen are built, below them only theirs; arrays give
// their choice to every element, and a member without choices is whole.
TEST(Json, KeptMembersBuildOnlyTheChosenParts) {
    static constexpr KeptMember inner[] = {{"a", {}}};
    static constexpr KeptMember item[] = {{"k", {}}, {"o", inner}};
    static constexpr KeptMember top[] = {{"whole", {}}, {"list", item}, {"obj", inner}, {"n", {}}};
    const std::string text = R"({"drop":{"x":[1,{"y":2}]},"whole":{"b":[1,2],"c":{"d":null}},"list":[{"k":1,"z":2},)"
                             R"({"o":{"a":[3],"b":4},"k":"s"},5,[{"k":6,"z":7}]],"obj":[{"a":1,"b":2}],"n":-1.5,"t":true})";
    const auto v = parse_kept(text, top);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(write_compact(*v), R"({"whole":{"b":[1,2],"c":{"d":null}},"list":[{"k":1},{"o":{"a":[3]},"k":"s"},5,)"
                                 R"([{"k":6}]],"obj":[{"a":1}],"n":-1.5})");
    EXPECT_EQ(write_compact(*parse_kept("[1,{\"n\":2,\"m\":3}]", top)), "[1,{\"n\":2}]");
}

// What is left out is still read and checked: every refusal is the whole
// reader's, with its code, text and position.
TEST(Json, KeptMembersRefuseAsTheWholeReader) {
    static constexpr KeptMember top[] = {{"keep", {}}};
    ParseOptions strict;
    strict.strict_member_names = true;
    struct Case { std::string text; ParseOptions options; };
    const Case cases[] = {
        {R"({"drop":{"a":1,}})", {}},
        {R"({"drop":[1e400],"keep":1})", {}},
        {"{\"drop\":\"\xC0\xAF\"}", {}},
        {R"({"drop":[[[[1]]]]})", {3, false, false}},
        {R"({"drop":{"a":1,"a":2},"keep":1})", strict},
        {R"({"keep":1,"keep":2})", strict},
        {R"({"keep":1} x)", {}},
    };
    for (const auto& c : cases) {
        ParseError whole, kept;
        EXPECT_FALSE(parse(c.text, &whole, c.options).has_value()) << c.text;
        EXPECT_FALSE(parse_kept(c.text, top, &kept, c.options).has_value()) << c.text;
        EXPECT_EQ(kept.code, whole.code) << c.text;
        EXPECT_EQ(kept.message, whole.message) << c.text;
        EXPECT_EQ(kept.byte_offset, whole.byte_offset) << c.text;
    }
}

// A member kept as text holds write_compact's text of the value a tree would
// hold, escapes and numbers included; a scalar stays a scalar, and a repeated
// name inside (a tree keeps its last value) makes the reader build the tree.
TEST(Json, KeptAsTextIsTheCompactTextOfTheTree) {
    static constexpr KeptMember top[] = {{"m", {}, true}, {"n", {}, true}, {"k", {}}};
    const std::string cases[] = {
        R"({"m":{"a":[1,-2,18446744073709551615,0.1,-0.0,1e300,true,null],"s":"\"\\\n\u0001é","o":{}},"n":null,"k":[]})",
        R"({"k":1, "m" : [ {"x":[]} , [] ], "n":"text"})",
        R"({"m":{"a":1,"b":{"c":2,"c":3},"a":4},"n":{"d":1,"d":2}})",
    };
    for (const std::string& text : cases) {
        const auto kept = parse_kept(text, top);
        const auto whole = parse(text);
        ASSERT_TRUE(kept.has_value() && whole.has_value()) << text;
        for (const char* name : {"m", "n", "k"}) {
            const Json* a = find(*kept, name);
            const Json* b = find(*whole, name);
            ASSERT_EQ(a == nullptr, b == nullptr) << text << " " << name;
            if (a != nullptr) EXPECT_EQ(write_compact(*a), write_compact(*b)) << text << " " << name;
        }
    }
    EXPECT_TRUE((*parse_kept(cases[0], top))["m"].is_binary());
    EXPECT_TRUE((*parse_kept(cases[0], top))["n"].is_null());
    EXPECT_TRUE((*parse_kept(cases[2], top))["m"].is_object());
}

// The quick check of compact text: every text it takes is one the reader
// takes too; what it is unsure of or refuses is left to the reader.
TEST(Json, SurelyCompact) {
    struct Case {
        std::string text;
        bool sure;
    };
    const Case cases[] = {
        {R"({"a":1,"b":[true,false,null],"c":{"d":"e"},"f":-0.5,"g":[],"h":{}})", true},
        {"[\"\xE3\x81\x82\xF0\x9F\x8E\xB5\",\"\\u00e9\\ud83c\\udfb5\\n\\\"\\\\\\/\"]", true},
        {"[0,-0,123456789012345678]", true},
        // Not compact, or not an object or array: left to the reader.
        {"{\"a\": 1}", false},
        {" {}", false},
        {"{}\n", false},
        {"\"text\"", false},
        {"1", false},
        {"", false},
        // Numbers the reader may take differently or refuse.
        {"[1e5]", false},
        {"[1E-5]", false},
        {"[1234567890123456789]", false},
        {"[01]", false},
        {"[1.]", false},
        {"[-]", false},
        {"[.5]", false},
        {"[+1]", false},
        // Broken shapes.
        {"{", false},
        {"[1,]", false},
        {"{,}", false},
        {"{\"a\"}", false},
        {"{\"a\":}", false},
        {"{\"a\":1,}", false},
        {"{1:2}", false},
        {"[tru]", false},
        {"[nulll]", false},
        {"{}{}", false},
        {"[]]", false},
        {"[}", false},
        {"{]", false},
        // Strings the reader refuses.
        {"[\"a\x01\"]", false},
        {"[\"\\x\"]", false},
        {"[\"\\u12G4\"]", false},
        {"[\"\\ud800\"]", false},
        {"[\"\\udc00\"]", false},
        {"[\"\\ud800\\u0041\"]", false},
        {"[\"\xC0\xAF\"]", false},
        {"[\"\xED\xA0\x80\"]", false},
        {"[\"\xF4\x90\x80\x80\"]", false},
        {"[\"\xE3\x81\"]", false},
        {"[\"abc]", false},
        {std::string(300, '[') + std::string(300, ']'), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_surely_compact(c.text), c.sure) << c.text;
        if (c.sure) {
            EXPECT_TRUE(parse(c.text).has_value()) << c.text;
        }
    }

    // Mutated payloads: whatever the quick check takes, the reader takes.
    const std::string seeds[] = {
        R"({"type":"run_test","payload":{"state":"finished","test":{"index":12,"id":"load.speed","verdict":"pass","duration_ms":40,"sheet_ids":["LOAD-01"]}}})",
        "{\"m\":\"\xE6\xB8\xAC\xE5\xAE\x9A\\u0001\\ud83c\\udfb5\",\"n\":[-1.25,0,true,null]}",
    };
    const char bytes[] = {'"', '\\', '{', '}', '[', ']', ',', ':', '0', '-', '.', 'e', 'u', 'd', ' ', '\x01',
                          '\x80', '\xBF', '\xC0', '\xE6', '\xED', '\xF4', 'n', 't'};
    std::uint32_t state = 12345;
    auto random = [&state] { return state = state * 1103515245u + 12345u, state >> 8; };
    int taken = 0;
    for (const std::string& seed : seeds)
        for (int round = 0; round < 4000; ++round) {
            std::string text = seed;
            for (int k = 1 + static_cast<int>(random() % 3); k > 0; --k)
                text[random() % text.size()] = bytes[random() % sizeof bytes];
            if (is_surely_compact(text)) {
                ++taken;
                EXPECT_TRUE(parse(text).has_value()) << text;
            }
        }
    EXPECT_GT(taken, 0);
}

namespace {

// Writes a tree through the stream writer's own calls, container by
// container, as a typed writer would.
void stream_value(StreamWriter& w, const Json& v) {
    if (v.is_object()) {
        w.begin_object();
        for (auto it = v.begin(); it != v.end(); ++it) {
            w.key(it.key());
            stream_value(w, it.value());
        }
        w.end_object();
    } else if (v.is_array()) {
        w.begin_array();
        for (const Json& e : v) stream_value(w, e);
        w.end_array();
    } else if (v.is_string()) {
        w.string(v.get_ref<const std::string&>());
    } else if (v.is_boolean()) {
        w.boolean(v.get<bool>());
    } else if (v.is_number_unsigned()) {
        w.integer(v.get<std::uint64_t>());
    } else if (v.is_number_integer()) {
        w.integer(v.get<std::int64_t>());
    } else if (v.is_number_float()) {
        w.number(v.get<double>());
    } else {
        w.null();
    }
}

}  // namespace

// The stream writer gives the tree writers' bytes in both forms, whether a
// value goes member by member, as a whole tree or as JSON text in its place.
TEST(Json, StreamWriterWritesTheTreeWritersBytes) {
    const Json cases[] = {
        Json::object(),
        Json::array(),
        Json::parse(R"({"a":{},"b":[],"c":[{}],"d":[[],[1]],"e":{"f":{"g":null}}})"),
        Json::parse(R"([1,-2,18446744073709551615,0.5,2.0,-0.0,true,false,null,"x\n\"日本"])"),
        Json::parse(R"({"tests":[{"test":"a","measurements":{"rms":[1,2],"s":"t"}},{"test":"b"}],"n":0})"),
    };
    for (const Json& tree : cases) {
        for (int indent : {0, 2}) {
            std::string by_member, by_tree, by_text;
            StreamWriter members(by_member, indent), whole(by_tree, indent), text(by_text, indent);
            stream_value(members, tree);
            whole.tree(tree);
            text.text(write_compact(tree));
            const std::string expected = indent == 0 ? write_compact(tree) : write_indented(tree);
            EXPECT_EQ(by_member, expected);
            EXPECT_EQ(by_tree, expected);
            EXPECT_EQ(by_text, expected);
        }
    }
    // Inside an object: a member's tree and its text are indented at its depth.
    const Json inner = Json::parse(R"({"x":[1,{"y":2}]})");
    Json doc = Json::object();
    doc["m"] = inner;
    doc["t"] = inner;
    doc["v"] = Json::array({inner});
    std::string out;
    StreamWriter w(out);
    w.begin_object();
    w.key("m");
    w.tree(inner);
    w.key("t");
    w.text(write_compact(inner));
    w.key("v");
    w.begin_array();
    w.text(" {\"x\" : [1, {\"y\": 2}]}");  // not compact: parsed, then written
    w.end_array();
    w.end_object();
    EXPECT_EQ(out, write_indented(doc));
}

// A text kept with its value never tells another thing than the value: a new
// text drops it, whatever it was made from; a copy shares it.
TEST(Json, ObjectTextKeepsItsValueOnlyWhileTheTextStands) {
    const ObjectText read = ObjectText::of(*parse(R"({"b":[1,2.5,"x"],"a":{}})"));
    EXPECT_EQ(read.text(), R"({"b":[1,2.5,"x"],"a":{}})");
    ASSERT_NE(read.value(), nullptr);
    ObjectText copy = read;
    EXPECT_EQ(copy.value(), read.value());
    std::string changed = copy.text();
    changed[1] = ' ';
    copy.set_text(changed);
    EXPECT_EQ(copy.value(), nullptr);
    ObjectText set = read;
    set.set_text(R"({"c":1})");
    EXPECT_EQ(set.value(), nullptr);
    EXPECT_EQ(ObjectText("{}").value(), nullptr);
    std::optional<Json> storage;
    EXPECT_EQ(value_of(read, storage), read.value());
    EXPECT_FALSE(storage);
    EXPECT_EQ(*value_of(set, storage), *parse(R"({"c":1})"));
    EXPECT_EQ(value_of(ObjectText("{"), storage), nullptr);
}

TEST(Json, StreamWriterShorthands) {
    std::string out;
    StreamWriter w(out, 0);
    w.begin_object();
    w.member("s", "t");
    w.member_or_null("empty", "");
    w.member_or_null("full", "x");
    w.member("n", 7u);
    w.member("b", false);
    w.strings("list", {"a", "b"});
    w.key("bad");
    w.text("{not json");
    w.end_object();
    EXPECT_EQ(out, R"({"s":"t","empty":null,"full":"x","n":7,"b":false,"list":["a","b"],"bad":null})");
    EXPECT_TRUE(is_compact_text(R"({"a":[1,2.5,"x"]})"));
    EXPECT_FALSE(is_compact_text(R"({"a": 1})"));
    EXPECT_FALSE(is_compact_text(R"({"a":1.50})"));
}
