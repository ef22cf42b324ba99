// How long a runner session takes to get going: from the call into the
// session until the runner's hello is accepted (the moment the first step goes
// out), and the whole session with a single unload, beside the start and end
// of an empty program and a bare start of the runner program itself (its
// version line) under the same Wine in the same run. The difference is what
// the session itself adds on top of starting a process. Last, the same for a
// session that takes a runner started ahead of it, as a run's sessions do:
// what is left of the start once the runner is there.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/platform/environment.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/protocol/messages.h"
#include "bench/common/bench_session.h"
#include "core/session/runner_ahead.h"
#include "core/session/runner_session.h"

namespace core = quarnel::core;
namespace platform = quarnel::platform;
namespace bench = quarnel::bench;

namespace {

using clock_type = std::chrono::steady_clock;

double ms_between(clock_type::time_point a, clock_type::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

struct Figures {
    double median = 0;
    double min = 0;
};

Figures figures_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    Figures f;
    f.min = values.front();
    f.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return f;
}

// One start and end of the empty program; negative when it cannot be started.
// Detached and windowless, as the runner is started, so that the reference
// pays for the same kind of process.
double time_empty_program(const std::wstring& program, const wchar_t* arguments = L"") {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::wstring command = L"\"" + program + L"\"" + arguments;
    const auto t0 = clock_type::now();
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &info)) {
        std::printf("error: cannot start the empty program (error %lu)\n", GetLastError());
        return -1;
    }
    WaitForSingleObject(info.hProcess, INFINITE);
    const auto t1 = clock_type::now();
    DWORD code = 1;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    if (code != 0) {
        std::printf("error: the empty program ended with code %lu\n", code);
        return -1;
    }
    return ms_between(t0, t1);
}

struct SessionTimes {
    double launch_ms = 0;
    double hello_ms = 0;
    double session_ms = 0;
};

std::uint64_t system_time_now() {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

// One uncontained session with a single unload step (the runner answers it
// with nothing loaded, so the session ends as soon as it can). False, with the
// outcome printed, when the session does not complete.
bool time_session(const std::string& runner, const std::string& root, const std::string& work, SessionTimes& out,
                  bool ahead) {
    bench::UncontainedSession uncontained;
    if (!bench::uncontained_session(runner, root, work, 1, uncontained)) return false;
    core::SessionRequest& request = uncontained.request;
    request.steps.push_back(core::SessionStep{"unload", core::protocol::unload_command(), 1, false, 0, ""});
    bool hello_seen = false;
    clock_type::time_point hello;
    // The first step is sent right after the hello is accepted.
    request.on_step = [&](std::uint64_t) {
        if (hello_seen) return;
        hello = clock_type::now();
        hello_seen = true;
    };
    core::RunnerAheadSlot slot;
    if (ahead) {
        // Started and given the time to say hello, as a run's next session's
        // runner has while the session before it ends.
        slot.start(request);
        if (!slot.waiting()) {
            std::printf("error: no runner started ahead\n");
            return false;
        }
        Sleep(1000);
        request.ahead = &slot;
    }
    const auto t0 = clock_type::now();
    const std::uint64_t t0_system = system_time_now();
    const core::SessionResult r = core::run_runner_session(request);
    const auto t1 = clock_type::now();
    if (r.outcome != core::SessionOutcome::completed) {
        std::printf("error: session outcome %s, code %s: %s\n", core::outcome_name(r.outcome).c_str(), r.code.c_str(),
                    r.message.c_str());
        return false;
    }
    if (!hello_seen) {
        std::printf("error: the session completed without sending its step\n");
        return false;
    }
    if (r.started_ahead != ahead) {
        std::printf("error: the session %s a runner started ahead\n", ahead ? "did not take" : "took");
        return false;
    }
    if (r.results.size() != 1 || r.results[0].command != "unload" || !r.results[0].ok) {
        std::printf("error: the unload step did not come back as one good result (%zu results)\n", r.results.size());
        return false;
    }
    // The runner's creation time splits the wait into the session's own work
    // before the launch and the runner's start up to its hello.
    out.launch_ms = r.creation_time > t0_system ? static_cast<double>(r.creation_time - t0_system) / 1e4 : 0;
    out.hello_ms = ms_between(t0, hello);
    out.session_ms = ms_between(t0, t1);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int repetitions = 10;
    if (argc > 1) repetitions = std::atoi(argv[1]);
    if (repetitions < 1) {
        std::printf("usage: bench_session_start [repetitions]\n");
        return 2;
    }
    const std::string bin = platform::executable_folder();
    const std::string runner = core::join_path(bin, "quarnel-runner-x64.exe");
    const std::string empty = core::join_path(bin, "bench_empty_program.exe");
    for (const std::string& file : {runner, empty}) {
        if (platform::path_kind(file) != platform::PathKind::file) {
            std::printf("error: missing %s\n", file.c_str());
            return 1;
        }
    }
    const std::string temp = bench::temp_folder();
    if (temp.empty()) {
        std::printf("error: no temporary folder\n");
        return 1;
    }
    const std::string base = core::join_path(temp, "quarnel-bench-session-start");
    const std::string root = core::join_path(base, "root");
    const std::string work = core::join_path(base, "work");
    bench::remove_folder(base);
    std::string error;
    if (!platform::create_directories(root, error) || !platform::create_directories(work, error)) {
        std::printf("error: cannot create %s: %s\n", base.c_str(), error.c_str());
        return 1;
    }
    const std::wstring empty_wide = platform::to_wide(empty);

    std::vector<double> launch, hello, session, reference, bare, hello_ahead, session_ahead;
    int rc = 0;
    // One untimed round first, so that neither side pays for loading files
    // from disk the first time; then the two alternate, so that a change in
    // the machine's load falls on both alike.
    const std::wstring runner_wide = platform::to_wide(runner);
    for (int i = 0; i <= repetitions; ++i) {
        const double e = time_empty_program(empty_wide);
        const double v = time_empty_program(runner_wide, L" --version");
        SessionTimes s, a;
        if (e < 0 || v < 0 || !time_session(runner, root, work, s, false) || !time_session(runner, root, work, a, true)) {
            rc = 1;
            break;
        }
        if (i == 0) continue;
        reference.push_back(e);
        bare.push_back(v);
        launch.push_back(s.launch_ms);
        hello.push_back(s.hello_ms);
        session.push_back(s.session_ms);
        hello_ahead.push_back(a.hello_ms);
        session_ahead.push_back(a.session_ms);
    }
    bench::remove_folder(base);
    if (rc != 0) return rc;

    const Figures l = figures_of(launch);
    const Figures h = figures_of(hello);
    const Figures s = figures_of(session);
    const Figures e = figures_of(reference);
    const Figures v = figures_of(bare);
    const Figures ha = figures_of(hello_ahead);
    const Figures sa = figures_of(session_ahead);
    std::printf("session until hello: median %.1f ms, min %.1f ms (%d sessions)\n", h.median, h.min, repetitions);
    std::printf("  of which until the runner process is created: median %.1f ms, min %.1f ms\n", l.median, l.min);
    std::printf("whole session (one unload step): median %.1f ms, min %.1f ms\n", s.median, s.min);
    std::printf("reference empty program start+end: median %.1f ms, min %.1f ms (%d starts)\n", e.median, e.min,
                repetitions);
    std::printf("reference bare start of the runner (--version): median %.1f ms, min %.1f ms\n", v.median, v.min);
    std::printf("hello - empty program: %.1f ms (median; target <= 200 ms)\n", h.median - e.median);
    std::printf("hello - bare start of the runner: %.1f ms (median)\n", h.median - v.median);
    std::printf("session with a runner started ahead, until its first step: median %.1f ms, min %.1f ms "
                "(target <= 20 ms)\n",
                ha.median, ha.min);
    std::printf("  whole session (one unload step): median %.1f ms, min %.1f ms\n", sa.median, sa.min);
    return 0;
}
