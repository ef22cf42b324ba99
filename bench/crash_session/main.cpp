// What a crash costs a runner session: the whole session of a runner that
// crashes while it loads a plug-in (QuarnelMisbehaves, told to write to
// address 0x10 in its factory call), beside a session that loads the gain
// plug-in and unloads it and ends normally. Both are uncontained sessions of
// the real runner, started alike and alternating, so that a change in the
// machine's load falls on both. A crash should cost what a session start
// costs: the crashed session at most 1.5 times the normal one. The crashed
// session leaves its dump to the pending dumps, as a run does, and the next
// session starts beside the dump; it is also timed with the dump written on
// its path and without the dump of the runner (a run that asks for none),
// which show what the dump itself adds.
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
#include "core/protocol/messages.h"
#include "bench/common/bench_session.h"
#include "core/session/pending_dumps.h"
#include "core/session/runner_session.h"

namespace core = quarnel::core;
namespace platform = quarnel::platform;
namespace bench = quarnel::bench;

namespace {

using clock_type = std::chrono::steady_clock;

double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double min_of(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

struct Plugin {
    std::string module;
    std::string bundle;
};

Plugin plugin_in(const std::string& plugins, const std::string& name) {
    const std::string bundle = core::join_path(plugins, name + ".vst3");
    return {core::join_path(bundle, "Contents\\x86_64-win\\" + name + ".vst3"), bundle};
}

// One session: load, then unload. Negative when it did not end as expected
// (completed for the normal one, crashed for the other).
double time_session(const std::string& runner, const std::string& root, const std::string& work,
                    const Plugin& plugin, bool crash, bool dumps = true,
                    core::PendingDumps* pending = nullptr) {
    bench::UncontainedSession session;
    if (!bench::uncontained_session(runner, root, work, 1, session)) return -1;
    core::SessionRequest& request = session.request;
    request.dumps = dumps;
    request.pending_dumps = pending;
    if (crash) request.environment.push_back({"QUARNEL_MISBEHAVE", "access_violation"});
    request.steps.push_back(
        core::SessionStep{"load", core::protocol::load_command(plugin.module, plugin.bundle), 1, true, 0, ""});
    request.steps.push_back(core::SessionStep{"unload", core::protocol::unload_command(), 1, false, 0, ""});
    const auto t0 = clock_type::now();
    const core::SessionResult r = core::run_runner_session(request);
    const auto t1 = clock_type::now();
    const core::SessionOutcome want = crash ? core::SessionOutcome::crashed : core::SessionOutcome::completed;
    if (r.outcome != want) {
        std::printf("error: the %s session ended %s (%s: %s)\n", crash ? "crashing" : "normal",
                    core::outcome_name(r.outcome).c_str(), r.code.c_str(), r.message.c_str());
        return -1;
    }
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    int repetitions = 5;
    if (argc > 1) repetitions = std::atoi(argv[1]);
    if (repetitions < 1) {
        std::printf("usage: bench_crash_session [repetitions]\n");
        return 2;
    }
    const std::string bin = platform::executable_folder();
    const std::string runner = core::join_path(bin, "quarnel-runner-x64.exe");
    const std::string plugins = core::join_path(bin, "..\\plugins");
    const Plugin gain = plugin_in(plugins, "QuarnelGain");
    const Plugin crashing = plugin_in(plugins, "QuarnelMisbehaves");
    for (const std::string& file : {runner, gain.module, crashing.module}) {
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
    const std::string base = core::join_path(temp, "quarnel-bench-crash-session");
    const std::string root = core::join_path(base, "root");
    const std::string work = core::join_path(base, "work");
    bench::remove_folder(base);
    std::string error;
    if (!platform::create_directories(root, error) || !platform::create_directories(work, error)) {
        std::printf("error: cannot create %s: %s\n", base.c_str(), error.c_str());
        return 1;
    }
    std::vector<double> normal, crashed, beside, dump_done, on_path, undumped;
    core::PendingDumps pending;
    int rc = 0;
    // One untimed round first, so that neither side pays for reading files
    // from disk the first time. The crashed session leaves its dump to the
    // pending dumps, as a run does, and the next session starts at once,
    // beside the dump; the reference normal session runs with no dump
    // pending.
    for (int i = 0; i <= repetitions; ++i) {
        const double n = time_session(runner, root, work, gain, false);
        const auto c0 = clock_type::now();
        const double c = n < 0 ? -1 : time_session(runner, root, work, crashing, true, true, &pending);
        const double b = c < 0 ? -1 : time_session(runner, root, work, gain, false);
        pending.wait_all();
        const double d = std::chrono::duration<double, std::milli>(clock_type::now() - c0).count();
        const double p = b < 0 ? -1 : time_session(runner, root, work, crashing, true);
        const double u = p < 0 ? -1 : time_session(runner, root, work, crashing, true, false);
        if (n < 0 || c < 0 || b < 0 || p < 0 || u < 0) {
            rc = 1;
            break;
        }
        if (i == 0) continue;
        normal.push_back(n);
        crashed.push_back(c);
        beside.push_back(b);
        dump_done.push_back(d);
        on_path.push_back(p);
        undumped.push_back(u);
    }
    bench::remove_folder(base);
    if (rc != 0) return rc;
    const double ratio = median_of(crashed) / median_of(normal);
    std::printf("crashed session (crash while loading, its dump written beside): median %.1f ms, min %.1f ms (%d sessions)\n",
                median_of(crashed), min_of(crashed), repetitions);
    std::printf("  the next normal session, beside the dump: median %.1f ms, min %.1f ms\n", median_of(beside),
                min_of(beside));
    std::printf("  from the crashed session's start to its dump written: median %.1f ms\n", median_of(dump_done));
    std::printf("  the crashed session with its dump written on its path: median %.1f ms, min %.1f ms\n",
                median_of(on_path), min_of(on_path));
    std::printf("  the crashed session without the runner's dump: median %.1f ms, min %.1f ms\n", median_of(undumped),
                min_of(undumped));
    std::printf("reference normal session (load, unload): median %.1f ms, min %.1f ms (%d sessions)\n",
                median_of(normal), min_of(normal), repetitions);
    std::printf("crashed / normal: %.2f (median; target <= 1.5)\n", ratio);
    return 0;
}
