// The lenient members of a stored run as the comparison reads them: a
// missing or mistyped condition leaves its default, never an error.
#include <gtest/gtest.h>

#include <functional>

#include "core/compare/tests/compare_fixtures.h"

namespace quarnel::core::compare_conditions_test {
namespace {

using namespace compare_fixtures;
using json::Json;

TEST(CompareInputConditions, DefaultsAndWhatIsTaken) {
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        std::function<void(const CompareInput&)> check;
    };
    const std::string summary300(300, 's');
    const Case cases[] = {
        {"empty strictness", [](Json& d) { d["plan"]["strictness"] = ""; },
         [](const CompareInput& r) { EXPECT_EQ(r.strictness, "normal"); }},
        {"numeric kind", [](Json& d) { d["plan"]["plugin_kind"] = 3; },
         [](const CompareInput& r) { EXPECT_EQ(r.plugin_kind, "auto"); }},
        {"tolerance -1", [](Json& d) { d["thresholds"]["value_tolerance_n9"] = -1; },
         [](const CompareInput& r) { EXPECT_EQ(r.value_tolerance_n9, -1); }},
        {"tolerance 2.5", [](Json& d) { d["thresholds"]["value_tolerance_n9"] = 2.5; },
         [](const CompareInput& r) { EXPECT_EQ(r.value_tolerance_n9, -1); }},
        {"tolerance text", [](Json& d) { d["thresholds"]["value_tolerance_n9"] = "5"; },
         [](const CompareInput& r) { EXPECT_EQ(r.value_tolerance_n9, -1); }},
        {"tolerance 0", [](Json& d) { d["thresholds"]["value_tolerance_n9"] = 0; },
         [](const CompareInput& r) { EXPECT_EQ(r.value_tolerance_n9, 0); }},
        {"no profile", [](Json&) {}, [](const CompareInput& r) { EXPECT_EQ(r.profile_counts, ""); }},
        {"empty profile", [](Json& d) { d["profile"] = Json::object(); },
         [](const CompareInput& r) { EXPECT_EQ(r.profile_counts, "null"); }},
        {"summary 301", [](Json& d) { d["static"] = {{"frameworks", {{"summary", std::string(301, 's')}}}}; },
         [](const CompareInput& r) { EXPECT_EQ(r.frameworks, ""); }},
        {"summary 300", [&](Json& d) { d["static"] = {{"frameworks", {{"summary", summary300}}}}; },
         [&](const CompareInput& r) { EXPECT_EQ(r.frameworks, summary300); }},
        {"empty adjustments",
         [](Json& d) { d["plan"]["kinds"] = Json::array({Json::object({{"adjustments", Json::array()}})}); },
         [](const CompareInput& r) {
             EXPECT_EQ(r.kind_adjustments, "");
             EXPECT_TRUE(r.adjusted_tests.empty());
         }},
        {"two adjustments of a",
         [](Json& d) {
             d["plan"]["kinds"] = Json::array({Json::object(
                 {{"adjustments", Json::array({Json::object({{"test", "a"}}), Json::object({{"test", "a"}}),
                                               Json::object({{"test", 1}})})}})});
         },
         [](const CompareInput& r) {
             EXPECT_EQ(r.adjusted_tests, (std::vector<std::string>{"a", "a"}));
             EXPECT_FALSE(r.kind_adjustments.empty());
         }},
        {"no scan", [](Json& d) { d.erase("scan"); },
         [](const CompareInput& r) {
             EXPECT_EQ(r.scan_limits, "null");
             EXPECT_FALSE(r.scan_completed);
             EXPECT_TRUE(r.classes.empty());
         }},
        {"no run", [](Json& d) { d.erase("run"); },
         [](const CompareInput& r) {
             ASSERT_EQ(r.tests().size(), 2u);
             EXPECT_EQ(duration_of(r.tests()[1]), 0);
             EXPECT_EQ(timings_of(r.tests()[1]), "null");
         }},
        {"durations", [](Json& d) { d["run"]["tests"] = Json::array({{{"duration_ms", -5}}, {{"duration_ms", 7}}}); },
         [](const CompareInput& r) {
             EXPECT_EQ(duration_of(r.tests()[0]), 0);
             EXPECT_EQ(duration_of(r.tests()[1]), 7);
         }},
        {"class detail", [](Json& d) {
             Json& detail = d["scan"]["classes"][0]["detail"];
             detail["parameters_truncated"] = "yes";
             detail["latency_samples"] = -5;
             d["scan"]["classes"][0]["vendor"] = nullptr;
             d["scan"]["classes"].push_back({{"cid", "B"}, {"name", "b"}, {"category", "audio module class"}, {"detail", nullptr}});
         },
         [](const CompareInput& r) {
             ASSERT_EQ(r.classes.size(), 2u);
             EXPECT_FALSE(r.classes[0].parameters_truncated);
             EXPECT_EQ(r.classes[0].latency_samples, -5);
             EXPECT_EQ(r.classes[0].vendor, "");
             EXPECT_FALSE(r.classes[1].is_audio) << "the category is compared byte for byte";
             EXPECT_FALSE(r.classes[1].detail_ok);
         }},
    };
    for (const Case& c : cases) {
        Json d = run_doc("20261201-120000-aaaaaa", "B",
                         Json::array({test_entry("a", "pass"), test_entry("a", "fail", "x", "A")}),
                         Json::array({audio_class("A", "Gain")}));
        c.change(d);
        SCOPED_TRACE(c.name);
        c.check(read(d));
    }

    // A record that held another run keeps nothing of it, also after an
    // early failure; the first of two rows of one test and class is found.
    CompareInput r = read(run_doc("20261201-120000-aaaaaa", "B", Json::array({test_entry("a", "pass"), test_entry("a", "fail")})));
    EXPECT_EQ(find_test_row(r, "a", "")->verdict, "pass");
    EXPECT_EQ(find_test_row(r, "a", "A"), nullptr);
    std::string error;
    EXPECT_FALSE(load_run_for_compare("[]", r, error));
    EXPECT_TRUE(r.tests().empty() && r.run_id.empty());
}

}  // namespace
}  // namespace quarnel::core::compare_conditions_test
