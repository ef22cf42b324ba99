#include <gtest/gtest.h>

#include <limits>

#include "core/run_model/run_reader.h"
#include "ui/view/result_ordering.h"
#include "ui/view/value_readers.h"

using namespace quarnel::ui;

namespace {

Value parse(const char* text) { return *quarnel::json::parse(text); }

// The array read as a run document's "results" or "tests", and sorted.
std::vector<std::size_t> sorted(const Value& array, bool sheets) {
    Value document = Value::object();
    document[sheets ? "results" : "tests"] = array;
    quarnel::core::run_model::Document d;
    std::string error;
    EXPECT_TRUE(quarnel::core::run_model::read_run_document(document, d, error, quarnel::core::run_model::lenient_reading()));
    std::vector<std::size_t> order(array.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (sheets)
        std::stable_sort(order.begin(), order.end(), sheet_row_less{d.results});
    else
        std::stable_sort(order.begin(), order.end(), test_row_less{d.tests});
    return order;
}

}  // namespace

TEST(ValueReaders, MembersOfEveryKindGiveTheNeutralResult) {
    const Value doc = parse(R"({"f":2.9,"g":-2.9,"i":7,"t":true,"s7":"7","one":1,"empty":"","n42":42,
        "ea":[],"o":{},"mixed":["a",1,"b",null],"big":1e300,"small":-1e300,"edge":9.2e18,"u":18446744073709551615})");
    struct NumberCase { const char* name; std::int64_t expected; };
    const NumberCase numbers[] = {
        {"f", 2}, {"g", -2}, {"i", 7}, {"t", 0}, {"s7", 0}, {"missing", 0},
        {"big", std::numeric_limits<std::int64_t>::max()}, {"small", std::numeric_limits<std::int64_t>::min()},
        {"edge", 9200000000000000000}, {"u", std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& c : numbers) EXPECT_EQ(member_number(doc, c.name), c.expected) << c.name;
    EXPECT_FALSE(member_optional_number(doc, "s7"));

    EXPECT_TRUE(member_bool(doc, "t"));
    EXPECT_FALSE(member_bool(doc, "one"));
    EXPECT_FALSE(member_bool(doc, "missing"));
    for (const char* name : {"n42", "empty", "missing"}) EXPECT_EQ(member_string(doc, name), "") << name;
    EXPECT_TRUE(member_is_array(doc, "ea"));
    EXPECT_FALSE(member_is_array(doc, "o"));
    EXPECT_EQ(member_strings(doc, "mixed"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(member_strings(doc, "o").empty());

    // Members of values that are not objects.
    for (const Value& v : {parse("[1,2]"), parse(R"("text")"), Value()}) {
        EXPECT_TRUE(member_view(v, "0").is_null());
        EXPECT_FALSE(member_bool(v, "x"));
        EXPECT_EQ(member_number(v, "x"), 0);
        EXPECT_EQ(member_string(v, "x"), "");
        EXPECT_TRUE(member_strings(v, "x").empty());
    }
}

TEST(ValueReaders, NanAndInfinityAsNumbers) {
    // JSON text cannot hold them, but a tree built in memory can.
    Value v = Value::object();
    v["nan"] = std::numeric_limits<double>::quiet_NaN();
    v["inf"] = std::numeric_limits<double>::infinity();
    v["ninf"] = -std::numeric_limits<double>::infinity();
    EXPECT_EQ(member_number(v, "nan"), 0);
    EXPECT_EQ(member_number(v, "inf"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(member_number(v, "ninf"), std::numeric_limits<std::int64_t>::min());
}

TEST(ValueReaders, ValueTextAndJoin) {
    struct Case { const char* json; const char* text; };
    const Case cases[] = {
        {"3.0", "3"}, {"-0.0", "0"}, {"0.1", "0.1"}, {"999999999999999.0", "999999999999999"},
        {"1e15", "1e+15"}, {"2.5", "2.5"}, {"1234567.5", "1.23457e+06"}, {"null", "null"}, {"{}", "…"},
        {"[1]", "…"}, {"false", "false"}, {"-12", "-12"}, {R"("x y")", "x y"},
    };
    for (const auto& c : cases) EXPECT_EQ(value_text(parse(c.json)), c.text) << c.json;
    EXPECT_EQ(join_texts({"a", "b", "c"}, "・"), "a・b・c");
    EXPECT_EQ(join_texts({}, "・"), "");
    EXPECT_EQ(join_texts({"a"}, "・"), "a");
}

TEST(ValueReaders, PluginTitle) {
    struct Case { const char* doc; const char* title; };
    const Case cases[] = {
        {R"({"scan":{"classes":[{"name":"Ctl","version":"1","category":"Component Controller Class"},
            {"name":"Gain","version":"1.2","category":"Audio Module Class"}]},"input":{"name":"in"}})", "Gain 1.2"},
        {R"({"scan":{"classes":[{"name":"First","version":"3"},{"name":"Second"}]}})", "First 3"},
        {R"({"input":{"name":"Dropped.vst3"}})", "Dropped.vst3"},
        {R"({"scan":{"classes":[{"version":"2"}]},"input":{"name":"In"}})", "In 2"},
        {R"({})", "（名前なし）"},
        {R"([])", "（名前なし）"},
        {R"({"scan":{"classes":[{"name":"Gain","version":"","category":"Audio Module Class"}]}})", "Gain"},
    };
    for (const auto& c : cases) EXPECT_EQ(plugin_title(parse(c.doc)), c.title) << c.doc;
}

TEST(ResultOrdering, WorstFirstAndStable) {
    EXPECT_EQ(screen_verdict_rank("crashed"), 0);
    EXPECT_EQ(screen_verdict_rank("pass"), 5);
    EXPECT_EQ(screen_verdict_rank("Crashed"), 6);
    EXPECT_EQ(screen_verdict_rank(""), 6);

    const Value tests = parse(R"([{"verdict":"pass"},{"verdict":"warn"},{"verdict":"crashed"},{"verdict":"reference"},
        {"verdict":"fail"},{"verdict":"not_run"},{},{"verdict":"fail"},{"verdict":"Crashed"},5])");
    EXPECT_EQ(sorted(tests, false), (std::vector<std::size_t>{2, 4, 7, 1, 5, 3, 0, 6, 8, 9}));

    const Value results = parse(R"([{"verdict":"warn","sheet_id":"AAA"},{"verdict":"fail","sheet_id":"ZZZ"},
        {"verdict":"pass","sheet_id":"LOAD-2"},{"verdict":"pass","sheet_id":"LOAD-10"},{"verdict":"pass","sheet_id":"CORR-01"},
        {"verdict":"pass","sheet_id":"LOAD"},{"verdict":"pass","sheet_id":"LOAD","n":2},{"verdict":"pass","sheet_id":"\u00e9"}])");
    EXPECT_EQ(sorted(results, true), (std::vector<std::size_t>{1, 0, 4, 5, 6, 3, 2, 7}));
}
