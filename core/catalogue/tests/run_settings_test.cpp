#include "core/catalogue/run_settings.h"

#include <gtest/gtest.h>

#include <set>

#include "core/catalogue/catalogue.h"

namespace quarnel::core {
namespace {

TEST(RunSettings, DefaultProfileAndTables) {
    Profile p;
    EXPECT_TRUE(p.dumps);
    EXPECT_EQ(p.seed, 1u);
    EXPECT_EQ(p.preset, Preset::standard);
    EXPECT_EQ(p.strictness, Strictness::normal);
    EXPECT_EQ(p.name, "default");
    for (const auto& k : threshold_key_table())
        EXPECT_EQ(key_member_value(p.thresholds, k), key_member_value(default_thresholds(), k)) << k.key;
    EXPECT_EQ(p.thresholds.distortion_kind, 0);
    EXPECT_EQ(p.thresholds.pitch_shift_kind, 0);

    ASSERT_EQ(threshold_key_table().size(), 59u);
    EXPECT_EQ(threshold_key_table()[22].key, "render_check_difference_cdb");
    ASSERT_EQ(count_key_table().size(), 24u);
    ASSERT_EQ(limit_key_table().size(), 8u);

    // Every key addresses its own member: writing one value through each
    // entry must leave all the others untouched.
    std::set<std::string_view> keys;
    for (const auto& k : threshold_key_table()) {
        EXPECT_TRUE(keys.insert(k.key).second) << k.key;
        EXPECT_NE(k.signed_member == nullptr, k.unsigned_member == nullptr) << k.key;
        Thresholds t;
        set_key_member_value(t, k, 777);
        for (const auto& other : threshold_key_table()) {
            if (&other == &k) EXPECT_EQ(key_member_value(t, other), 777);
            else EXPECT_EQ(key_member_value(t, other), key_member_value(default_thresholds(), other)) << other.key;
        }
    }
    for (const auto& c : count_key_table()) {
        Counts counts;
        counts.*c.member = 4242;
        int changed = 0;
        for (const auto& other : count_key_table()) changed += (counts.*other.member == 4242);
        EXPECT_EQ(changed, 1) << c.key;
    }
}

TEST(RunSettings, CountsDefaultsAndRanges) {
    Counts c;
    EXPECT_EQ(c.editors, 0u);
    EXPECT_EQ(c.safety_random_sets, 8u);
    const CountKey* k = find_count_key("safety_random_sets");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->smallest, 0u);
    EXPECT_EQ(k->largest, 99u);
    EXPECT_EQ(find_count_key("Safety_random_sets"), nullptr);
    int budgets = 0;
    for (const auto& e : count_key_table()) budgets += e.budget;
    EXPECT_EQ(budgets, 9);
    EXPECT_EQ(count_key_test("random_calls_budget_ms"), "deep.random-calls");
}

TEST(RunSettings, LimitsAndRequests) {
    RunnerLimits l;
    EXPECT_EQ(limit_value(l, "test_limit_ms"), 60000u);
    EXPECT_EQ(limit_value(l, "scan_class_limit_ms"), 60000u);
    EXPECT_EQ(limit_value(l, "load_limit_ms"), 30000u);
    EXPECT_EQ(limit_value(l, "run_limit_ms"), 7200000u);
    EXPECT_EQ(limit_value(l, "anything"), 60000u);

    RunnerLimitRequest r;
    set_limit_request(r, "test_limit_ms", 90000);
    EXPECT_FALSE(r.test_limit_ms.has_value());
    ASSERT_TRUE(r.profile_test_limit_ms.has_value());
    EXPECT_EQ(*r.profile_test_limit_ms, 90000u);
    set_limit_request(r, "max_processes", 0x100000005ull);
    EXPECT_EQ(*r.max_processes, 5u);
    set_limit_request(r, "selftest_limit_ms", 5);
    EXPECT_FALSE(r.selftest_limit_ms.has_value());
}

TEST(RunSettings, EditorsByMemory) {
    struct Case { std::uint64_t memory; std::uint64_t editors; };
    for (auto [memory, editors] : {Case{12884901887ull, 2}, Case{12884901888ull, 3}, Case{25769803775ull, 3},
                                   Case{25769803776ull, 5}, Case{0, 2}}) {
        Counts c;
        c.decide_editors(memory);
        EXPECT_EQ(c.editors, editors) << memory;
    }
    Counts c;
    c.editors = 7;
    c.decide_editors(0);
    EXPECT_EQ(c.editors, 7u);
}

TEST(RunSettings, SkipParametersContains) {
    SkipParameters s;
    s.ids = {3};
    s.titles = {"Gain"};
    EXPECT_TRUE(s.contains(3, "x"));
    EXPECT_TRUE(s.contains(9, "Gain"));
    EXPECT_FALSE(s.contains(9, "gain"));
    EXPECT_FALSE(s.contains(9, "Gain "));
}

}  // namespace
}  // namespace quarnel::core
