// Starting and stopping a run, the estimate of a planned run, and the state
// of the machine with the recent runs.
#include "app/app.h"
#include "app/jobs.h"
#include "app/message_loop.h"
#include "core/catalogue/effective_settings.h"
#include "core/platform/containment.h"
#include "core/platform/environment.h"
#include "core/platform/runner_process.h"
#include "core/platform/system_info.h"
#include "core/session/limits.h"
#include "core/session/sandbox.h"
#include "core/setup/product.h"
#include "core/gui_messages/intake_payloads.h"
#include "core/gui_messages/run_payloads.h"

#include "core/run/run_driver.h"
#include "core/run/run_profile.h"
#include "core/gui_messages/run_event_payloads.h"

namespace quarnel::app {
namespace {

constexpr std::string_view kNoScanYet = "スキャンが終わっていないので、見積もれない";

// AppContainers work here when their calls exist and a profile can be made
// (and removed again) right now.
bool app_container_usable() {
    const std::string name = "quarnel-gui-check-" + platform::random_hex(8);
    std::string sid, error;
    if (!platform::create_app_container_profile(name, sid, error)) return false;
    platform::delete_app_container_profile(name, error);
    return true;
}

}  // namespace

std::pair<std::uint64_t, std::uint64_t> memory_for_start();

namespace {

constexpr std::string_view kNoScannedPlugin = "プラグインを入れて、スキャンが終わってから始めてください";
constexpr std::string_view kGateRun = "ほかの処理の途中です。終わってから、もう一度始めてください";

// Clears `running` however the run job ends, an exception included.
struct RunningGuard {
    std::atomic<bool>& running;
    ~RunningGuard() { running.store(false); }
};

}  // namespace

void App::start_run(const core::gui_messages::RunRequest& run) {
    std::string path;
    {
        std::lock_guard lock(scan_mutex_);
        if (scanned_) path = scanned_->path;
    }
    if (path.empty()) {
        notice(kNoScannedPlugin);
        return;
    }
    const core::UiSettings settings = settings_snapshot();
    core::PluginRunOptions o;
    o.data_dir = data_folder_;
    o.selection = core::gui_messages::run_selection_options(run);
    o.older = run.older_path;
    o.work_dir = settings.work_root;
    o.pluginval = settings.pluginval;
    core::apply_strictness(run.strictness, o);
    if (!run.profile_path.empty()) {
        core::Profile profile;
        std::string sha256;
        std::vector<std::string> errors;
        if (!load_profile_file(run.profile_path, profile, sha256, errors)) {
            std::string text = "プロファイルを使えません: ";
            for (std::size_t i = 0; i < errors.size(); ++i) text += (i ? "\n" : "") + errors[i];
            notice(text);
            return;
        }
        // The request's preset and strictness win; the seed is the profile's.
        core::apply_profile(profile, sha256, true, false, o, true);
        o.selection.plugin_kind = run.plugin_kind;
    }
    o.uncontained = run.uncontained && run.consent;
    o.consent = o.uncontained ? std::string(core::kWindowConsent) : "";
    o.cancel = &cancel_requested_;
    o.on_event = [this](const core::RunEvent& event) {
        std::string type;
        std::string payload = core::gui_messages::run_event_json(event, type);
        emit(type, payload);
    };
    auto job = [this, path, data = data_folder_, options = std::move(o)] { run_job(path, options, data); };
    // The flags change only once the gate is ours: a refused start leaves a
    // running run's flags (and a cancel already asked for it) as they were.
    bool started = false;
    try {
        started = run_long_job(std::move(job), [this] {
            cancel_requested_.store(false);
            running_.store(true);
        });
    } catch (...) {
        running_.store(false);
        throw;
    }
    if (!started) notice(kGateRun);
}

void App::run_job(const std::string& path, const core::PluginRunOptions& options, const std::string& data_folder) {
    RunningGuard guard{running_};
    emit("run_started", message_payload(path));
    const core::PluginRunReport report = core::run_plugin_tests(path, options);
    running_.store(false);
    emit("run_finished", core::gui_messages::run_finished_json(report));
    if (report.saved && !report.run_id.empty()) open_run(report.run_id);
    emit_state(data_folder);
    post_alive([this] {
        if (close_after_run_) stop_message_loop();
    });
}

void App::cancel_run(bool close) {
    if (running_.load()) {
        if (close) close_after_run_ = true;
        cancel_requested_.store(true);
        emit("cancelling", "{}");
        return;
    }
    if (close) stop_message_loop();
}

void App::estimate(const core::gui_messages::RunRequest& run) {
    std::optional<ScannedInput> input;
    {
        std::lock_guard lock(scan_mutex_);
        input = scanned_;
    }
    std::vector<std::string> errors;
    if (!input) {
        errors.emplace_back(kNoScanYet);
        emit("estimate", core::gui_messages::estimate_json({}, errors));
        return;
    }
    core::SelectionOptions selection = core::gui_messages::run_selection_options(run);
    selection.desktop_available = input->desktop_ok;
    selection.desktop_reason = input->desktop_reason;
    selection.pluginval_given = !settings_snapshot().pluginval.empty();

    core::Counts counts;
    std::vector<std::string> written;
    core::RunnerLimitRequest overrides;
    if (!run.profile_path.empty()) {
        core::Profile profile;
        std::string hash;
        if (load_profile_file(run.profile_path, profile, hash, errors)) {
            counts = profile.counts;
            written = profile.counts_written;
            overrides = profile.limits;
        }
    }
    counts = core::effective_counts(counts, written, run.preset);
    const platform::MemoryStatus memory = platform::read_memory_status();
    counts.decide_editors(memory.ok ? memory.total_bytes : 0);
    core::RunnerLimits limits;
    core::effective_runner_limits(overrides, limits, errors);
    const core::TestSelection selected = core::select_tests(selection, core::plan_scan_facts(input->scan), input->loaded);
    errors.insert(errors.end(), selected.errors.begin(), selected.errors.end());
    core::RunEstimate estimate;
    if (errors.empty()) estimate = core::estimate_run_time(selected.tests, counts, limits.test_limit_ms, run.preset);
    emit("estimate", core::gui_messages::estimate_json(estimate, errors, errors.empty() ? selected.notes
                                                                                      : std::vector<std::string>{}));
}

bool App::app_container_offered() {
    if (app_container_known_ < 0) app_container_known_ = app_container_usable() ? 1 : 0;
    return app_container_known_ == 1;
}

void App::emit_state(const std::string& data_folder) {
    const platform::SystemInfo system = platform::read_system_info();
    const core::DesktopCheck desktop = core::check_interactive_desktop(system.desktop);
    core::gui_messages::StateFeatures f;
    f.desktop = desktop.available;
    f.desktop_reason = desktop.reason;
    f.monitors = system.desktop.monitor_count;
    f.app_container = app_container_usable();
    const platform::JobLimitsSeen limits = platform::job_limits_seen();
    f.job_memory_enforced = limits.memory;
    f.job_processes_enforced = limits.processes;
    app_container_known_ = f.app_container ? 1 : 0;
    f.elevated = system.is_admin;
    f.os_name = system.os_name;
    f.uncontained_warning = core::no_container_warning(limits);
    const auto [available, start] = memory_for_start();
    f.available_memory_bytes = available;
    f.start_memory_bytes = start;
    emit("state", core::gui_messages::state_json(core::product_version(), f, recent_runs_text(data_folder), data_folder));
}

}  // namespace quarnel::app
