#include "core/catalogue/run_settings.h"

#include <algorithm>

namespace quarnel::core {
namespace {

constexpr std::uint64_t kGiB = 1024ull * 1024ull * 1024ull;

// Each safety test plays its five signals through the default, lowest and
// highest sets and the random ones, so its result lists five cases for every
// set: the random sets may be as many as keep that within kMaxSafetyCases.
constexpr std::uint64_t kSafetySignals = 5;
constexpr std::uint64_t kSafetyFixedSets = 3;
constexpr std::uint64_t kSafetyRandomSetsMax = kMaxSafetyCases / kSafetySignals - kSafetyFixedSets;
static_assert(kSafetySignals * (kSafetyFixedSets + kSafetyRandomSetsMax) <= kMaxSafetyCases);

// Function-local statics: built once on first use, thread-safe, never changed.
const std::vector<CountKey>& count_keys() {
    static const std::vector<CountKey> table = {
        {"lifecycle_repeats", &Counts::lifecycle_repeats, 1, 100, false},
        {"instances", &Counts::instances, 2, 32, false},
        {"garbage_inputs", &Counts::garbage_inputs, 1, 1000, false},
        {"garbage_budget_ms", &Counts::garbage_budget_ms, 1000, 300000, true},
        {"state_iterations", &Counts::state_iterations, 1, 10000, false},
        {"state_budget_ms", &Counts::state_budget_ms, 1000, 300000, true},
        {"concurrent_ms", &Counts::concurrent_ms, 100, 30000, false},
        {"editor_cycles", &Counts::editor_cycles, 10, 1000, false},
        {"editor_budget_ms", &Counts::editor_budget_ms, 1000, 300000, true},
        {"editor_resize_limit", &Counts::editor_resize_limit, 5, 1000, false},
        {"editors", &Counts::editors, 0, 32, false},
        {"editor_steps_budget_ms", &Counts::editor_steps_budget_ms, 1000, 300000, true},
        {"perf_offline_ms", &Counts::perf_offline_ms, 1000, 600000, false},
        {"perf_realtime_ms", &Counts::perf_realtime_ms, 1000, 300000, true},
        {"perf_cost_ms", &Counts::perf_cost_ms, 1000, 300000, true},
        {"perf_long_ms", &Counts::perf_long_ms, 1000, 300000, true},
        {"perf_instances_max", &Counts::perf_instances_max, 2, 32, false},
        // Held below the table's 1000 on purpose: a safety result must stay
        // within kMaxSafetyCases cases (see kSafetyRandomSetsMax).
        {"safety_random_sets", &Counts::safety_random_sets, 0, kSafetyRandomSetsMax, false},
        {"preset_sweep_max", &Counts::preset_sweep_max, 1, 1000, false},
        {"preset_sweep_budget_ms", &Counts::preset_sweep_budget_ms, 1000, 300000, true},
        {"reconfigure_cycles", &Counts::reconfigure_cycles, 1, 1000, false},
        {"random_call_sequences", &Counts::random_call_sequences, 1, 8, false},
        {"random_call_length", &Counts::random_call_length, 10, 1000, false},
        {"random_calls_budget_ms", &Counts::random_calls_budget_ms, 1000, 300000, true},
    };
    return table;
}

const std::vector<ThresholdKey>& threshold_keys() {
    static const std::vector<ThresholdKey> table = {
        {"load_speed_limit_us", nullptr, &Thresholds::load_speed_limit_us, 1000, 600000000},
        {"load_speed_fail_us", nullptr, &Thresholds::load_speed_fail_us, 0, 600000000},
        {"silence_cdb", &Thresholds::silence_cdb, nullptr, -20000, 6000},
        {"silence_quality_cdb", &Thresholds::silence_quality_cdb, nullptr, -20000, 6000},
        {"runaway_warn_cdb", &Thresholds::runaway_warn_cdb, nullptr, -20000, 6000},
        {"transient_fail_cdb", &Thresholds::transient_fail_cdb, nullptr, -20000, 6000},
        {"transient_warn_rise_cdb", &Thresholds::transient_warn_rise_cdb, nullptr, 0, 12000},
        {"overload_cdb", &Thresholds::overload_cdb, nullptr, -20000, 6000},
        {"dc_limit_cdb", &Thresholds::dc_limit_cdb, nullptr, -20000, 6000},
        {"dc_warn_cdb", &Thresholds::dc_warn_cdb, nullptr, -20000, 6000},
        {"null_limit_cdb", &Thresholds::null_limit_cdb, nullptr, -20000, 6000},
        {"block_automation_limit_cdb", &Thresholds::block_automation_limit_cdb, nullptr, -20000, 6000},
        {"rate_gain_tolerance_cdb", &Thresholds::rate_gain_tolerance_cdb, nullptr, 0, 12000},
        {"rate_time_tolerance_percent", nullptr, &Thresholds::rate_time_tolerance_percent, 0, 1000},
        {"rate_time_floor_us", nullptr, &Thresholds::rate_time_floor_us, 0, 10000000},
        {"channel_swap_cdb", &Thresholds::channel_swap_cdb, nullptr, 0, 12000},
        {"channel_balance_cdb", &Thresholds::channel_balance_cdb, nullptr, 0, 12000},
        {"stereo_asymmetry_allowed", &Thresholds::stereo_asymmetry_allowed, nullptr, 0, 1},
        {"tail_margin_samples", nullptr, &Thresholds::tail_margin_samples, 0, 2880000},
        {"value_tolerance_n9", &Thresholds::value_tolerance_n9, nullptr, 0, 1000000000},
        {"state_sound_limit_cdb", &Thresholds::state_sound_limit_cdb, nullptr, -20000, 6000},
        {"state_size_warn_bytes", nullptr, &Thresholds::state_size_warn_bytes, 0, 4294967296},
        {"render_check_difference_cdb", &Thresholds::render_check_difference_cdb, nullptr, -20000, 6000},
        {"editor_open_warn_ms", nullptr, &Thresholds::editor_open_warn_ms, 100, 600000},
        {"editor_gui_fail_per_100", nullptr, &Thresholds::editor_gui_fail_per_100, 1, 100000},
        {"editor_gui_warn_per_100", nullptr, &Thresholds::editor_gui_warn_per_100, 1, 100000},
        {"editor_memory_fail_bytes", nullptr, &Thresholds::editor_memory_fail_bytes, 1048576, 17179869184},
        {"editor_memory_warn_bytes", nullptr, &Thresholds::editor_memory_warn_bytes, 1048576, 17179869184},
        {"editor_handles_warn_per_100", nullptr, &Thresholds::editor_handles_warn_per_100, 1, 100000},
        {"editor_scale_tolerance_pct", nullptr, &Thresholds::editor_scale_tolerance_pct, 1, 100},
        {"editor_many_slow_factor", nullptr, &Thresholds::editor_many_slow_factor, 1, 1000},
        {"editor_many_slow_ms", nullptr, &Thresholds::editor_many_slow_ms, 100, 600000},
        {"editor_response_warn_ms", nullptr, &Thresholds::editor_response_warn_ms, 10, 60000},
        {"audio_block_fail_ms", nullptr, &Thresholds::audio_block_fail_ms, 1, 60000},
        {"audio_slow_factor", nullptr, &Thresholds::audio_slow_factor, 1, 1000},
        {"render_heavy_pct", nullptr, &Thresholds::render_heavy_pct, 1, 10000},
        {"render_hidden_pct", nullptr, &Thresholds::render_hidden_pct, 1, 10000},
        {"render_hidden_ratio_pct", nullptr, &Thresholds::render_hidden_ratio_pct, 1, 100},
        {"perf_spike_factor", nullptr, &Thresholds::perf_spike_factor, 2, 100000},
        {"perf_spike_block_pct", nullptr, &Thresholds::perf_spike_block_pct, 1, 10000},
        {"perf_too_slow_pct", nullptr, &Thresholds::perf_too_slow_pct, 10, 10000},
        {"perf_too_slow_warn_pct", nullptr, &Thresholds::perf_too_slow_warn_pct, 0, 10000},
        {"editor_deadline_fail_misses", nullptr, &Thresholds::editor_deadline_fail_misses, 1, 100000},
        {"perf_memory_fail_bytes", nullptr, &Thresholds::perf_memory_fail_bytes, 1048576, 17179869184},
        {"perf_memory_warn_bytes", nullptr, &Thresholds::perf_memory_warn_bytes, 1048576, 17179869184},
        {"perf_threads_grow_fail", nullptr, &Thresholds::perf_threads_grow_fail, 1, 100000},
        {"perf_handles_warn", nullptr, &Thresholds::perf_handles_warn, 1, 1000000},
        {"perf_threads_per_instance_warn", nullptr, &Thresholds::perf_threads_per_instance_warn, 1, 1000},
        {"perf_threads_total_fail", nullptr, &Thresholds::perf_threads_total_fail, 1, 100000},
        {"perf_denormal_factor", nullptr, &Thresholds::perf_denormal_factor, 2, 1000},
        {"perf_denormal_floor_us", nullptr, &Thresholds::perf_denormal_floor_us, 1, 1000000},
        {"perf_rt_allocation_warn_max", nullptr, &Thresholds::perf_rt_allocation_warn_max, 0, 1000000},
        {"perf_rt_lock_level", nullptr, &Thresholds::perf_rt_lock_level, 0, 2},
        {"perf_rt_wait_single_warn_pct", nullptr, &Thresholds::perf_rt_wait_single_warn_pct, 0, 1000},
        {"perf_rt_wait_single_fail_pct", nullptr, &Thresholds::perf_rt_wait_single_fail_pct, 0, 1000},
        {"perf_rt_wait_total_warn_pct", nullptr, &Thresholds::perf_rt_wait_total_warn_pct, 0, 1000},
        {"perf_rt_wait_total_fail_pct", nullptr, &Thresholds::perf_rt_wait_total_fail_pct, 0, 1000},
        {"vm_large_writes_bytes", nullptr, &Thresholds::vm_large_writes_bytes, 1048576, 1099511627776},
        {"vm_large_log_bytes", nullptr, &Thresholds::vm_large_log_bytes, 1024, 1099511627776},
    };
    return table;
}

const std::vector<LimitKey>& limit_keys() {
    static const std::vector<LimitKey> table = {
        {"system_free_min_bytes", 1125899906842624ull},
        {"job_memory_max_bytes", 1125899906842624ull},
        {"max_processes", 4294967295ull},
        {"run_limit_ms", 1099511627776ull},
        {"heartbeat_timeout_ms", 4294967295ull},
        {"load_limit_ms", 4294967295ull},
        {"scan_class_limit_ms", 4294967295ull},
        {"test_limit_ms", 4294967295ull},
    };
    return table;
}

}  // namespace

void Counts::decide_editors(std::uint64_t physical_memory_bytes) {
    if (editors != 0) return;
    if (physical_memory_bytes < 12 * kGiB) editors = 2;
    else if (physical_memory_bytes < 24 * kGiB) editors = 3;
    else editors = 5;
}

bool SkipParameters::contains(std::uint32_t id, std::string_view title) const {
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) return true;
    for (const auto& t : titles)
        if (t == title) return true;
    return false;
}

const Thresholds& default_thresholds() {
    static const Thresholds defaults{};
    return defaults;
}

std::span<const CountKey> count_key_table() { return count_keys(); }
std::span<const ThresholdKey> threshold_key_table() { return threshold_keys(); }
std::span<const LimitKey> limit_key_table() { return limit_keys(); }

const CountKey* find_count_key(std::string_view key) {
    for (const auto& e : count_keys())
        if (e.key == key) return &e;
    return nullptr;
}

const ThresholdKey* find_threshold_key(std::string_view key) {
    for (const auto& e : threshold_keys())
        if (e.key == key) return &e;
    return nullptr;
}

const LimitKey* find_limit_key(std::string_view key) {
    for (const auto& e : limit_keys())
        if (e.key == key) return &e;
    return nullptr;
}

std::int64_t key_member_value(const Thresholds& thresholds, const ThresholdKey& entry) {
    if (entry.signed_member) return thresholds.*entry.signed_member;
    if (entry.unsigned_member) return static_cast<std::int64_t>(thresholds.*entry.unsigned_member);
    return 0;
}

void set_key_member_value(Thresholds& thresholds, const ThresholdKey& entry, std::int64_t value) {
    if (entry.signed_member) thresholds.*entry.signed_member = value;
    else if (entry.unsigned_member) thresholds.*entry.unsigned_member = static_cast<std::uint64_t>(value);
}

std::uint64_t limit_value(const RunnerLimits& limits, std::string_view key) {
    if (key == "system_free_min_bytes") return limits.system_free_min_bytes;
    if (key == "job_memory_max_bytes") return limits.job_memory_max_bytes;
    if (key == "max_processes") return limits.max_processes;
    if (key == "run_limit_ms") return limits.run_limit_ms;
    if (key == "heartbeat_timeout_ms") return limits.heartbeat_timeout_ms;
    if (key == "load_limit_ms") return limits.load_limit_ms;
    if (key == "scan_class_limit_ms") return limits.scan_class_limit_ms;
    return limits.test_limit_ms;
}

void set_limit_request(RunnerLimitRequest& request, std::string_view key, std::uint64_t value) {
    auto low = static_cast<std::uint32_t>(value & 0xFFFFFFFFull);
    if (key == "system_free_min_bytes") request.system_free_min_bytes = value;
    else if (key == "job_memory_max_bytes") request.job_memory_max_bytes = value;
    else if (key == "max_processes") request.max_processes = low;
    else if (key == "run_limit_ms") request.run_limit_ms = value;
    else if (key == "heartbeat_timeout_ms") request.heartbeat_timeout_ms = low;
    else if (key == "load_limit_ms") request.load_limit_ms = low;
    else if (key == "scan_class_limit_ms") request.scan_class_limit_ms = low;
    else if (key == "test_limit_ms") request.profile_test_limit_ms = low;
}

}  // namespace quarnel::core
