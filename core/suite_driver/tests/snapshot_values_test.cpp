#include "core/words/snapshot_values.h"

#include <gtest/gtest.h>

namespace {

using quarnel::core::read_snapshot_values;
using quarnel::core::StateSnapshot;

constexpr const char* kClass = "0123456789ABCDEF0123456789ABCDEF";

std::string parameter(const std::string& title = "Gain", const std::string& extra = "",
                      const std::string& meaning = R"(["a","b","c","d","e"])") {
    return R"({"id":7,"title":")" + title + R"(","steps":0,"default_n9":-1,"value_n9":1000000000,"text":"x","meaning":)" +
           meaning + extra + "}";
}

std::string document(const std::string& parameters, const std::string& seed = "5", const std::string& truncated = "false",
                     const std::string& cls = kClass) {
    return R"({"schema":"quarnel.snapshot/1","class":")" + cls + R"(","seed":)" + seed +
           R"(,"parameters_total":1,"truncated":)" + truncated + R"(,"parameters":[)" + parameters + "]}";
}

TEST(ReadSnapshotValues, AcceptsAndFills) {
    StateSnapshot s;
    std::string error;
    const std::string title512(512, 't');
    const std::string doc = document(parameter(title512) + "," + parameter("a\\u0001b"), "42", "true");
    ASSERT_TRUE(read_snapshot_values(doc, kClass, s, error)) << error;
    EXPECT_EQ(s.seed, 42);
    EXPECT_TRUE(s.truncated);
    ASSERT_EQ(s.parameters.size(), 2u);
    EXPECT_EQ(s.parameters[0].id, 7u);
    EXPECT_EQ(s.parameters[0].title, title512);
    EXPECT_EQ(s.parameters[0].default_n9, -1);
    EXPECT_EQ(s.parameters[0].value_n9, 1000000000);
    EXPECT_EQ(s.parameters[0].meaning.size(), 5u);
    EXPECT_EQ(s.parameters[1].title, "a?b");  // control bytes stored as "?"
    EXPECT_EQ(s.document, doc);
}

TEST(ReadSnapshotValues, Refusals) {
    const std::string entry = "values.json の parameters[0] の形が違う";
    const std::string top = "values.json の seed・truncated・parameters の型か数が違う";
    struct Case {
        std::string doc;
        std::string message;
    } cases[] = {
        {std::string(8388609, ' '), "values.json が大きすぎる"},
        {"{", "values.json を読めない: "},
        {R"({"schema":"quarnel.snapshot/2"})", "values.json の形の名前が quarnel.snapshot/1 ではない"},
        {"[]", "values.json の形の名前が quarnel.snapshot/1 ではない"},
        {document("", "5", "false", "0123456789abcdef0123456789abcdef"), "values.json のクラス ID が、ファイルの名前と違う"},
        {document("", "1.5"), top},
        {document("", "5", "0"), top},
        {document(parameter(std::string(513, 't'))), entry},
        {document(parameter("t", "", R"(["a","b","c","d"])")), entry},
        {document(parameter("t", "", R"(["a","b","c","d","e","f"])")), entry},
        {document(parameter("t", "", R"(["a","b",3,"d","e"])")), "values.json の parameters[0].meaning の形が違う"},
        {document(R"({"id":1,"title":"t","steps":0,"default_n9":-2,"value_n9":0,"text":"","meaning":["","","","",""]})"), entry},
        {document(R"({"id":1,"title":"t","steps":0,"default_n9":0,"value_n9":1000000001,"text":"","meaning":["","","","",""]})"), entry},
        {document(R"({"id":4294967296,"title":"t","steps":0,"default_n9":0,"value_n9":0,"text":"","meaning":["","","","",""]})"), entry},
        {document("1"), entry},
    };
    for (const Case& c : cases) {
        StateSnapshot s;
        std::string error;
        EXPECT_FALSE(read_snapshot_values(c.doc, kClass, s, error)) << c.message;
        EXPECT_EQ(error.substr(0, c.message.size()), c.message) << c.doc.substr(0, 200);
    }
}

TEST(ReadSnapshotValues, DeepNestingIsRefusedWithoutRecursingIntoIt) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    StateSnapshot s;
    std::string error;
    EXPECT_FALSE(read_snapshot_values(deep, kClass, s, error));
    EXPECT_EQ(error.rfind("values.json を読めない: ", 0), 0u);
}

}  // namespace
