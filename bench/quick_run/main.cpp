// The quick preset's own cost: a quick run of a plug-in takes the tests' own
// runner time plus what the checker does around them (the static inspection,
// the scan session, one runner start per session, the judging and the save).
// That rest is printed beside a bare start of the runner program (start, its
// version line, end) measured in the same run, with a timeline of one run.
//   bench_quick_run PLUGIN DATA_FOLDER [runs]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/platform/environment.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/run/run.h"
#include "core/words/run_folder.h"

namespace core = quarnel::core;
namespace platform = quarnel::platform;

namespace {

using clock_type = std::chrono::steady_clock;

double ms_between(clock_type::time_point a, clock_type::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One start of the runner that prints its version and ends, started the way
// a session starts it (no console, detached); negative when it fails.
double time_bare_start(const std::string& runner) {
    const std::wstring program = platform::to_wide(runner);
    std::wstring command = L"\"" + program + L"\" --version";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    const auto t0 = clock_type::now();
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &info))
        return -1;
    WaitForSingleObject(info.hProcess, INFINITE);
    const auto t1 = clock_type::now();
    DWORD code = 1;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return code == 0 ? ms_between(t0, t1) : -1;
}

const char* event_name(core::RunEventType t) {
    switch (t) {
    case core::RunEventType::stage_started: return "stage_started";
    case core::RunEventType::stage_finished: return "stage_finished";
    case core::RunEventType::plan_ready: return "plan_ready";
    case core::RunEventType::runner_started: return "runner_started";
    case core::RunEventType::runner_finished: return "runner_finished";
    case core::RunEventType::test_started: return "test_started";
    case core::RunEventType::test_finished: return "test_finished";
    default: return "other";
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::printf("usage: bench_quick_run PLUGIN DATA_FOLDER [runs]\n");
        return 2;
    }
    const std::string plugin = platform::to_utf8(argv[1]);
    const std::string data = platform::to_utf8(argv[2]);
    const int runs = argc > 3 ? std::max(1, std::atoi(platform::to_utf8(argv[3]).c_str())) : 5;
    const std::string runner = core::join_path(platform::executable_folder(), "quarnel-runner-x64.exe");
    if (time_bare_start(runner) < 0) {
        std::printf("error: the runner does not start\n");
        return 1;
    }
    std::vector<double> own, bare, totals, tests_times;
    for (int i = 0; i <= runs; ++i) {
        const double b = time_bare_start(runner);
        core::PluginRunOptions o;
        core::apply_strictness(core::Strictness::normal, o);
        o.selection.preset = core::Preset::quick;
        // One data folder for every run: the first (untimed) run makes the
        // history, the timed ones save into it as a user's runs do.
        o.data_dir = data;
        o.uncontained = true;
        o.consent = "flag";
        std::vector<std::pair<double, std::string>> timeline;
        const auto t0 = clock_type::now();
        o.on_event = [&](const core::RunEvent& e) {
            timeline.emplace_back(ms_between(t0, clock_type::now()),
                                  std::string(event_name(e.type)) + " stage " +
                                      std::to_string(static_cast<int>(e.stage)) + " session " +
                                      std::to_string(e.session) + " test " + std::to_string(e.test));
        };
        const core::PluginRunReport report = core::run_plugin_tests(plugin, o);
        const double total = ms_between(t0, clock_type::now());
        if (report.sessions.empty() || !report.errors.empty()) {
            std::printf("error: the run did not get to its sessions\n");
            return 1;
        }
        double tests = 0;
        for (const core::TestResult& t : report.tests) tests += static_cast<double>(t.duration_ms);
        if (i == 0) {
            // The first run reads everything from disk: its timeline only.
            std::printf("timeline of the first run (ms since the call):\n");
            for (const auto& [at, what] : timeline) std::printf("  %8.1f %s\n", at, what.c_str());
            std::printf("  scan: %llu ms (session %llu ms)\n", static_cast<unsigned long long>(report.scan.duration_ms),
                        static_cast<unsigned long long>(report.scan.session.duration_ms));
            for (const core::SessionResult& s : report.sessions)
                std::printf("  session: %llu ms\n", static_cast<unsigned long long>(s.duration_ms));
            std::printf("  finish %llu ms, save %llu ms\n", static_cast<unsigned long long>(report.finish_ms),
                        static_cast<unsigned long long>(report.save_ms));
            continue;
        }
        if (b < 0) {
            std::printf("error: the runner does not start\n");
            return 1;
        }
        bare.push_back(b);
        totals.push_back(total);
        tests_times.push_back(tests);
        own.push_back(total - tests);
    }
    const double o = median(own), b = median(bare);
    std::printf("quick run: median %.0f ms, of which the tests' own runner time %.0f ms (%d runs)\n", median(totals),
                median(tests_times), runs);
    std::printf("bare start of the runner: median %.1f ms\n", b);
    std::printf("run's own time: median %.0f ms = %.1f bare starts (target <= 800 ms on a quiet PC)\n", o, o / b);
    return 0;
}
