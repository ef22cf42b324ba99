#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/platform/files.h"
#include "suite/runner_test_helpers.h"
#include "suite/runner_test_report.h"

namespace quarnel::suite {
namespace {

ParameterInfo param(std::uint32_t id, std::int32_t flags, std::int64_t steps = 0, std::optional<double> def = {}) {
    ParameterInfo p;
    p.id = id;
    p.title = "P" + std::to_string(id);
    p.flags = flags;
    p.step_count = steps;
    p.default_normalized = def;
    return p;
}

TEST(Helpers, NumbersAndLists) {
    EXPECT_EQ(to_n9(1.5), 1000000000);
    EXPECT_EQ(to_n9(-0.2), 0);
    EXPECT_EQ(to_n9(std::nan("")), -1);
    EXPECT_EQ(to_n9(0.25), 250000000);
    EXPECT_EQ(to_cdb(1.0), 0);
    EXPECT_EQ(to_cdb(0.0), -20000);
    EXPECT_EQ(to_cdb(std::nan("")), -20000);
    EXPECT_EQ(to_cdb(std::numeric_limits<double>::infinity()), 100000);
    EXPECT_EQ(to_cdb(1e60), 100000);
    EXPECT_EQ(to_cdb(0.5), -602);
    EXPECT_EQ(block_list(24000, 512).size(), 47u);
    EXPECT_EQ(block_list(24000, 512).back(), 448);
    EXPECT_EQ(block_list(512, 512), (std::vector<std::int32_t>{512}));
    EXPECT_EQ(block_list(100, 512), (std::vector<std::int32_t>{100}));
    EXPECT_TRUE(block_list(0, 512).empty());
    // The fifth byte continues a three-byte character that starts at byte 3.
    EXPECT_EQ(utf8_prefix("ab\xE3\x81\x82z", 4), "ab");
    EXPECT_EQ(utf8_prefix("abc", 4), "abc");
    EXPECT_EQ(arrangement_name(0x80000), "mono");
    EXPECT_EQ(arrangement_name(0x3), "stereo");
    EXPECT_EQ(arrangement_name(0x3F), "0x3F");
    EXPECT_EQ(scaled_budget(100, 10, 5, 1, 50), 115u);
    EXPECT_EQ(scaled_budget(100, 10, 5, 4, 1000), 145u);
    EXPECT_EQ(scaled_budget(100, 10, 5, 4, 120), 120u);
    const auto sizes = resize_candidates({0, 0});
    const std::vector<std::pair<std::int64_t, std::int64_t>> expected{{1, 1}, {2, 2}, {1, 1}, {2, 1}, {1, 1}};
    ASSERT_EQ(sizes.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(sizes[i].width, expected[i].first);
        EXPECT_EQ(sizes[i].height, expected[i].second);
    }
}

TEST(Helpers, ParameterChoice) {
    EXPECT_DOUBLE_EQ(snap_to_steps(param(0, 1, 4), 0.3), 0.25);
    EXPECT_DOUBLE_EQ(snap_to_steps(param(0, 1, 0), 1.3), 1.0);
    EXPECT_DOUBLE_EQ(snap_to_steps(param(0, 1, 2000000), 0.3), 0.3);
    TestContext context;
    context.skip_parameters.titles.push_back("P5");
    const std::vector<ParameterInfo> list{param(1, 1), param(2, 1 | 0x2), param(3, 1 | 0x8000), param(4, 1 | 0x10000),
                                          param(5, 1), param(6, 0)};
    auto ids = [](const std::vector<ParameterInfo>& l) {
        std::vector<std::uint32_t> out;
        for (const auto& p : l) out.push_back(p.id);
        return out;
    };
    EXPECT_EQ(ids(testable_parameters(context, list, false)), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(ids(testable_parameters(context, list, true)), (std::vector<std::uint32_t>{1, 4}));
    EXPECT_EQ(ids(writable_parameters(list)), (std::vector<std::uint32_t>{1, 3, 4, 5, 6}));
    std::vector<ParameterInfo> many;
    for (std::uint32_t i = 0; i < 5000; ++i) many.push_back(param(i, 1));
    EXPECT_EQ(testable_parameters(TestContext{}, many, false).size(), 4096u);
    const auto a = random_parameter_values(list, 1, 2);
    EXPECT_EQ(a, random_parameter_values(list, 3, 0));  // seeded with a XOR b
    EXPECT_NE(a, random_parameter_values(list, 1, 3));
}

TEST(Helpers, Comparison) {
    std::vector<ParameterInfo> params;
    std::vector<double> first, second;
    for (std::uint32_t i = 0; i < 40; ++i) {
        params.push_back(param(i, 1, 0, 0.5));
        first.push_back(0.0);
        second.push_back(0.01 * (i + 1));
    }
    params.push_back(param(40, 1));
    first.push_back(std::nan(""));
    second.push_back(0.5);
    params.push_back(param(41, 1, 0, 0.5));
    first.push_back(0.2);
    second.push_back(0.5);
    params.push_back(param(42, 1, 0, 0.5));
    first.push_back(0.1);
    second.push_back(0.1);
    const ParameterComparison c = compare_parameter_values(params, first, second);
    EXPECT_EQ(c.compared, 43u);
    EXPECT_EQ(c.changed, 42u);
    EXPECT_EQ(c.largest_difference_n9, 1000000000);
    ASSERT_EQ(c.examples.size(), 32u);
    EXPECT_EQ(c.examples[0].id, 40u);  // NaN against 0.5 counts as the whole range
    EXPECT_EQ(c.examples[0].first_n9, -1);
    EXPECT_EQ(c.examples[1].id, 39u);
    EXPECT_EQ(c.changed_to_default, 1u);  // parameter 41 went to its default
}

TEST(TestReport, CommonKeysAndFirstFailureOnly) {
    TestContext context;
    context.seed = 1ull << 60;
    TestReport report(context, "x.test");
    report.record_failure("first", -3);
    report.record_failure("second", 1);
    TestOutput out;
    report.finish(out, {});
    EXPECT_EQ(out.measurements,
              R"({"sample_rate":48000,"block":512,"seed":9007199254740992,"prepared":false,)"
              R"("failure":{"class":"","step":"first","result":-3,"message":""},"blocks":0,"samples":0,)"
              R"("process_failures":0,"first_failure":null,"unwritten_samples":0,"input_modified_samples":0,)"
              R"("non_finite_samples":0,"thread_violations":0,"evidence_case":null})");
    EXPECT_EQ(out.timings, "{}");
    EXPECT_TRUE(out.evidence.empty());
}

TEST(TestReport, EvidenceFilesAreNamedByTestClassAndPrefix) {
    TestContext context;
    context.class_id = "0123456789ABCDEF0123456789ABCDEF";
    context.evidence_dir = std::string(QUARNEL_TEST_TMP_DIR) + "\\suite-evidence\\deeper";
    TestReport report(context, "corr.deterministic");
    EvidenceCase evidence;
    evidence.present = true;
    evidence.name = "case-1";
    evidence.outputs = {Signal(10, 0.5f), Signal(10, 0.25f)};
    TestOutput out;
    report.finish(out, evidence);
    ASSERT_EQ(out.evidence.size(), 1u);
    EXPECT_EQ(out.evidence[0], "corr.deterministic.0123456789ABCDEF0123456789ABCDEF.out.wav");
    EXPECT_NE(out.measurements.find(R"("evidence_case":"case-1")"), std::string::npos);
    EXPECT_EQ(platform::path_kind(context.evidence_dir + "\\" + out.evidence[0]), platform::PathKind::file);

    TestReport prefixed(context, "corr.sample-rates");
    prefixed.evidence_prefix = "44100";
    evidence.inputs = {Signal(4, 0.1f)};
    TestOutput out2;
    prefixed.finish(out2, evidence);
    ASSERT_EQ(out2.evidence.size(), 2u);
    EXPECT_EQ(out2.evidence[0], "corr.sample-rates.0123456789ABCDEF0123456789ABCDEF.44100.in.wav");

    // Present but without sound: no file.
    EvidenceCase empty;
    empty.present = true;
    empty.name = "nothing";
    TestOutput out3;
    TestReport(context, "a.b").finish(out3, empty);
    EXPECT_TRUE(out3.evidence.empty());
    EXPECT_NE(out3.measurements.find(R"("evidence_case":null)"), std::string::npos);
}

// A kept signal is copied again only when the buses change shape, and never
// stays as channels a test moved away; a moved evidence case takes the
// channels over, cut to the evidence tail when longer.
TEST(TestReport, KeptBusSignalsAndMovedEvidence) {
    const Signal tone(8, 0.5f);
    const std::vector<adapters::vst3::BusInfo> stereo = {{"in", 2, 0, false, true}, {"aux", 2, 0, true, false}};
    BusSignals kept;
    keep_main_bus_signal(kept, stereo, tone);
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_EQ(kept[0].size(), 2u);
    EXPECT_EQ(kept[0][1], tone);
    const float* first = kept[0][0].data();
    keep_main_bus_signal(kept, stereo, tone);
    EXPECT_EQ(kept[0][0].data(), first);  // not copied again
    const std::vector<adapters::vst3::BusInfo> mono = {{"in", 1, 0, false, true}};
    keep_main_bus_signal(kept, mono, tone);
    ASSERT_EQ(kept[0].size(), 1u);
    EXPECT_EQ(kept[0][0], tone);
    Signal moved = std::move(kept[0][0]);
    keep_main_bus_signal(kept, mono, tone);
    EXPECT_EQ(kept[0][0], tone);
    keep_main_bus_signal(kept, {}, tone);
    EXPECT_TRUE(kept.empty());

    BusSignals in = {{Signal(kEvidenceTailSamples + 3, 0.25f)}};
    BusSignals out = {{tone, tone}, {tone}};
    const float* kept_channel = out[0][1].data();
    const EvidenceCase evidence(44100.0, "moved", std::move(in), std::move(out));
    EXPECT_TRUE(evidence.present);
    EXPECT_EQ(evidence.sample_rate, 44100u);
    ASSERT_EQ(evidence.inputs.size(), 1u);
    EXPECT_EQ(evidence.inputs[0].size(), kEvidenceTailSamples);
    ASSERT_EQ(evidence.outputs.size(), 2u);  // the first bus only
    EXPECT_EQ(evidence.outputs[1].data(), kept_channel);
}

// A loop over many items reports at most a hundred steps, each named by the
// item it starts at; a short loop reports every item.
TEST(ReportItem, AtMostAHundredStepsOverAnyLoop) {
    struct Case {
        std::uint64_t n;
        std::uint64_t steps;
        const char* first;
        const char* last;
    };
    const Case cases[] = {{1, 1, "1/1 parameter-1", "1/1 parameter-1"},
                          {5, 5, "1/5 parameter-1", "5/5 parameter-5"},
                          {100, 100, "1/100 parameter-1", "100/100 parameter-100"},
                          {250, 84, "1/84 parameter-1", "84/84 parameter-250"},
                          {1024, 94, "1/94 parameter-1", "94/94 parameter-1024"}};
    for (const Case& c : cases) {
        TestContext context;
        std::vector<std::string> seen;
        context.step = [&](std::uint64_t index, std::uint64_t total, std::string_view label) {
            EXPECT_LE(index, total);
            EXPECT_LE(total, kMostItemSteps);
            seen.push_back(std::to_string(index) + "/" + std::to_string(total) + " " + std::string(label));
        };
        for (std::uint64_t k = 0; k < c.n; ++k) report_item(context, k, c.n, "parameter");
        ASSERT_EQ(seen.size(), c.steps) << c.n;
        EXPECT_EQ(seen.front(), c.first);
        EXPECT_EQ(seen.back(), c.last);
    }
}

}  // namespace
}  // namespace quarnel::suite
