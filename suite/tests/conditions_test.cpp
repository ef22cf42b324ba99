#include <gtest/gtest.h>

#include <string>

#include "suite/runner_test_context.h"

namespace quarnel::suite {
namespace {

TestContext read(std::string_view text, std::optional<std::string>* refusal = nullptr) {
    TestContext context;
    auto r = read_conditions(text, "Z:\\sandbox\\inputs", context);
    if (refusal != nullptr) *refusal = r;
    return context;
}

TEST(Conditions, EmptyOrNonObjectGivesDefaults) {
    for (const char* text : {"", "{}", "[1,2]", "5"}) {
        std::optional<std::string> refusal;
        const TestContext c = read(text, &refusal);
        EXPECT_FALSE(refusal) << text;
        EXPECT_EQ(c.seed, 1u);
        EXPECT_EQ(c.tail_wait_factor, 1);
        EXPECT_TRUE(c.inputs.empty());
        EXPECT_TRUE(c.skip.empty());
        EXPECT_FALSE(c.random_calls);
        EXPECT_EQ(c.counts.instances, 32u);
        EXPECT_EQ(c.counts.lifecycle_repeats, 10u);
    }
    std::optional<std::string> refusal;
    read("{nope", &refusal);
    EXPECT_EQ(refusal.value_or(""), "条件（conditions）を読めない");
}

TEST(Conditions, ScalarsIgnoreWhatTheyDoNotAccept) {
    EXPECT_EQ(read(R"({"seed":-1})").seed, 1u);
    EXPECT_EQ(read(R"({"seed":18446744073709551615})").seed, 18446744073709551615ull);
    EXPECT_EQ(read(R"({"seed":0})").seed, 0u);
    EXPECT_EQ(read(R"({"seed":2.0})").seed, 1u);
    EXPECT_EQ(read(R"({"tail_wait_factor":5})").tail_wait_factor, 1);
    EXPECT_EQ(read(R"({"tail_wait_factor":4})").tail_wait_factor, 4);
    EXPECT_EQ(read("{}").null_limit_cdb, -9000);
    EXPECT_EQ(read(R"({"null_limit_cdb":-10000})").null_limit_cdb, -10000);
    EXPECT_EQ(read(R"({"null_limit_cdb":6000})").null_limit_cdb, 6000);
    EXPECT_EQ(read(R"({"null_limit_cdb":6001})").null_limit_cdb, -9000);
    EXPECT_EQ(read(R"({"null_limit_cdb":-9000.5})").null_limit_cdb, -9000);
    EXPECT_EQ(read("{}").perf_spike_block_pct, 50u);
    EXPECT_EQ(read(R"({"perf_spike_block_pct":30})").perf_spike_block_pct, 30u);
    EXPECT_EQ(read(R"({"perf_spike_block_pct":0})").perf_spike_block_pct, 50u);
    EXPECT_EQ(read(R"({"perf_spike_block_pct":10001})").perf_spike_block_pct, 50u);
    EXPECT_EQ(read("{}").render_hidden_pct, 5u);
    EXPECT_EQ(read(R"({"render_hidden_pct":8})").render_hidden_pct, 8u);
    EXPECT_EQ(read(R"({"render_hidden_pct":0})").render_hidden_pct, 5u);
    EXPECT_EQ(read("{}").silence_cdb, -9000);
    EXPECT_EQ(read(R"({"silence_cdb":-12000})").silence_cdb, -12000);
    EXPECT_EQ(read(R"({"silence_cdb":-20001})").silence_cdb, -9000);
    EXPECT_EQ(read(R"({"only_class":"0123456789ABCDEF0123456789ABCDEF"})").only_class,
              "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(read(R"({"only_class":"0123456789abcdef0123456789abcdef"})").only_class, "");
    const TestContext quick = read(R"({"preset":"quick"})");
    EXPECT_TRUE(quick.quick());
    EXPECT_FALSE(quick.deep());
    EXPECT_TRUE(read(R"({"preset":"deep"})").deep());
}

TEST(Conditions, SkipKeepsPositiveIntegersOnly) {
    EXPECT_EQ(read(R"({"skip":[3,0,-2,"x",7,1.5]})").skip, (std::set<std::uint64_t>{3, 7}));
    std::string many = R"({"skip":[)";
    for (int i = 0; i < 1001; ++i) many += (i ? ",1" : "1");
    many += "]}";
    EXPECT_TRUE(read(many).skip.empty());
    EXPECT_TRUE(read(R"({"skip":5})").skip.empty());
}

TEST(Conditions, InputsKeepFirstSixtyFourAndStayInsideTheFolder) {
    std::string text = R"({"inputs":{)";
    for (int i = 0; i < 70; ++i) {
        std::string name;
        for (int k = i; ; k /= 26) { name += static_cast<char>('a' + k % 26); if (k < 26) break; }
        text += (i ? "," : "") + ("\"" + name + "\":\"f" + std::to_string(i) + ".wav\"");
    }
    text += "}}";
    EXPECT_EQ(read(text).inputs.size(), 64u);

    const TestContext c = read(
        R"({"inputs":{"good":"a.wav","Input":"b.wav","num":3,"up":"..","sub":"..\\x.wav",)"
        R"("abs":"C:\\x.wav","slash":"d/e.wav","dot":".","empty":""}})");
    ASSERT_EQ(c.inputs.size(), 1u);
    EXPECT_EQ(c.inputs.at("good"), "Z:\\sandbox\\inputs\\a.wav");
}

TEST(Conditions, RefusalsNameTheCondition) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {R"({"counts":{"instances":1}})", "条件の counts が決まりに合わない: counts.instances: 範囲の外（2〜32。書かれた値は 1）"},
        {R"({"counts":{"nope":1}})", "条件の counts が決まりに合わない: counts.nope: 知らない項目"},
        {R"({"counts":[]})", "条件の counts が決まりに合わない: counts: オブジェクトではない"},
        {R"({"skip_parameters":[-1]})",
         "条件の skip_parameters が決まりに合わない: skip_parameters[0]: 範囲の外（0〜4294967295。書かれた値は -1）"},
        {R"({"skip_parameters":[true]})",
         "条件の skip_parameters が決まりに合わない: skip_parameters[0]: パラメーターの ID（0 以上の整数）か名前（文字列）にする"},
        {R"({"skip_parameters":"x"})",
         "条件の skip_parameters が決まりに合わない: skip_parameters: 配列ではない（パラメーターの ID（数）か名前（文字列）を並べる）"},
        {R"({"random_calls":{"editor":true}})",
         "条件の random_calls が決まりに合わない: 4 つの項目（editor・bypass・program_steps・movable）のオブジェクトではない"},
        {R"({"random_calls":{"editor":true,"bypass":1,"program_steps":0,"movable":0}})",
         "条件の random_calls が決まりに合わない: 「bypass」がない、または真偽ではない"},
        {R"({"random_calls":{"editor":true,"bypass":false,"program_steps":1025,"movable":0}})",
         "条件の random_calls が決まりに合わない: 「program_steps」がない、整数ではない、または範囲の外"},
    };
    for (const Case& c : cases) {
        std::optional<std::string> refusal;
        read(c.text, &refusal);
        EXPECT_EQ(refusal.value_or("(accepted)"), c.message) << c.text;
    }
}

TEST(Conditions, AcceptedStructuredConditions) {
    const TestContext c = read(
        R"({"counts":{"instances":8,"lifecycle_repeats":1},"skip_parameters":[3,"Gain",3],)"
        R"("random_calls":{"editor":false,"bypass":true,"program_steps":4,"movable":12}})");
    EXPECT_EQ(c.counts.instances, 8u);
    EXPECT_EQ(c.counts.lifecycle_repeats, 1u);
    EXPECT_EQ(c.skip_parameters.ids, (std::vector<std::uint32_t>{3, 3}));
    EXPECT_EQ(c.skip_parameters.titles, (std::vector<std::string>{"Gain"}));
    ASSERT_TRUE(c.random_calls);
    EXPECT_TRUE(c.random_calls->bypass);
    EXPECT_EQ(c.random_calls->program_steps, 4u);
    EXPECT_EQ(c.random_calls->movable, 12u);
}

}  // namespace
}  // namespace quarnel::suite
