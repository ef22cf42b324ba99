// Which processes count as the runner's descendants: by their creators' ids,
// less those an earlier owner of a reused id made.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "runner/own_cpu.h"

namespace quarnel::runner {
namespace {

TEST(OwnCpu, DescendantsAreThoseMadeAfterTheProcessTheyNameAsParent) {
    constexpr std::uint32_t self = 100;
    constexpr std::uint64_t born = 5000;
    struct Case {
        const char* what;
        std::vector<ProcessEntry> all;
        std::uint64_t expected;
    };
    const std::vector<Case> cases = {
        {"none", {{100, 4, 1000}, {8, 4, 900}}, 0},
        {"a child and its child", {{100, 4, 1000}, {120, 100, 6000}, {130, 120, 7000}}, 2},
        // A process left by an earlier owner of the id, and what it made
        // after it: neither is ours.
        {"made by an earlier owner of the id", {{100, 4, 1000}, {60, 100, 3000}, {70, 60, 3500}}, 0},
        {"one stale, one ours", {{100, 4, 1000}, {60, 100, 3000}, {120, 100, 6000}}, 1},
        // A child of a child that is older than that child is stale too.
        {"a grandchild older than its parent", {{120, 100, 6000}, {130, 120, 5500}}, 1},
        // A time that cannot be read is never taken for stale.
        {"unknown times", {{120, 100, std::nullopt}, {130, 120, std::nullopt}}, 2},
        {"an unknown child's own child", {{120, 100, std::nullopt}, {130, 120, 4000}}, 1},
        {"made at the same moment", {{120, 100, born}}, 1},
        {"itself and id 0", {{100, 100, 6000}, {0, 100, 6000}}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(count_descendants(self, born, c.all), c.expected) << c.what;
}

TEST(OwnCpu, AProcessThisOneStartsIsCountedUntilItEnds) {
    EXPECT_EQ(descendant_processes(), 0u);
    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    std::wstring line = L"\"" + std::wstring(self) + L"\" --gtest_filter=None.Sleeps";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED | DETACHED_PROCESS,
                               nullptr, nullptr, &si, &pi));
    EXPECT_EQ(descendant_processes(), 1u);
    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(descendant_processes(), 0u);
}

}  // namespace
}  // namespace quarnel::runner
