#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "runner/call_hooks.h"
#include "runner/hook_patch.h"

namespace qr = quarnel::runner;
namespace qpatch = quarnel::runner::patch;

TEST(Decoder, KnownPrologues) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::size_t length;
        bool relative;
    };
    const Case cases[] = {
        {{0x48, 0x8D, 0xA4, 0x24, 0x00, 0x00, 0x00, 0x00}, 8, false},  // lea rsp,[rsp+0]
        {{0x48, 0x89, 0x5C, 0x24, 0x08}, 5, false},                    // mov [rsp+8],rbx
        {{0x40, 0x53}, 2, false},                                      // push rbx
        {{0x48, 0x83, 0xEC, 0x20}, 4, false},                          // sub rsp,20h
        {{0x48, 0x81, 0xEC, 0x00, 0x01, 0x00, 0x00}, 7, false},        // sub rsp,100h
        {{0x48, 0x8B, 0x05, 0x10, 0x00, 0x00, 0x00}, 7, true},         // mov rax,[rip+10h]
        {{0x83, 0x3D, 0x10, 0x00, 0x00, 0x00, 0x00}, 7, true},         // cmp dword [rip+10h],0
        {{0xE9, 0x00, 0x00, 0x00, 0x00}, 5, true},                     // jmp rel32
        {{0x48, 0xB8, 1, 2, 3, 4, 5, 6, 7, 8}, 10, false},             // mov rax,imm64
        {{0x0F, 0x1F, 0x44, 0x00, 0x00}, 5, false},                    // nop dword [rax+rax]
        {{0x66, 0x90}, 2, false},
        {{0xF7, 0xC1, 1, 0, 0, 0}, 6, false},                          // test ecx,1
    };
    for (const Case& c : cases) {
        const auto d = qpatch::decode_instruction(c.bytes.data());
        EXPECT_EQ(d.length, c.length) << "first byte " << int(c.bytes[0]);
        EXPECT_EQ(d.relative, c.relative) << "first byte " << int(c.bytes[0]);
    }
    const std::uint8_t jcc8[] = {0x74, 0x05};
    EXPECT_TRUE(qpatch::decode_instruction(jcc8).short_branch);
    const std::uint8_t vex[] = {0xC5, 0xF8, 0x77};
    EXPECT_EQ(qpatch::decode_instruction(vex).length, 0u);
}

namespace {

volatile int g_counter = 0;
__attribute__((noinline)) int target_function(int x) {
    g_counter += x;
    return g_counter * 3 + x;
}
int (*real_target)(int) = &target_function;
int detour_calls = 0;
__attribute__((noinline)) int detour_function(int x) {
    ++detour_calls;
    return real_target(x) + 1000;
}

}  // namespace

TEST(Patch, AttachesAndTrampolineRunsOriginal) {
    g_counter = 0;
    const int before = target_function(1);  // 1*3+1 = 4
    EXPECT_EQ(before, 4);
    ASSERT_EQ(qpatch::transaction_begin(), qpatch::kOk);
    void** var = reinterpret_cast<void**>(&real_target);
    const long attached = qpatch::attach(var, reinterpret_cast<void*>(&detour_function));
    if (attached != qpatch::kOk) {
        qpatch::transaction_abort();
        GTEST_SKIP() << "the compiler's prologue of the test function cannot be moved: " << attached;
    }
    // Other threads exist while the code is patched; they keep running after.
    std::atomic<bool> stop{false};
    std::thread spinner([&] {
        while (!stop.load()) Sleep(0);
    });
    ASSERT_EQ(qpatch::transaction_commit(), qpatch::kOk);
    stop = true;
    spinner.join();
    EXPECT_NE(reinterpret_cast<void*>(real_target), reinterpret_cast<void*>(&target_function));
    auto* volatile call = &target_function;
    const int after = call(2);  // counter 3, 3*3+2 = 11, +1000
    EXPECT_EQ(after, 1011);
    EXPECT_EQ(detour_calls, 1);
}

TEST(CallHooks, InstallReplacesSystemFunctions) {
    qr::install_call_hooks();
    EXPECT_TRUE(qr::call_hooks_installed()) << qr::call_hooks_install_error();
    EXPECT_EQ(qr::call_hook_table().size(), 33u);
    std::string failed;
    for (const auto& f : qr::failed_call_hooks()) failed += f + " ";
    // Every function is still callable through its detour.
    void* p = HeapAlloc(GetProcessHeap(), 0, 64);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, p));
    Sleep(1);
    EXPECT_EQ(WaitForSingleObject(GetCurrentProcess(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    SetLastError(1234);
    Sleep(0);
    EXPECT_EQ(GetLastError(), 1234u);
    RecordProperty("failed_hooks", failed);
    std::printf("hooks not replaced: %s\n", failed.c_str());
}

// A plug-in can wait through ntdll directly, beneath the Win32 layer: those
// waits are counted and timed as any other, each once, and a Win32 wait
// (which itself ends in ntdll) still counts once.
TEST(CallHooks, CountsWaitsMadeThroughNtdllDirectly) {
    qr::install_call_hooks();
    ASSERT_TRUE(qr::call_hooks_installed());
    for (const char* name : {"NtWaitForSingleObject", "NtWaitForMultipleObjects", "NtDelayExecution", "NtYieldExecution"}) {
        const auto& failed = qr::failed_call_hooks();
        EXPECT_EQ(std::find(failed.begin(), failed.end(), name), failed.end()) << name << " was not replaced";
    }
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    ASSERT_NE(ntdll, nullptr);
    using Delay = LONG(WINAPI*)(BOOLEAN, const LARGE_INTEGER*);
    using WaitOne = LONG(WINAPI*)(HANDLE, BOOLEAN, const LARGE_INTEGER*);
    const auto delay = reinterpret_cast<Delay>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtDelayExecution")));
    const auto wait_one = reinterpret_cast<WaitOne>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtWaitForSingleObject")));
    ASSERT_TRUE(delay && wait_one);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    ASSERT_TRUE(qr::arm_call_observation(qr::module_file_path(nullptr), 1));
    std::thread audio([&] {
        for (std::uint64_t block = 1; block <= 3; ++block) {
            qr::begin_watch(block);
            LARGE_INTEGER three_ms;
            three_ms.QuadPart = -30000;
            delay(FALSE, &three_ms);
            LARGE_INTEGER none;
            none.QuadPart = 0;
            wait_one(event, FALSE, &none);
            wait_one(event, FALSE, &three_ms);
            WaitForSingleObject(event, 0);
            qr::end_watch();
        }
    });
    audio.join();
    CloseHandle(event);
    const qr::CallWatchReport report = qr::collect_call_observation();
    const auto& wait = report.statistics.kinds[2];
    EXPECT_EQ(wait.warmup, 4u);
    EXPECT_EQ(wait.count, 8u);
    const auto waits = report.statistics.wait_summary();
    EXPECT_EQ(waits.wait_counts[0], 4u);  // no time-out: zero
    EXPECT_EQ(waits.wait_counts[2], 4u);  // 3 ms: finite
    EXPECT_GE(waits.max_single_ns, 2500000u);
    EXPECT_GE(waits.worst_block_total_ns, 5000000u);
}

TEST(CallHooks, CountsOnlyTheWatchedThreadAndOutermostCall) {
    qr::install_call_hooks();
    ASSERT_TRUE(qr::call_hooks_installed());
    // The test program plays the plug-in: its own executable counts as host
    // unless the plug-in root is the executable itself.
    ASSERT_TRUE(qr::arm_call_observation(qr::module_file_path(nullptr), 1));
    std::thread audio([] {
        for (std::uint64_t block = 1; block <= 3; ++block) {
            qr::begin_watch(block);
            void* p = HeapAlloc(GetProcessHeap(), 0, 100);
            HeapFree(GetProcessHeap(), 0, p);
            Sleep(0);
            Sleep(2);
            // Wine's kernel32 has an OutputDebugStringA of its own that never
            // reaches the replaced kernelbase function; the wide form does.
            OutputDebugStringW(L"x");
            qr::end_watch();
        }
        // Outside a watched block nothing counts.
        void* p = HeapAlloc(GetProcessHeap(), 0, 100);
        HeapFree(GetProcessHeap(), 0, p);
    });
    audio.join();
    const qr::CallWatchReport report = qr::collect_call_observation();
    const auto& alloc = report.statistics.kinds[0];
    EXPECT_EQ(alloc.warmup, 2u);   // block 1 is warm-up: one alloc, one free
    EXPECT_EQ(alloc.count, 4u);
    EXPECT_EQ(alloc.first_block, 2u);
    const auto& wait = report.statistics.kinds[2];
    EXPECT_EQ(wait.count, 4u);
    const auto waits = report.statistics.wait_summary();
    EXPECT_EQ(waits.wait_counts[1], 2u);  // Sleep(0): yield
    EXPECT_EQ(waits.wait_counts[2], 2u);  // Sleep(2): finite
    EXPECT_GE(waits.max_single_ns, 1000000u);
    EXPECT_EQ(report.statistics.kinds[5].count, 2u);
    ASSERT_FALSE(report.modules.empty());
    const auto top = qr::top_modules(alloc, 5);
    ASSERT_FALSE(top.empty());
    ASSERT_GE(top[0].module, 0);
    EXPECT_EQ(report.modules[top[0].module].origin, qr::ModuleOrigin::plugin);
}
