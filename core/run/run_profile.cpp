#include "core/run/run_profile.h"

#include "core/catalogue/effective_settings.h"
#include "core/catalogue/strictness.h"
#include "core/words/exit_codes.h"

namespace quarnel::core {
namespace {

template <class T>
void keep_given(std::optional<T>& option, const std::optional<T>& profile) {
    if (!option) option = profile;
}

}  // namespace

void apply_strictness(Strictness strictness, PluginRunOptions& options) {
    options.strictness = strictness;
    options.thresholds = strictness_thresholds(strictness);
    options.normal_thresholds = strictness_thresholds(Strictness::normal);
    options.threshold_sources.clear();
}

void apply_profile(const Profile& profile, std::string_view sha256, bool preset_given, bool seed_given,
                   PluginRunOptions& options, bool strictness_given) {
    options.profile_name = profile.name;
    options.profile_sha256 = sha256;
    if (!preset_given) options.selection.preset = profile.preset;
    if (!seed_given) options.seed = profile.seed;
    if (!strictness_given) options.strictness = profile.strictness;
    options.thresholds = effective_thresholds(profile, options.strictness);
    options.normal_thresholds = effective_thresholds(profile, Strictness::normal);
    options.threshold_sources = profile.thresholds_written;
    options.counts = profile.counts;
    options.count_sources = profile.counts_written;
    options.skip_parameters = profile.skip_parameters;
    options.selection.plugin_kind = profile.plugin_kind;
    options.dumps = profile.dumps;
    RunnerLimitRequest& l = options.limits;
    const RunnerLimitRequest& p = profile.limits;
    keep_given(l.system_free_min_bytes, p.system_free_min_bytes);
    keep_given(l.job_memory_max_bytes, p.job_memory_max_bytes);
    keep_given(l.max_processes, p.max_processes);
    keep_given(l.run_limit_ms, p.run_limit_ms);
    keep_given(l.heartbeat_timeout_ms, p.heartbeat_timeout_ms);
    keep_given(l.load_limit_ms, p.load_limit_ms);
    keep_given(l.scan_class_limit_ms, p.scan_class_limit_ms);
    keep_given(l.selftest_limit_ms, p.selftest_limit_ms);
    keep_given(l.test_limit_ms, p.test_limit_ms);
    keep_given(l.profile_test_limit_ms, p.profile_test_limit_ms);
}

int run_exit_code(const PluginRunReport& report) {
    if (!report.errors.empty()) return kExitInputOrToolError;
    // Our own copy that changed under the run is the tool's failure, whatever
    // else stopped.
    if (!report.copy_problem.empty() || !report.scan.copy_problem.empty()) return kExitInputOrToolError;
    if (report.stopped) return kExitStopped;
    const PluginScanReport& scan = report.scan;
    if (!scan.session_attempted || scan.session.outcome == SessionOutcome::launch_failed) {
        // A plain folder tests nothing: the run asked for tests and none could be had.
        if (scan.inspection.shape == PluginShape::plain_folder) return kExitInputOrToolError;
        return scan_exit_code(scan);
    }
    for (const SessionResult& s : report.sessions)
        if (s.outcome == SessionOutcome::launch_failed)
            return s.code == "system_memory_low" ? kExitStopped : kExitInputOrToolError;
    if (scan_exit_code(scan) == kExitStopped) return kExitStopped;
    for (const TestResult& t : report.tests)
        if (t.has_stop && (t.definition == nullptr || !t.definition->reference)) return kExitStopped;
    for (const RunSheetResult& r : report.sheet_results)
        if (r.verdict == Verdict::fail || r.verdict == Verdict::crashed) return kExitFailed;
    // The run was asked to be kept and is not: a tool failure, which only
    // replaces a clean result, so that a plug-in's failure or a stopped run
    // still shows in the code.
    if (!report.save_error.empty()) return kExitInputOrToolError;
    return kExitOk;
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace quarnel::core
