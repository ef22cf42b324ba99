#include "core/json/member_reader.h"

#include <functional>

#include <gtest/gtest.h>

using namespace quarnel::json;

namespace {

using Kind = MemberProblemKind;

struct ReadCase {
    const char* what;
    const char* document;
    std::function<bool(MemberReader&)> read;  // true when the read gave a value
    std::optional<Kind> problem;               // none: the read succeeds
};

Json doc_of(const char* text) { return *parse(text); }

}  // namespace

TEST(MemberReader, EveryKindAndEveryBound) {
    const std::vector<ReadCase> cases = {
        {"bool", R"({"a":true})", [](MemberReader& r) { return r.read_bool("a") == true; }, std::nullopt},
        {"bool missing", R"({"b":true})", [](MemberReader& r) { return r.read_bool("a").has_value(); }, Kind::missing},
        {"bool wrong type", R"({"a":1})", [](MemberReader& r) { return r.read_bool("a").has_value(); }, Kind::wrong_type},
        {"not an object has no members", R"([1])", [](MemberReader& r) { return r.read_bool("a").has_value(); }, Kind::missing},

        {"int at hi", R"({"a":10})", [](MemberReader& r) { return r.read_int("a", -5, 10) == 10; }, std::nullopt},
        {"int one past hi", R"({"a":11})", [](MemberReader& r) { return r.read_int("a", -5, 10).has_value(); }, Kind::out_of_range},
        {"int at lo", R"({"a":-5})", [](MemberReader& r) { return r.read_int("a", -5, 10) == -5; }, std::nullopt},
        {"int one past lo", R"({"a":-6})", [](MemberReader& r) { return r.read_int("a", -5, 10).has_value(); }, Kind::out_of_range},
        {"int float is no integer", R"({"a":1.0})", [](MemberReader& r) { return r.read_int("a", 0, 10).has_value(); }, Kind::wrong_type},
        {"int exponent is no integer", R"({"a":1e3})", [](MemberReader& r) { return r.read_int("a", 0, 5000).has_value(); }, Kind::wrong_type},
        {"int at int64 max", R"({"a":9223372036854775807})",
         [](MemberReader& r) { return r.read_int("a", 0, INT64_MAX) == INT64_MAX; }, std::nullopt},
        {"int one past int64 max", R"({"a":9223372036854775808})",
         [](MemberReader& r) { return r.read_int("a", 0, INT64_MAX).has_value(); }, Kind::out_of_range},
        {"int string", R"({"a":"1"})", [](MemberReader& r) { return r.read_int("a", 0, 5).has_value(); }, Kind::wrong_type},

        {"uint at max", R"({"a":8192})", [](MemberReader& r) { return r.read_uint("a", 8192) == 8192u; }, std::nullopt},
        {"uint one past max", R"({"a":8193})", [](MemberReader& r) { return r.read_uint("a", 8192).has_value(); }, Kind::out_of_range},
        {"uint zero", R"({"a":0})", [](MemberReader& r) { return r.read_uint("a", 1) == 0u; }, std::nullopt},
        {"uint negative", R"({"a":-1})", [](MemberReader& r) { return r.read_uint("a", 10).has_value(); }, Kind::out_of_range},
        {"uint beyond int64 is an integer", R"({"a":18446744073709551615})",
         [](MemberReader& r) { return r.read_uint("a", UINT64_MAX) == UINT64_MAX; }, std::nullopt},
        {"uint float", R"({"a":2.5})", [](MemberReader& r) { return r.read_uint("a", 10).has_value(); }, Kind::wrong_type},

        {"string at max", R"({"a":"abcd"})", [](MemberReader& r) { return r.read_string("a", 1, 4) != nullptr; }, std::nullopt},
        {"string one past max", R"({"a":"abcde"})", [](MemberReader& r) { return r.read_string("a", 1, 4) != nullptr; }, Kind::too_long},
        {"string at min", R"({"a":"a"})", [](MemberReader& r) { return r.read_string("a", 1, 4) != nullptr; }, std::nullopt},
        {"string one short of min", R"({"a":""})", [](MemberReader& r) { return r.read_string("a", 1, 4) != nullptr; }, Kind::too_short},
        {"string bytes not characters", R"({"a":"日本"})",
         [](MemberReader& r) { return r.read_string("a", 0, 5) != nullptr; }, Kind::too_long},
        {"string null", R"({"a":null})", [](MemberReader& r) { return r.read_string("a", 0, 5) != nullptr; }, Kind::wrong_type},
        {"string missing", R"({})", [](MemberReader& r) { return r.read_string("a", 0, 5) != nullptr; }, Kind::missing},

        {"optional string missing is fine", R"({})",
         [](MemberReader& r) {
             const std::string* s = nullptr;
             return r.read_optional_string("a", 3, s) && s == nullptr;
         },
         std::nullopt},
        {"optional string present", R"({"a":"abc"})",
         [](MemberReader& r) {
             const std::string* s = nullptr;
             return r.read_optional_string("a", 3, s) && s && *s == "abc";
         },
         std::nullopt},
        {"optional string too long", R"({"a":"abcd"})",
         [](MemberReader& r) {
             const std::string* s = nullptr;
             return r.read_optional_string("a", 3, s);
         },
         Kind::too_long},
        {"optional string wrong type", R"({"a":3})",
         [](MemberReader& r) {
             const std::string* s = nullptr;
             return r.read_optional_string("a", 3, s);
         },
         Kind::wrong_type},

        {"object", R"({"a":{}})", [](MemberReader& r) { return r.read_object("a") != nullptr; }, std::nullopt},
        {"object wrong type", R"({"a":[]})", [](MemberReader& r) { return r.read_object("a") != nullptr; }, Kind::wrong_type},
        {"array at max", R"({"a":[1,2]})", [](MemberReader& r) { return r.read_array("a", 2) != nullptr; }, std::nullopt},
        {"array one past max", R"({"a":[1,2,3]})", [](MemberReader& r) { return r.read_array("a", 2) != nullptr; }, Kind::too_many},
        {"array wrong type", R"({"a":{}})", [](MemberReader& r) { return r.read_array("a", 2) != nullptr; }, Kind::wrong_type},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Json doc = doc_of(c.document);
        MemberReader reader(doc);
        const bool read = c.read(reader);
        if (!c.problem) {
            EXPECT_TRUE(read);
            EXPECT_TRUE(reader.ok());
            continue;
        }
        EXPECT_FALSE(read);
        ASSERT_EQ(reader.problems().size(), 1u);
        EXPECT_EQ(reader.last_problem().kind, *c.problem);
        EXPECT_EQ(reader.last_problem().name, "a");
        EXPECT_EQ(reader.last_problem().path, "a");
    }
}

TEST(MemberReader, NestedProblemsCarryTheirPathAndCollectInOrder) {
    const Json doc = doc_of(R"({"failure":{"step":5,"inner":{"n":-1}},"flag":"x","plain":3})");
    MemberReader reader(doc);
    {
        auto failure = reader.nested("failure");
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->read_string("step", 0, 10), nullptr);
        auto inner = failure->nested("inner");
        ASSERT_TRUE(inner.has_value());
        EXPECT_FALSE(inner->read_uint("n", 5).has_value());
        EXPECT_FALSE(failure->nested("absent").has_value());
    }
    EXPECT_FALSE(reader.nested("plain").has_value());
    EXPECT_FALSE(reader.read_bool("flag").has_value());
    reader.add_problem("own", Kind::out_of_range);

    struct Want {
        const char* path;
        const char* name;
        Kind kind;
    };
    const Want want[] = {{"failure.step", "step", Kind::wrong_type},
                         {"failure.inner.n", "n", Kind::out_of_range},
                         {"failure.absent", "absent", Kind::missing},
                         {"plain", "plain", Kind::wrong_type},
                         {"flag", "flag", Kind::wrong_type},
                         {"own", "own", Kind::out_of_range}};
    ASSERT_EQ(reader.problems().size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reader.problems()[i].path, want[i].path);
        EXPECT_EQ(reader.problems()[i].name, want[i].name);
        EXPECT_EQ(reader.problems()[i].kind, want[i].kind);
    }
    EXPECT_FALSE(reader.ok());
    // find and has record nothing.
    MemberReader quiet(doc);
    EXPECT_EQ(quiet.find("absent"), nullptr);
    EXPECT_TRUE(quiet.has("flag"));
    EXPECT_TRUE(quiet.ok());
}

TEST(MemberReader, MovedTopReaderKeepsItsOwnProblems) {
    const Json doc = doc_of(R"({})");
    MemberReader first(doc);
    first.read_bool("a");
    MemberReader moved(std::move(first));
    moved.read_bool("b");
    ASSERT_EQ(moved.problems().size(), 2u);
    EXPECT_EQ(moved.problems()[1].path, "b");
}

TEST(MemberReader, NullIsMissingWhereTheDocumentSaysSo) {
    const Json doc = doc_of(R"({"a":null,"o":{"b":null}})");
    MemberReader strict(doc);
    EXPECT_EQ(strict.read_string("a", 0, 4), nullptr);
    EXPECT_EQ(strict.last_problem().kind, Kind::wrong_type);

    MemberReader lenient(doc, NullMember::missing);
    EXPECT_FALSE(lenient.has("a"));
    EXPECT_EQ(lenient.read_string("a", 0, 4), nullptr);
    EXPECT_EQ(lenient.last_problem().kind, Kind::missing);
    auto nested = lenient.nested("o");
    ASSERT_TRUE(nested.has_value());
    const std::string* s = nullptr;
    EXPECT_TRUE(nested->read_optional_string("b", 4, s));
    EXPECT_EQ(s, nullptr);
}
