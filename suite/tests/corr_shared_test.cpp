#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

#include "suite/corr_shared.h"
#include "suite/tests/inprocess.h"

namespace quarnel::suite {
namespace {

using adapters::vst3::ParameterInfo;

ParameterInfo param(std::uint32_t id, std::int32_t flags = 1) {
    ParameterInfo p;
    p.id = id;
    p.title = "P" + std::to_string(id);
    p.flags = flags;
    return p;
}

std::vector<std::uint32_t> ids(const std::vector<ParameterInfo>& list) {
    std::vector<std::uint32_t> out;
    for (const auto& p : list) out.push_back(p.id);
    return out;
}

TEST(CorrShared, PickParametersIsSeededAndKeepsTheListOrder) {
    std::vector<ParameterInfo> list;
    for (std::uint32_t i = 0; i < 10; ++i) list.push_back(param(100 + i));
    EXPECT_EQ(ids(pick_parameters(list, 10, 7)), ids(list));
    EXPECT_EQ(ids(pick_parameters(list, 64, 7)), ids(list));
    EXPECT_TRUE(pick_parameters(list, 0, 7).empty());

    const auto a = ids(pick_parameters(list, 4, 0x1234));
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a, ids(pick_parameters(list, 4, 0x1234)));
    EXPECT_TRUE(std::is_sorted(a.begin(), a.end()));
    EXPECT_EQ(std::adjacent_find(a.begin(), a.end()), a.end());
    // Some other seed chooses differently.
    bool differs = false;
    for (std::uint64_t seed = 1; seed < 20 && !differs; ++seed) differs = ids(pick_parameters(list, 4, seed)) != a;
    EXPECT_TRUE(differs);
}

TEST(CorrShared, BypassParameterIsTheFirstWritableOne) {
    const std::vector<ParameterInfo> list{param(1), param(2, 0x10003), param(3, 0x10001), param(4, 0x10000)};
    const auto found = find_bypass_parameter(list);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, 3u);
    EXPECT_FALSE(find_bypass_parameter({param(1), param(2, 0x10002)}));
    EXPECT_FALSE(find_bypass_parameter({}));
}

TEST(CorrShared, IrregularBlocksFillGroupsOf1024) {
    const auto blocks = irregular_block_list(96, 1);
    EXPECT_EQ(std::accumulate(blocks.begin(), blocks.end(), std::int64_t{0}), 98304);
    std::int64_t position = 0;
    std::size_t group_ends = 0;
    for (std::int32_t b : blocks) {
        EXPECT_GE(b, 1);
        EXPECT_LE(b, 400);
        position += b;
        if (position % 1024 == 0) ++group_ends;
    }
    // Every multiple of 1024 is a block boundary, so every 4096-sample
    // automation point starts a block.
    EXPECT_EQ(group_ends, 96u);
    EXPECT_EQ(blocks, irregular_block_list(96, 1));
    EXPECT_NE(blocks, irregular_block_list(96, 2));
}

TEST(CorrShared, SignalsArePinkThenAnUnseededSweep) {
    const auto one = correctness_signal_set(1, 1000);
    const auto two = correctness_signal_set(2, 1000);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[0].name, "pink");
    EXPECT_EQ(one[1].name, "sweep");
    EXPECT_EQ(one[0].samples.size(), 1000u);
    EXPECT_NE(one[0].samples, two[0].samples);
    EXPECT_EQ(one[1].samples, two[1].samples);
}

TEST(CorrShared, DifferencesCompareEveryCommonChannelAndMeetNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const BusSignals a{{Signal{0.5f, 0.25f, 0, 0}, Signal{1, 1, 1, 1}}, {Signal{2, 2}}};
    BusSignals b = a;
    OutputDifference same = output_difference(a, b, 0, 100);
    EXPECT_EQ(same.max_difference, 0.0);
    EXPECT_EQ(same.compared, 10u);
    EXPECT_EQ(same.different, 0u);

    b[0][1][2] = 0.5f;
    b[1][0].push_back(3);  // one sample longer: counts as different
    OutputDifference d = output_difference(a, b, 0, 100);
    EXPECT_DOUBLE_EQ(d.max_difference, 0.5);
    EXPECT_EQ(d.different, 2u);
    // The window [3, 4) misses the changed sample and the second bus.
    d = output_difference(a, b, 3, 4);
    EXPECT_EQ(d.compared, 2u);
    EXPECT_EQ(d.max_difference, 0.0);

    b[0][0][3] = nan;
    EXPECT_TRUE(std::isinf(output_difference(a, b, 0, 100).max_difference));
    EXPECT_TRUE(std::isinf(output_difference(b, a, 0, 100).max_difference));

    // Aligned: a mono reference against a stereo output shifted by 2.
    const BusSignals mono{{Signal{1, 2, 3}}};
    const BusSignals stereo{{Signal{0, 0, 1, 2, 3}, Signal{0, 0, 1, 2, 2.5f}}};
    OutputDifference aligned = aligned_difference(mono, stereo, 2);
    EXPECT_EQ(aligned.compared, 6u);
    EXPECT_DOUBLE_EQ(aligned.max_difference, 0.5);
    EXPECT_EQ(aligned.different, 0u);
    aligned = aligned_difference(mono, stereo, 5);
    EXPECT_EQ(aligned.compared, 0u);
    EXPECT_EQ(aligned.max_difference, 0.0);
    EXPECT_EQ(aligned_difference({}, stereo, 0).compared, 0u);
}

TEST(CorrShared, ImpulseLatencyFindsTheRealDelay) {
    testing::PluginSession faults("CorrectnessFaults");
    ASSERT_TRUE(faults.loaded.ok) << faults.loaded.message;
    for (const auto& c : faults.classes) {
        if (c.name == "LatencyUnreported") faults.context.class_id = c.cid;
    }
    TestReport report(faults.context, "corr.latency-reported");
    rig::Rig rig(faults.context, report);
    ASSERT_TRUE(rig.open());
    RenderSetup setup;
    setup.max_block = 512;
    ASSERT_TRUE(rig.start(setup));
    BusSignals inputs;
    const ImpulseLatency m = measure_impulse_latency(rig, 0, inputs);
    EXPECT_EQ(m.latency, 0u);
    EXPECT_FALSE(m.too_long);
    EXPECT_EQ(m.measured, 64);
    EXPECT_EQ(m.peak_cdb, -602);  // 0.5
    EXPECT_EQ(m.strong_samples, 1u);
    ASSERT_EQ(inputs.size(), 1u);
    ASSERT_EQ(inputs[0].size(), 2u);
    EXPECT_EQ(inputs[0][0].size(), 17384u);
    EXPECT_EQ(inputs[0][0][1000], 0.5f);

    // A latency past ten seconds renders nothing.
    const std::uint64_t blocks_before = rig.renderer()->stats().blocks;
    const ImpulseLatency too_long = measure_impulse_latency(rig, 480001, inputs);
    EXPECT_TRUE(too_long.too_long);
    EXPECT_EQ(too_long.measured, 0);
    EXPECT_EQ(too_long.peak_cdb, -20000);
    EXPECT_EQ(rig.renderer()->stats().blocks, blocks_before);
    EXPECT_EQ(json::write_compact(impulse_latency_json(too_long)),
              R"({"latency":480001,"too_long":true,"measured":0,"peak_cdb":-20000,"strong_samples":0})");
}

}  // namespace
}  // namespace quarnel::suite
