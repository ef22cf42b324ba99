#include "core/platform/system_info.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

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
    EXPECT_TRUE(info.desktop.window_opens) << info.desktop.window_error;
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
    // Everything in place but a screen to draw on: no window of any program opens.
    qp::DesktopSession no_display{false, true, true, 1, false, 203};
    EXPECT_EQ(quarnel::core::check_interactive_desktop(no_display).reason,
              "画面のある環境ではない（ウィンドウを作れない（描く画面につながっていない。CreateWindowExW のエラー 203））");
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

// The calling process's own share of the same processors, read with the
// same reading: what the machine did outside it is the busy share less this.
// A reading without the process's figure, or one that went back, gives none.
TEST(SystemInfo, OwnShareBetweenTwoReadings) {
    const qp::SystemCpuTimes a{1000, 3000, 1000, 4, 500};
    EXPECT_EQ(qp::own_tenths_between(a, {1300, 4000, 2000, 4, 1500}), 500u);  // 1000 of 2000
    EXPECT_EQ(qp::own_tenths_between(a, {1300, 4000, 2000, 4, 2600}), 1000u);  // read a moment apart: the whole
    EXPECT_EQ(qp::own_tenths_between(a, {1300, 4000, 2000, 4, std::nullopt}), std::nullopt);
    EXPECT_EQ(qp::own_tenths_between(a, {1300, 4000, 2000, 4, 400}), std::nullopt);
    EXPECT_EQ(qp::own_tenths_between(a, a), std::nullopt);
    // This process's own figure is read and follows its work: a thread that
    // spins a fifth of a second of its own adds at least most of it.
    const auto start = qp::read_system_cpu_times();
    ASSERT_TRUE(start.has_value());
    ASSERT_TRUE(start->own_process.has_value());
    const auto thread_cpu = [] {
        FILETIME c, e, k, u;
        GetThreadTimes(GetCurrentThread(), &c, &e, &k, &u);
        return (static_cast<std::uint64_t>(k.dwHighDateTime) << 32 | k.dwLowDateTime) +
               (static_cast<std::uint64_t>(u.dwHighDateTime) << 32 | u.dwLowDateTime);
    };
    const std::uint64_t spun_from = thread_cpu();
    const ULONGLONG give_up = GetTickCount64() + 20000;
    volatile std::uint64_t x = 0;
    while (thread_cpu() - spun_from < 2000000 && GetTickCount64() < give_up) x = x + 1;
    const auto end = qp::read_system_cpu_times();
    ASSERT_TRUE(end.has_value() && end->own_process.has_value());
    EXPECT_GE(*end->own_process - *start->own_process, 1500000u);
    EXPECT_TRUE(qp::own_tenths_between(*start, *end).has_value());
}

// The figures are of the processors this process may run on: a process held
// to one of them meets that one's load, not the machine's average.
TEST(SystemInfo, CpuTimesAreOfTheProcessorsThisProcessMayRunOn) {
    DWORD_PTR mine = 0, all = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &mine, &all));
    const auto now = qp::read_system_cpu_times();
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(now->processors, static_cast<std::uint32_t>(std::popcount(static_cast<std::uint64_t>(mine))));
    const DWORD_PTR lowest = mine & (~mine + 1);
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), lowest));
    const auto held = qp::read_system_cpu_times();
    SetProcessAffinityMask(GetCurrentProcess(), mine);
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->processors, 1u);
}

// The listing one program prints for another reads back as it was, whatever
// bytes a name holds; a text that is not one whole listing is none.
TEST(SystemInfo, GpuListingTextReadsBack) {
    std::vector<qp::GpuInfo> none;
    std::vector<qp::GpuInfo> odd = {
        {"NVIDIA GeForce RTX 4070", 0x10DE, 0x2786, "31.0.15.5222", false},
        {"Microsoft Basic Render Driver", 0x1414, 0x008C, "", true},
        {"", 0xFFFFFFFF, 0, "1.2.3.4", false},
        {"tab\there\nnew line \xE3\x81\x82 end", 0, 0xABCDEF01, "", true},
    };
    std::vector<qp::GpuInfo> sixteen(16, odd[0]);
    for (const std::vector<qp::GpuInfo>* gpus : {&none, &odd, &sixteen}) {
        const std::string text = qp::gpu_listing_text(*gpus);
        const auto back = qp::read_gpu_listing(text);
        ASSERT_TRUE(back.has_value()) << text;
        ASSERT_EQ(back->size(), gpus->size());
        for (std::size_t i = 0; i < gpus->size(); ++i) {
            EXPECT_EQ((*back)[i].name, (*gpus)[i].name);
            EXPECT_EQ((*back)[i].vendor_id, (*gpus)[i].vendor_id);
            EXPECT_EQ((*back)[i].device_id, (*gpus)[i].device_id);
            EXPECT_EQ((*back)[i].driver_version, (*gpus)[i].driver_version);
            EXPECT_EQ((*back)[i].software, (*gpus)[i].software);
        }
    }
    EXPECT_EQ(qp::gpu_listing_text(none), "quarnel-gpus 1\nend\n");
    const std::string whole = qp::gpu_listing_text(odd);
    const std::string line = "gpu\t000010DE\t00002786\t0\t31.0.15.5222\t41\n";
    for (const std::string& bad : std::vector<std::string>{
             whole.substr(0, whole.size() - 1),             // its last line cut
             whole.substr(0, whole.size() - 4),             // no end
             whole.substr(15),                              // no head
             whole + "gpu\t0\n",                            // after the end
             qp::gpu_listing_text(std::vector<qp::GpuInfo>(17, odd[0])),
             "quarnel-gpus 2\nend\n",
             "quarnel-gpus 1\n" + line.substr(0, 8) + "\nend\n",
             "quarnel-gpus 1\ngpu\t000010de\t00002786\t0\t31.0.15.5222\t41\nend\n",  // lower case
             "quarnel-gpus 1\ngpu\t000010DE\t00002786\t2\t31.0.15.5222\t41\nend\n",  // no flag
             "quarnel-gpus 1\ngpu\t000010DE\t00002786\t0\t31.0.15.5222\t4\nend\n",   // half a byte
             "quarnel-gpus 1\ngpu\t000010DE\t00002786\t0\tv31\t41\nend\n",
             "quarnel-gpus 1\ngpu\t000010DE\t00002786\t0\t31.0.15.5222\t41\tmore\nend\n",
             "",
         }) {
        EXPECT_FALSE(qp::read_gpu_listing(bad).has_value()) << bad;
    }
    EXPECT_TRUE(qp::read_gpu_listing("quarnel-gpus 1\n" + line + "end\n").has_value());
    EXPECT_TRUE(qp::read_gpu_listing("quarnel-gpus 1\r\nend\r\n").has_value());
}

// The adapters the runner program lists in its own process are the ones
// DXGI gives here, field by field.
TEST(SystemInfo, TheRunnerListsTheAdaptersThisProcessSees) {
    const std::string runner = std::string(QUARNEL_TEST_BIN_DIR) + "\\quarnel-runner-x64.exe";
    qp::GpuListing listing(runner, "\"" + runner + "\" " + qp::kListGpusArgument);
    const std::vector<qp::GpuInfo> there = listing.finish(120000);
    const std::vector<qp::GpuInfo> here = qp::list_gpus();
    ASSERT_EQ(there.size(), here.size());
    for (std::size_t i = 0; i < here.size(); ++i) {
        EXPECT_EQ(there[i].name, here[i].name);
        EXPECT_EQ(there[i].vendor_id, here[i].vendor_id);
        EXPECT_EQ(there[i].device_id, here[i].device_id);
        EXPECT_EQ(there[i].driver_version, here[i].driver_version);
        EXPECT_EQ(there[i].software, here[i].software);
    }
    EXPECT_TRUE(listing.finish(1000).empty());  // once only
}

// A child that prints a whole listing gives it; one that stops before its
// end, hangs, prints something else or is not there gives none, says why (the
// adapters are then unknown, not absent), and the one that hangs is ended.
TEST(SystemInfo, AGpuListingThatIsNotWholeGivesNoAdaptersAndSaysWhy) {
    const std::string child = std::string(QUARNEL_TEST_BIN_DIR) + "\\platform_child.exe";
    std::string failure;
    const auto listed = [&](const std::string& arguments, std::uint32_t timeout_ms) {
        qp::GpuListing listing(child, "\"" + child + "\" " + arguments);
        auto gpus = listing.finish(timeout_ms);
        failure = listing.failure();
        return gpus;
    };
    const auto whole =
        listed("\"stdout=quarnel-gpus 1\" \"stdout=gpu\t00001414\t0000008C\t1\t\t4D5320\" stdout=end", 120000);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(whole[0].name, "MS ");
    EXPECT_EQ(whole[0].vendor_id, 0x1414u);
    EXPECT_TRUE(whole[0].software);
    EXPECT_TRUE(listed("\"stdout=quarnel-gpus 1\"", 120000).empty());
    EXPECT_EQ(failure, "GPU の一覧を出すプログラムが、一覧を最後まで出さずに終わった（終了コード 0）");
    EXPECT_TRUE(listed("stdout=hello exit=7", 120000).empty());
    EXPECT_EQ(failure, "GPU の一覧を出すプログラムが、一覧を最後まで出さずに終わった（終了コード 7）");
    EXPECT_TRUE(listed("\"stdout=quarnel-gpus 1\" stdout=end sleep=600000", 500).empty());
    EXPECT_EQ(failure, "GPU の一覧を出すプログラムが、1 秒たっても終わらないので止めた");
    qp::GpuListing missing(child + ".missing", "x");
    EXPECT_TRUE(missing.finish(1000).empty());
    EXPECT_EQ(missing.failure().rfind("GPU の一覧を出すプログラムを起動できない: ", 0), 0u) << missing.failure();

    // Ended at once with the caller's reason while it still runs.
    qp::GpuListing hanging(child, "\"" + child + "\" sleep=600000");
    EXPECT_TRUE(hanging.finish_now("待たずに止めた").empty());
    EXPECT_EQ(hanging.failure(), "待たずに止めた");
    EXPECT_TRUE(hanging.finish(1000).empty());
    EXPECT_EQ(hanging.failure(), "待たずに止めた");  // once only, the first reason stays
}
