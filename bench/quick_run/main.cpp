// The quick preset's own cost: a quick run of a plug-in takes the tests' own
// runner time plus what the checker does around them (its own start, the
// static inspection, the scan session, one runner start per session, the
// judging and the save). That rest is measured two ways, each beside a bare
// start of the runner program (start, its version line, end) in the same
// rounds: the real `quarnel-cli run --preset quick` started as a user starts
// it (its wall time, less the tests' time its run.json gives), and
// run_plugin_tests in this process, with a timeline of one run. The adapter
// listing, which the run waits for before its first test, is timed alone
// too (the runner program started to list them), and the in-process run is
// made a second time with the listing ended before it starts: the
// difference is what the run waited for the listing, the part of its own
// time that is this platform's adapter listing, not the checker's work.
//   bench_quick_run PLUGIN DATA_FOLDER [runs]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/common/programs.h"
#include "core/platform/environment.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/run/run.h"
#include "core/words/run_folder.h"

namespace core = quarnel::core;
namespace platform = quarnel::platform;

using quarnel::bench::median;
using quarnel::bench::tests_time_of_newest_run;
using quarnel::bench::time_program;

namespace {

using clock_type = std::chrono::steady_clock;

// The target is 800 ms of own time on a quiet PC where a bare start of the
// runner program took 0.06-0.10 s. Process starts differ from machine to
// machine far more than the rest, so it is held against the bare start
// measured here, at its strictest: 800 ms over the slowest of those starts.
constexpr double kTargetBareStarts = 800.0 / 100.0;

double ms_between(clock_type::time_point a, clock_type::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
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
    default: return "watch";
    }
}

struct InProcessRun {
    double total = -1;
    double tests = 0;
};

// One quick run by run_plugin_tests, timed from its call; with `listed`, the
// adapter listing is started and waited for before the call. The timeline
// and the report's figures are printed when `print` is set.
InProcessRun run_in_process(const std::string& plugin, const std::string& data, bool listed, bool print) {
    core::PluginRunOptions o;
    core::apply_strictness(core::Strictness::normal, o);
    o.selection.preset = core::Preset::quick;
    o.data_dir = data;
    o.uncontained = true;
    o.consent = "flag";
    if (listed) {
        o.gpus = core::start_gpu_listing();
        if (!o.gpus->wait_for_end(30000)) return {};
    }
    std::vector<std::pair<double, std::string>> timeline;
    const auto t0 = clock_type::now();
    o.on_event = [&](const core::RunEvent& e) {
        if (e.type == core::RunEventType::watch) return;
        timeline.emplace_back(ms_between(t0, clock_type::now()),
                              std::string(event_name(e.type)) + " stage " + std::to_string(static_cast<int>(e.stage)) +
                                  " session " + std::to_string(e.session) + " test " + std::to_string(e.test));
    };
    const core::PluginRunReport report = core::run_plugin_tests(plugin, o);
    InProcessRun run;
    run.total = ms_between(t0, clock_type::now());
    if (report.sessions.empty() || !report.errors.empty()) return {};
    for (const core::TestResult& r : report.tests) run.tests += static_cast<double>(r.duration_ms);
    if (print) {
        std::printf("timeline of the last run in this process (ms since the call):\n");
        for (const auto& [at, what] : timeline) std::printf("  %8.1f %s\n", at, what.c_str());
        std::printf("  scan %llu ms (its session %llu ms); sessions",
                    static_cast<unsigned long long>(report.scan.duration_ms),
                    static_cast<unsigned long long>(report.scan.session.duration_ms));
        for (const core::SessionResult& s : report.sessions)
            std::printf(" %llu", static_cast<unsigned long long>(s.duration_ms));
        std::printf(" ms; finish %llu ms, save %llu ms\n", static_cast<unsigned long long>(report.finish_ms),
                    static_cast<unsigned long long>(report.save_ms));
    }
    return run;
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
    const std::string bin = platform::executable_folder();
    const std::string runner = core::join_path(bin, "quarnel-runner-x64.exe");
    const std::string cli = core::join_path(bin, "quarnel-cli.exe");
    const std::string cli_data = core::join_path(data, "cli");
    const std::string own_data = core::join_path(data, "in-process");
    const std::vector<std::string> version{"--version"};
    const std::string output = core::join_path(data, "output.txt");
    std::string made;
    if (!platform::create_directories(data, made)) {
        std::printf("error: cannot make %s: %s\n", data.c_str(), made.c_str());
        return 1;
    }
    if (time_program(runner, version, output) < 0 || time_program(cli, version, output) < 0) {
        std::printf("error: the runner or quarnel-cli does not start\n");
        return 1;
    }
    std::vector<double> bare, listing, cli_total, cli_tests, cli_own, total, tests, own, own_listed, waited;
    // The first round of each is not timed: it reads the programs from disk
    // and makes the history the later runs save into, as a user's do.
    for (int i = 0; i <= runs; ++i) {
        const double b = time_program(runner, version, output);
        const double l = time_program(runner, {"--list-gpus"}, output);
        DWORD code = 0;
        const double c = time_program(cli, {"run", plugin, "--preset", "quick", "--no-container", "--yes", "--data-dir",
                                            cli_data},
                                      output, &code);
        const double c_tests = tests_time_of_newest_run(cli_data);
        if (b < 0 || l < 0 || c < 0 || c_tests < 0 || code > 1) {
            std::printf("error: the quick run of quarnel-cli failed (exit code %lu%s)\n", code,
                        c_tests < 0 ? ", no run.json of it" : "");
            std::printf("%s\n", quarnel::bench::output_start(output).c_str());
            return 1;
        }
        const InProcessRun normal = run_in_process(plugin, own_data, false, i == runs);
        const InProcessRun listed = run_in_process(plugin, own_data, true, false);
        if (normal.total < 0 || listed.total < 0) {
            std::printf("error: the run in this process did not get to its sessions\n");
            return 1;
        }
        if (i == 0) continue;
        bare.push_back(b);
        listing.push_back(l);
        cli_total.push_back(c);
        cli_tests.push_back(c_tests);
        cli_own.push_back(c - c_tests);
        total.push_back(normal.total);
        tests.push_back(normal.tests);
        own.push_back(normal.total - normal.tests);
        own_listed.push_back(listed.total - listed.tests);
        waited.push_back(std::max(0.0, own.back() - own_listed.back()));
    }
    const double b = median(bare);
    std::printf("bare start of the runner: median %.1f ms (%d rounds)\n", b, runs);
    std::printf("the adapter listing alone (the runner started to list them): median %.0f ms = %.1f bare starts\n",
                median(listing), median(listing) / b);
    std::printf("quarnel-cli run --preset quick: median %.0f ms, of which the tests' own runner time %.0f ms\n",
                median(cli_total), median(cli_tests));
    const double cli_starts = median(cli_own) / b;
    std::printf("  its own time: median %.0f ms = %.1f bare starts (target <= %.0f bare starts: %s)\n", median(cli_own),
                cli_starts, kTargetBareStarts, cli_starts <= kTargetBareStarts ? "held" : "NOT held");
    std::printf("run_plugin_tests, quick: median %.0f ms, of which the tests' own runner time %.0f ms\n", median(total),
                median(tests));
    std::printf("  its own time: median %.0f ms = %.1f bare starts\n", median(own), median(own) / b);
    std::printf("  its own time with the adapter listing ended before the call: median %.0f ms = %.1f bare starts\n",
                median(own_listed), median(own_listed) / b);
    std::printf("  so the run waits for the listing: median %.0f ms\n", median(waited));
    std::printf("quarnel-cli's own time less that wait: %.0f ms = %.1f bare starts\n", median(cli_own) - median(waited),
                (median(cli_own) - median(waited)) / b);
    return 0;
}
