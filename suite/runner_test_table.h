#pragma once
// The runner's tests: one run function per test id. Each test registers its
// function with one line beside it (a TestRegistration at namespace scope);
// the runner looks the id of each "run" command up here and calls the
// function on its main thread.
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "core/catalogue/catalogue_ids.h"
#include "suite/runner_test_context.h"

namespace quarnel::suite {

using RunFunction = TestOutput (*)(TestContext& context);

struct TestEntry {
    std::string_view id;
    RunFunction run;
    // The table's order: that of the test catalogue (rows the catalogue lacks
    // come last, by id).
    static void registry_order(std::vector<TestEntry>& rows);
};

// Registers a run function while the program starts. The library that holds
// the tests is linked whole, so a test registered this way is always there.
class TestRegistration {
public:
    TestRegistration(std::string_view id, RunFunction run);
};

// Every registered row, in the order of the test catalogue (rows the
// catalogue lacks come last, by id), whatever the order the program's files
// started in. Built once on the first call after start-up.
std::span<const TestEntry> test_table();
// The row whose id equals the text byte for byte; null when none.
const TestEntry* find_test(std::string_view id);

// The run functions by name, for test programs and benchmarks that call one
// directly.
TestOutput run_load_lifecycle_repeat(TestContext& context);
TestOutput run_load_speed(TestContext& context);
TestOutput run_load_unicode_profile(TestContext& context);
TestOutput run_load_instances_many(TestContext& context);
TestOutput run_load_block_sizes(TestContext& context);
TestOutput run_load_bus_arrangements(TestContext& context);
TestOutput run_dev_gain_render(TestContext& context);
TestOutput run_safe_nan_inf_signals(TestContext& context);
TestOutput run_safe_runaway_gain(TestContext& context);
TestOutput run_safe_returns_to_silence(TestContext& context);
TestOutput run_safe_first_block(TestContext& context);
TestOutput run_safe_switching_transients(TestContext& context);
TestOutput run_safe_recovers_from_bad_input(TestContext& context);
TestOutput run_safe_dc_offset(TestContext& context);
TestOutput run_safe_silence_in(TestContext& context);
TestOutput run_safe_sidechain_missing(TestContext& context);
TestOutput run_corr_bypass_null(TestContext& context);
TestOutput run_corr_latency_reported(TestContext& context);
TestOutput run_corr_latency_change_notified(TestContext& context);
TestOutput run_corr_sample_rates(TestContext& context);
TestOutput run_corr_block_size_independent(TestContext& context);
TestOutput run_corr_deterministic(TestContext& context);
TestOutput run_corr_left_right(TestContext& context);
TestOutput run_corr_tail_reported(TestContext& context);
TestOutput run_corr_double_precision(TestContext& context);
TestOutput run_state_roundtrip_params(TestContext& context);
TestOutput run_state_roundtrip_sound(TestContext& context);
TestOutput run_state_size(TestContext& context);
TestOutput run_state_snapshot(TestContext& context);
TestOutput run_compat_old_state(TestContext& context);
TestOutput run_compat_new_state_in_old(TestContext& context);
TestOutput run_state_controller_sync(TestContext& context);
TestOutput run_state_garbage(TestContext& context);
TestOutput run_state_during_processing(TestContext& context);
TestOutput run_state_programs_presets(TestContext& context);
TestOutput run_deep_presets_sweep(TestContext& context);
TestOutput run_deep_lifecycle_reconfigure(TestContext& context);
TestOutput run_deep_random_calls(TestContext& context);
TestOutput run_vst3_bus_arrangements(TestContext& context);
TestOutput run_vst3_bus_activation(TestContext& context);
TestOutput run_vst3_parameter_flush(TestContext& context);
TestOutput run_vst3_silence_flags(TestContext& context);
TestOutput run_vst3_output_parameters(TestContext& context);
TestOutput run_vst3_parameter_flags(TestContext& context);
TestOutput run_vst3_process_context(TestContext& context);
TestOutput run_vst3_editor_contract(TestContext& context);
TestOutput run_auto_string_roundtrip(TestContext& context);
TestOutput run_auto_steps_and_units(TestContext& context);
TestOutput run_auto_short_names(TestContext& context);
TestOutput run_auto_fast_sweep(TestContext& context);
TestOutput run_auto_concurrent_changes(TestContext& context);
TestOutput run_ui_open_once(TestContext& context);
TestOutput run_ui_open_close_repeat(TestContext& context);
TestOutput run_ui_close_leftovers(TestContext& context);
TestOutput run_ui_resize(TestContext& context);
TestOutput run_ui_content_scale(TestContext& context);
TestOutput run_ui_many_editors(TestContext& context);
TestOutput run_ui_open_while_processing(TestContext& context);
TestOutput run_ui_render_load(TestContext& context);
TestOutput run_perf_block_timing(TestContext& context);
TestOutput run_perf_instance_cost(TestContext& context);
TestOutput run_perf_long_run(TestContext& context);
TestOutput run_sys_threads_per_instance(TestContext& context);
TestOutput run_perf_denormals(TestContext& context);
TestOutput run_perf_idle_load(TestContext& context);
TestOutput run_perf_realtime_safety(TestContext& context);
TestOutput run_ref_out_of_range_values(TestContext& context);
TestOutput run_ref_oversized_block(TestContext& context);
TestOutput run_ref_locale(TestContext& context);
TestOutput run_ref_editor_automation(TestContext& context);

}  // namespace quarnel::suite
