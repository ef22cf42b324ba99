// The estimate of a planned run and the state of the machine with the recent
// runs. (Starting, stopping and repeating runs follow with the run
// orchestration.)
#include "app/app.h"
#include "app/jobs.h"
#include "app/pending_core.h"
#include "core/catalogue/effective_settings.h"
#include "core/platform/containment.h"
#include "core/platform/environment.h"
#include "core/platform/runner_process.h"
#include "core/platform/system_info.h"
#include "core/session/limits.h"
#include "core/session/sandbox.h"
#include "core/setup/product.h"
#include "core/ui/intake_payloads.h"
#include "core/ui/run_payloads.h"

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

void App::estimate(const core::ui::RunRequest& run) {
    std::optional<ScannedInput> input;
    {
        std::lock_guard lock(scan_mutex_);
        input = scanned_;
    }
    std::vector<std::string> errors;
    if (!input) {
        errors.emplace_back(kNoScanYet);
        emit("estimate", core::ui::estimate_json({}, errors));
        return;
    }
    core::SelectionOptions selection = core::ui::run_selection_options(run);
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
    emit("estimate", core::ui::estimate_json(estimate, errors));
}

void App::emit_state(const std::string& data_folder) {
    const platform::SystemInfo system = platform::read_system_info();
    const core::DesktopCheck desktop = core::check_interactive_desktop(system.desktop);
    core::ui::StateFeatures f;
    f.desktop = desktop.available;
    f.desktop_reason = desktop.reason;
    f.monitors = system.desktop.monitor_count;
    f.app_container = app_container_usable();
    f.elevated = system.is_admin;
    f.os_name = system.os_name;
    f.uncontained_warning = core::no_container_warning();
    const auto [available, start] = memory_for_start();
    f.available_memory_bytes = available;
    f.start_memory_bytes = start;
    emit("state", core::ui::state_json(core::product_version(), f, recent_runs_text(data_folder), data_folder));
}

}  // namespace quarnel::app
