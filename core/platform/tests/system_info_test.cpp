#include "core/platform/system_info.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qp = quarnel::platform;

TEST(SystemInfo, ProductNameCorrection) {
    EXPECT_EQ(qp::corrected_os_name("Windows 10 Pro", "22631"), "Windows 11 Pro");
    EXPECT_EQ(qp::corrected_os_name("Windows 10 Pro", "19045"), "Windows 10 Pro");
    EXPECT_EQ(qp::corrected_os_name("Windows Server 2022", "20348"), "Windows Server 2022");
    EXPECT_EQ(qp::corrected_os_name("Windows 10 Pro", ""), "Windows 10 Pro");
    EXPECT_EQ(qp::corrected_os_name("Windows 1", "22631"), "Windows 1");
}

TEST(SystemInfo, MachineFactsAreFilled) {
    const auto info = qp::read_system_info();
    EXPECT_EQ(info.architecture, "x64");
    EXPECT_GT(info.logical_processors, 0u);
    EXPECT_GT(info.total_memory_bytes, 0u);
    // Four numbers joined by dots.
    EXPECT_EQ(std::count(info.os_version.begin(), info.os_version.end(), '.'), 3) << info.os_version;
    EXPECT_FALSE(info.os_name.empty());
    if (!info.cpu.empty()) {
        EXPECT_NE(info.cpu.back(), ' ');
    }
    EXPECT_LE(info.gpus.size(), 16u);
    EXPECT_LE(info.monitors.size(), 16u);
    EXPECT_FALSE(info.monitors.empty());
    EXPECT_GE(info.desktop.monitor_count, 1);
    EXPECT_TRUE(info.desktop.interactive_station);
}

TEST(SystemInfo, DesktopCheckReasons) {
    qp::DesktopSession good{false, true, true, 1};
    const auto ok = quarnel::core::check_interactive_desktop(good);
    EXPECT_TRUE(ok.available);
    EXPECT_EQ(ok.reason, "");
    qp::DesktopSession service{true, true, true, 1};
    EXPECT_EQ(quarnel::core::check_interactive_desktop(service).reason,
              "画面のある環境ではない（セッション 0（サービス）で動いている）");
    qp::DesktopSession all_bad{true, false, false, 0};
    const auto bad = quarnel::core::check_interactive_desktop(all_bad);
    EXPECT_FALSE(bad.available);
    EXPECT_EQ(bad.reason,
              "画面のある環境ではない（セッション 0（サービス）で動いている、対話のウィンドウステーション（WinSta0）にいない、"
              "入力のデスクトップを開けない（画面がロックされているか、リモートの接続が切れている）、モニターがない）");
}

// The machine's busy share between two readings: kernel time includes idle,
// as the system gives it; a reading that went back or passed no time gives
// none.
TEST(SystemInfo, BusyShareBetweenTwoReadings) {
    const qp::SystemCpuTimes a{1000, 3000, 1000, 4};
    EXPECT_EQ(qp::busy_tenths_between(a, {1300, 4000, 2000, 4}), 850u);  // 300 idle of 2000
    EXPECT_EQ(qp::busy_tenths_between(a, {3000, 5000, 1000, 4}), 0u);    // all idle
    EXPECT_EQ(qp::busy_tenths_between(a, a), std::nullopt);
    EXPECT_EQ(qp::busy_tenths_between(a, {900, 5000, 2000, 4}), std::nullopt);
    EXPECT_EQ(qp::busy_tenths_between(a, {5000, 4000, 1000, 4}), std::nullopt);  // idle beyond the total
    // This system gives the figures and they move.
    const auto first = qp::read_system_cpu_times();
    ASSERT_TRUE(first.has_value());
    EXPECT_GT(first->processors, 0u);
    EXPECT_GT(first->kernel + first->user, 0u);
}
