// Several outside tools that keep starting copies of themselves, all ended at
// once while copies are still starting, round after round. Every end must
// come back. Run only by end_stress.sh, in a Wine prefix of its own and
// bounded from outside: under Wine 8 a process ended in the middle of its
// start crashes the Wine server, after which every program of the prefix
// blocks for good or ends with exit code 0, so a fault here must not reach
// the prefix the other tests share.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "core/platform/files.h"
#include "core/session/sandbox.h"
#include "core/suite_driver/contained_tool.h"

namespace quarnel::core {
namespace {

const std::string kTmp = std::string(QUARNEL_TEST_TMP_DIR) + "\\end-stress";
const std::string kStandIn = std::string(QUARNEL_TEST_BIN_DIR) + "\\pluginval-standin.exe";

constexpr int kTools = 6;
constexpr int kRounds = 3;
// Silence ends each tool while it is still starting its 64 copies.
constexpr std::uint64_t kSilenceMs = 2000;

TEST(ContainedToolEnd, SpawningToolsEndedTogetherAllComeBack) {
    SetEnvironmentVariableW(L"QUARNEL_STANDIN_MODE", L"spawn");
    std::atomic<int> ended{0};
    std::vector<std::thread> tools;
    std::vector<std::vector<ContainedToolRun>> runs(kTools);
    for (int t = 0; t < kTools; ++t)
        tools.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                // A folder per round: an ended process may hold its output file a little longer.
                const std::string place = kTmp + "\\tool" + std::to_string(t) + "-" + std::to_string(r);
                std::string error;
                platform::RemovalCounts counts;
                platform::remove_directory_tree(place, counts, error);
                Sandbox sandbox;
                sandbox.path = place + "\\sandbox";
                platform::create_directories(sandbox.path, error);
                ExternalToolOptions options;
                options.tool_path = kStandIn;
                options.sandbox = &sandbox;
                options.limits.max_processes = 4;
                ContainedToolRun run = run_contained_tool(kStandIn, {"--validate", "x"}, sandbox.path + "\\out.txt",
                                                          600000, kSilenceMs, options);
                // Each end is reported as it comes, so that what an outside
                // time limit cuts short still shows how far the rounds got.
                std::printf("tool %d round %d: stop %s after %llu ms, %zu end notes\n", t, r,
                            tool_stop_name(run.stop).c_str(), static_cast<unsigned long long>(run.duration_ms),
                            run.end_notes.size());
                for (const std::string& note : run.end_notes) std::printf("  %s\n", note.c_str());
                std::fflush(stdout);
                runs[t].push_back(std::move(run));
                ++ended;
            }
        });
    for (std::thread& t : tools) t.join();
    SetEnvironmentVariableW(L"QUARNEL_STANDIN_MODE", nullptr);
    EXPECT_EQ(ended.load(), kTools * kRounds);
    for (const auto& tool : runs)
        for (const ContainedToolRun& run : tool) {
            EXPECT_TRUE(run.launched) << run.launch_error;
            EXPECT_EQ(tool_stop_name(run.stop), "silent");
        }
}

}  // namespace
}  // namespace quarnel::core
