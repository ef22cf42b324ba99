// Checkpoint round trip. perf.instance-cost asks for "cost-start", waits
// perf_cost_ms on its main thread and asks for "cost-end"; the supervisor
// notes when it snapshots each. The time between the two snapshots less the
// wait is one whole round trip: the snapshot, the answer reaching the
// runner, and the next request reaching the supervisor (an upper bound: the
// runner's wait may run over). The reference is a bare Job snapshot of this
// program started again as an idle child with a few threads, timed here.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/common/bench_session.h"
#include "core/platform/files.h"
#include "core/platform/job_observation.h"
#include "core/platform/text.h"
#include "core/protocol/messages.h"
#include "core/session/runner_session.h"

namespace core = quarnel::core;
namespace platform = quarnel::platform;
namespace proto = quarnel::core::protocol;

namespace {

constexpr std::uint64_t kCostMs = 1000;
constexpr int kRounds = 8;

DWORD WINAPI idle(void*) {
    Sleep(120000);
    return 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Median milliseconds of a Job snapshot of an idle child with six threads.
double bare_snapshot_ms() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --idle-child";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED | DETACHED_PROCESS, nullptr,
                        nullptr, &startup, &child))
        return -1;
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    AssignProcessToJobObject(job, child.hProcess);
    ResumeThread(child.hThread);
    Sleep(500);
    std::vector<double> times;
    for (int i = 0; i < 21; ++i) {
        const auto t = std::chrono::steady_clock::now();
        const platform::JobSnapshot s = platform::snapshot_job_processes(job, child.dwProcessId);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
        if (!s.ok) return -1;
    }
    TerminateJobObject(job, 0);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    CloseHandle(job);
    return median(times);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--idle-child") == 0) {
        for (int i = 0; i < 5; ++i) CreateThread(nullptr, 0, idle, nullptr, 0, nullptr);
        Sleep(120000);
        return 0;
    }
    const std::string tmp = QUARNEL_TEST_TMP_DIR;
    const std::string runner = std::string(QUARNEL_TEST_BIN_DIR) + "\\quarnel-runner-x64.exe";
    const std::string name = "QuarnelGain";
    const std::string bundle = std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\" + name + ".vst3";
    std::string error;
    platform::create_directories(tmp + "\\bench-checkpoint-work", error);
    quarnel::bench::UncontainedSession session;
    if (!quarnel::bench::uncontained_session(runner, tmp + "\\bench-checkpoint-root", tmp + "\\bench-checkpoint-work", 3,
                                             session))
        return 1;
    core::SessionRequest& request = session.request;
    request.runner_arguments = {"--vm-root=" + session.sandbox->subfolder_path("vm")};
    request.steps.push_back(core::SessionStep{
        "load", proto::load_command(bundle + "\\Contents\\x86_64-win\\" + name + ".vst3", bundle), 1, true, 0, ""});
    // The reference plug-in's audio class id.
    const std::string cid = "51A7E0016A1E40008000000000000001";
    const std::string conditions = R"({"counts":{"perf_cost_ms":)" + std::to_string(kCostMs) + "}}";
    for (int i = 0; i < kRounds; ++i)
        request.steps.push_back(core::SessionStep{
            "run", proto::run_command("perf.instance-cost", cid, 60000, conditions), 3, false, 0, "perf.instance-cost"});
    request.steps.push_back(core::SessionStep{"unload", proto::unload_command(), 1, false, 0, ""});
    const core::SessionResult r = core::run_runner_session(request);
    std::vector<double> trips;
    std::uint64_t start = 0;
    bool have_start = false;
    for (const auto& c : r.checkpoints) {
        if (c.name == "cost-start") {
            start = c.at_ms;
            have_start = true;
        } else if (c.name == "cost-end" && have_start) {
            trips.push_back(static_cast<double>(c.at_ms - start) - static_cast<double>(kCostMs));
            have_start = false;
        }
    }
    const double bare = bare_snapshot_ms();
    if (trips.empty() || bare < 0) {
        std::printf("error: no round trips measured (%s %s)\n", core::outcome_name(r.outcome).data(), r.message.c_str());
        return 1;
    }
    const double trip = median(trips);
    std::printf("checkpoint round trip (ask, snapshot, answer): median %.1f ms over %zu rounds (min %.1f, max %.1f)\n",
                trip, trips.size(), *std::min_element(trips.begin(), trips.end()),
                *std::max_element(trips.begin(), trips.end()));
    std::printf("reference: bare Job snapshot of an idle six-thread process: median %.2f ms\n", bare);
    std::printf("ratio %.2fx (target at most 1.5x), round trip %s 30 ms\n", bare > 0 ? trip / bare : 0.0,
                trip < 30 ? "under" : "NOT under");
    return 0;
}
