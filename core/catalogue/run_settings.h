#pragma once
// The numbers that steer a run: the hard limits of one runner session, the
// repetition counts and time budgets of the runner tests (the test a count
// belongs to says so in its catalogue row), and the judging thresholds, each
// with its key table. The runner is built with the counts
// part too, so both processes agree on every key, range and default; nothing
// here touches the operating system.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::core {

enum class Preset : std::int32_t { quick = 0, standard = 1, deep = 2 };
enum class Strictness : std::int32_t { lenient = 0, normal = 1, strict = 2 };

enum class PluginKindMode : std::int32_t { automatic = 0, none = 1, specified = 2 };

// The user's plug-in kind choice: the declared sub-categories, no adjustment,
// or a given sub-category text used for every class.
struct PluginKindOption {
    PluginKindMode mode = PluginKindMode::automatic;
    std::string text;
};

struct RunnerLimits {
    std::uint64_t system_free_min_bytes = 0;
    std::uint64_t job_memory_max_bytes = 0;
    std::uint32_t max_processes = 32;
    std::uint64_t run_limit_ms = 7200000;
    std::uint32_t heartbeat_timeout_ms = 5000;
    std::uint32_t load_limit_ms = 30000;
    std::uint32_t scan_class_limit_ms = 60000;
    std::uint32_t selftest_limit_ms = 30000;  // every other step kind; it has no key
    std::uint32_t test_limit_ms = 60000;
};

// Requested limits; an absent slot asks for nothing. `test_limit_ms` is the
// command line's per-test limit. `profile_test_limit_ms` is the profile's as
// read; the request of a runner session whose batch needs longer per test
// than the session's limit carries that longer limit in it instead, the one
// slot that may raise the guard.
struct RunnerLimitRequest {
    std::optional<std::uint64_t> system_free_min_bytes;
    std::optional<std::uint64_t> job_memory_max_bytes;
    std::optional<std::uint32_t> max_processes;
    std::optional<std::uint64_t> run_limit_ms;
    std::optional<std::uint32_t> heartbeat_timeout_ms;
    std::optional<std::uint32_t> load_limit_ms;
    std::optional<std::uint32_t> scan_class_limit_ms;
    std::optional<std::uint32_t> selftest_limit_ms;
    std::optional<std::uint32_t> test_limit_ms;
    std::optional<std::uint32_t> profile_test_limit_ms;
};

struct LimitKey {
    std::string_view key;
    std::uint64_t largest;  // the smallest a profile may give is always 1
};

struct Counts {
    std::uint64_t lifecycle_repeats = 10;
    std::uint64_t instances = 32;
    std::uint64_t garbage_inputs = 40;
    std::uint64_t garbage_budget_ms = 30000;
    std::uint64_t state_iterations = 200;
    std::uint64_t state_budget_ms = 10000;
    std::uint64_t concurrent_ms = 2000;
    std::uint64_t editor_cycles = 100;
    std::uint64_t editor_budget_ms = 40000;
    std::uint64_t editor_resize_limit = 20;
    std::uint64_t editors = 0;
    std::uint64_t editor_steps_budget_ms = 40000;
    std::uint64_t perf_offline_ms = 5000;
    std::uint64_t perf_realtime_ms = 10000;
    std::uint64_t perf_cost_ms = 5000;
    std::uint64_t perf_long_ms = 30000;
    std::uint64_t perf_instances_max = 8;
    std::uint64_t safety_random_sets = 8;
    std::uint64_t preset_sweep_max = 512;
    std::uint64_t preset_sweep_budget_ms = 300000;
    std::uint64_t reconfigure_cycles = 50;
    std::uint64_t random_call_sequences = 4;
    std::uint64_t random_call_length = 500;
    std::uint64_t random_calls_budget_ms = 180000;

    // editors == 0 means "decided by the machine's memory".
    void decide_editors(std::uint64_t physical_memory_bytes);
};

// The cases one output-safety result may list; its reader refuses a result
// with more as malformed.
inline constexpr std::uint64_t kMaxSafetyCases = 512;

struct CountKey {
    std::string_view key;
    std::uint64_t Counts::*member;
    std::uint64_t smallest;
    std::uint64_t largest;
    bool budget;  // a time budget of one test, bounded by half its limit
};

struct Thresholds {
    std::uint64_t load_speed_limit_us = 1000000;
    std::uint64_t load_speed_fail_us = 0;
    std::int64_t render_check_difference_cdb = -12000;
    std::int64_t silence_cdb = -9000;
    std::int64_t silence_quality_cdb = -9000;
    std::int64_t runaway_warn_cdb = 2000;
    std::int64_t transient_fail_cdb = 2000;
    std::int64_t transient_warn_rise_cdb = 600;
    std::int64_t overload_cdb = 2000;
    std::int64_t dc_limit_cdb = -4000;
    std::int64_t dc_warn_cdb = -4000;
    std::int64_t null_limit_cdb = -9000;
    std::int64_t block_automation_limit_cdb = -6000;
    std::int64_t rate_gain_tolerance_cdb = 100;
    std::uint64_t rate_time_tolerance_percent = 10;
    std::uint64_t rate_time_floor_us = 1000;
    std::int64_t channel_swap_cdb = 300;
    std::int64_t channel_balance_cdb = 100;
    std::int64_t stereo_asymmetry_allowed = 0;
    std::int64_t distortion_kind = 0;  // set per class by the kind adjustment; no key
    std::int64_t pitch_shift_kind = 0;  // set per class by the kind adjustment; no key
    std::uint64_t tail_margin_samples = 512;
    std::int64_t value_tolerance_n9 = 1000;
    std::int64_t state_sound_limit_cdb = -9000;
    std::uint64_t state_size_warn_bytes = 8388608;
    std::uint64_t editor_open_warn_ms = 2000;
    std::uint64_t editor_gui_fail_per_100 = 100;
    std::uint64_t editor_gui_warn_per_100 = 10;
    std::uint64_t editor_memory_fail_bytes = 67108864;
    std::uint64_t editor_memory_warn_bytes = 16777216;
    std::uint64_t editor_handles_warn_per_100 = 100;
    std::uint64_t editor_scale_tolerance_pct = 10;
    std::uint64_t editor_many_slow_factor = 5;
    std::uint64_t editor_many_slow_ms = 2000;
    std::uint64_t editor_response_warn_ms = 500;
    std::uint64_t audio_block_fail_ms = 100;
    std::uint64_t audio_slow_factor = 4;
    std::uint64_t render_heavy_pct = 25;
    std::uint64_t render_hidden_pct = 5;
    std::uint64_t render_hidden_ratio_pct = 30;
    std::uint64_t perf_spike_factor = 20;
    std::uint64_t perf_spike_block_pct = 50;
    std::uint64_t perf_too_slow_pct = 100;
    std::uint64_t perf_too_slow_warn_pct = 0;
    std::uint64_t editor_deadline_fail_misses = 3;
    std::uint64_t perf_memory_fail_bytes = 33554432;
    std::uint64_t perf_memory_warn_bytes = 8388608;
    std::uint64_t perf_threads_grow_fail = 3;
    std::uint64_t perf_handles_warn = 100;
    std::uint64_t perf_threads_per_instance_warn = 4;
    std::uint64_t perf_threads_total_fail = 64;
    std::uint64_t perf_denormal_factor = 4;
    std::uint64_t perf_denormal_floor_us = 50;
    std::uint64_t perf_rt_allocation_warn_max = 4;
    std::uint64_t perf_rt_lock_level = 1;
    std::uint64_t perf_rt_wait_single_warn_pct = 5;
    std::uint64_t perf_rt_wait_single_fail_pct = 25;
    std::uint64_t perf_rt_wait_total_warn_pct = 10;
    std::uint64_t perf_rt_wait_total_fail_pct = 50;
    std::uint64_t vm_large_writes_bytes = 104857600;
    std::uint64_t vm_large_log_bytes = 10485760;
};

// One keyed threshold: exactly one of the two member references is set.
struct ThresholdKey {
    std::string_view key;
    std::int64_t Thresholds::*signed_member;
    std::uint64_t Thresholds::*unsigned_member;
    std::int64_t smallest;
    std::int64_t largest;
};

// Parameters the parameter-moving tests leave alone.
struct SkipParameters {
    std::vector<std::uint32_t> ids;
    std::vector<std::string> titles;
    // By id first, then by title (byte for byte).
    bool contains(std::uint32_t id, std::string_view title) const;
};

struct Profile {
    std::string name = "default";
    Preset preset = Preset::standard;
    Strictness strictness = Strictness::normal;
    std::uint64_t seed = 1;
    Thresholds thresholds;
    std::vector<std::string> thresholds_written;
    Counts counts;
    std::vector<std::string> counts_written;
    RunnerLimitRequest limits;
    bool dumps = true;
    SkipParameters skip_parameters;
    PluginKindOption plugin_kind;
};

const Thresholds& default_thresholds();
std::span<const CountKey> count_key_table();
std::span<const ThresholdKey> threshold_key_table();
std::span<const LimitKey> limit_key_table();

const CountKey* find_count_key(std::string_view key);
const ThresholdKey* find_threshold_key(std::string_view key);
const LimitKey* find_limit_key(std::string_view key);

std::int64_t key_member_value(const Thresholds& thresholds, const ThresholdKey& entry);
void set_key_member_value(Thresholds& thresholds, const ThresholdKey& entry, std::int64_t value);
// The field named by the key, widened; any key but the first seven of the
// limit table gives test_limit_ms.
std::uint64_t limit_value(const RunnerLimits& limits, std::string_view key);
// "test_limit_ms" fills profile_test_limit_ms; 32-bit slots keep the low 32
// bits; an unknown key changes nothing.
void set_limit_request(RunnerLimitRequest& request, std::string_view key, std::uint64_t value);

}  // namespace quarnel::core
