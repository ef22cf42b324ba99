#include <gtest/gtest.h>

#include "runner/call_hooks.h"
#include "runner/call_statistics.h"

namespace qr = quarnel::runner;

TEST(CallStatistics, SlotsOverflowAndWarmup) {
    qr::CallStatistics s;
    for (int m = 0; m < 17; ++m) s.record(qr::CallKind::file, {0, m, 16}, 2, false);
    s.record(qr::CallKind::file, {0, -1, 0}, 3, false);
    const auto& k = s.kinds[3];
    EXPECT_EQ(k.count, 18u);
    EXPECT_EQ(k.module_overflow, 2u);  // the seventeenth module and module -1
    EXPECT_EQ(k.first_block, 2u);
    s.reset();
    s.record(qr::CallKind::file, {0, -1, 0}, 3, false);
    EXPECT_EQ(s.kinds[3].module_slots[0].module, -1);
    EXPECT_EQ(s.kinds[3].site_slots[0].count, 0u);
    s.record(qr::CallKind::lock, {0, 1, 5}, 1, true);
    s.record(qr::CallKind::lock, {2, -1, 0}, 1, true);
    s.record(qr::CallKind::lock, {2, -1, 0}, 2, false);
    EXPECT_EQ(s.kinds[1].warmup, 1u);
    EXPECT_EQ(s.kinds[1].ignored, 1u);
    EXPECT_EQ(s.kinds[1].first_block, 0u);
}

TEST(CallStatistics, WaitSummaryWorstBlock) {
    qr::CallStatistics s;
    const std::uint64_t ms = 1000000;
    s.add_wait_time(qr::WaitKind::finite, 5 * ms, 2, false);
    s.add_wait_time(qr::WaitKind::finite, 7 * ms, 2, false);
    s.add_wait_time(qr::WaitKind::finite, 3 * ms, 2, false);
    s.add_wait_time(qr::WaitKind::finite, 12 * ms, 3, false);
    auto w = s.wait_summary();
    EXPECT_EQ(w.max_single_ns, 12 * ms);
    EXPECT_EQ(w.max_single_block, 3u);
    EXPECT_EQ(w.worst_block, 2u);
    EXPECT_EQ(w.worst_block_total_ns, 15 * ms);
    s.add_wait_time(qr::WaitKind::zero, 15 * ms, 4, false);
    s.add_wait_time(qr::WaitKind::zero, 1, 5, false);
    w = s.wait_summary();
    EXPECT_EQ(w.worst_block, 2u);
    EXPECT_EQ(w.wait_counts[0], 2u);
    EXPECT_EQ(s.lock_summary().wait_counts[2], 0u);
    s.add_wait_time(qr::WaitKind::zero, 99 * ms, 6, true);
    EXPECT_EQ(s.wait_summary().max_single_ns, 15 * ms);
}

TEST(CallStatistics, RankingAndNames) {
    qr::CallStatistics s;
    s.record(qr::CallKind::allocation, {0, 2, 8}, 1, false);
    s.record(qr::CallKind::allocation, {0, 1, 9}, 1, false);
    s.record(qr::CallKind::allocation, {0, 1, 4}, 1, false);
    s.record(qr::CallKind::allocation, {0, 2, 8}, 1, false);
    const auto mods = qr::top_modules(s.kinds[0], 5);
    ASSERT_EQ(mods.size(), 2u);
    EXPECT_EQ(mods[0].module, 1);
    const auto sites = qr::top_sites(s.kinds[0], 8);
    ASSERT_EQ(sites.size(), 3u);
    EXPECT_EQ(sites[0].module, 2);
    EXPECT_EQ(sites[1].offset, 4u);
    EXPECT_STREQ(qr::call_kind_name(9), "allocation");
    EXPECT_STREQ(qr::wait_kind_name(7), "finite");
    EXPECT_STREQ(qr::origin_name(9), "other");
}

TEST(CallAttribution, WalkRules) {
    const std::vector<qr::ModuleRange> mods = {
        {0x1000, 0x2000, qr::ModuleOrigin::windows, 0},
        {0x3000, 0x4000, qr::ModuleOrigin::crt, 1},
        {0x5000, 0x6000, qr::ModuleOrigin::plugin, 2},
        {0x7000, 0x8000, qr::ModuleOrigin::host, 3},
    };
    struct Case {
        std::vector<std::uint64_t> frames;
        int status;
        int module;
        std::uint64_t offset;
    };
    const Case cases[] = {
        {{}, 1, -1, 0},
        {{0x1100, 0x1200}, 1, -1, 0},
        {{0x1100, 0x3010, 0x5020}, 0, 2, 0x20},
        {{0x3010, 0x1100}, 0, 1, 0x10},
        {{0x9000, 0x3010}, 0, -1, 0},
        {{0x1100, 0x7000, 0x5000}, 2, -1, 0},
    };
    for (const Case& c : cases) {
        const auto a = qr::attribute_call_site(c.frames.data(), c.frames.size(), mods);
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.module, c.module);
        EXPECT_EQ(a.offset, c.offset);
    }
    EXPECT_EQ(qr::classify_module("C:\\P\\X.vst3\\Contents\\x86_64-win\\msvcp140.dll", "c:\\p\\x.vst3", "", ""),
              qr::ModuleOrigin::plugin);
    EXPECT_EQ(qr::classify_module("C:\\windows\\system32\\ucrtbase.dll", "c:\\p", "", "C:\\Windows"),
              qr::ModuleOrigin::crt);
    EXPECT_EQ(qr::classify_module("\\\\?\\C:\\Windows\\System32\\ntdll.dll", "c:\\p", "", "C:\\windows\\"),
              qr::ModuleOrigin::windows);
    EXPECT_EQ(qr::ticks_to_ns(10000001, 10000000), 1000000100u);
}
