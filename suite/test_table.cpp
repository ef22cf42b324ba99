#include "suite/test_table.h"

#include <array>

namespace quarnel::suite {
namespace {

constexpr std::array<TestEntry, kTestTableSize> kTable{{
    {"load.lifecycle.repeat", &run_load_lifecycle_repeat},
    {"load.speed", &run_load_speed},
    {"load.unicode-profile", &run_load_unicode_profile},
    {"load.instances.many", &run_load_instances_many},
    {"load.block-sizes", &run_load_block_sizes},
    {"load.bus-arrangements", &run_load_bus_arrangements},
    {"dev.gain-render", &run_dev_gain_render},
    {"safe.nan-inf.signals", &run_safe_nan_inf_signals},
    {"safe.runaway-gain", &run_safe_runaway_gain},
    {"safe.returns-to-silence", &run_safe_returns_to_silence},
    {"safe.first-block", &run_safe_first_block},
    {"safe.switching-transients", &run_safe_switching_transients},
    {"safe.recovers-from-bad-input", &run_safe_recovers_from_bad_input},
    {"safe.dc-offset", &run_safe_dc_offset},
    {"safe.silence-in", &run_safe_silence_in},
    {"safe.sidechain-missing", &run_safe_sidechain_missing},
    {"corr.bypass-null", &run_corr_bypass_null},
    {"corr.latency-reported", &run_corr_latency_reported},
    {"corr.latency-change-notified", &run_corr_latency_change_notified},
    {"corr.sample-rates", &run_corr_sample_rates},
    {"corr.block-size-independent", &run_corr_block_size_independent},
    {"corr.deterministic", &run_corr_deterministic},
    {"corr.left-right", &run_corr_left_right},
    {"corr.tail-reported", &run_corr_tail_reported},
    {"corr.double-precision", &run_corr_double_precision},
    {"state.roundtrip-params", &run_state_roundtrip_params},
    {"state.roundtrip-sound", &run_state_roundtrip_sound},
    {"state.size", &run_state_size},
    {"state.snapshot", &run_state_snapshot},
    {"compat.old-state", &run_compat_old_state},
    {"compat.new-state-in-old", &run_compat_new_state_in_old},
    {"state.controller-sync", &run_state_controller_sync},
    {"state.garbage", &run_state_garbage},
    {"state.during-processing", &run_state_during_processing},
    {"state.programs-presets", &run_state_programs_presets},
    {"deep.presets.sweep", &run_deep_presets_sweep},
    {"deep.lifecycle.reconfigure", &run_deep_lifecycle_reconfigure},
    {"deep.random-calls", &run_deep_random_calls},
    {"vst3.bus.arrangements", &run_vst3_bus_arrangements},
    {"vst3.bus.activation", &run_vst3_bus_activation},
    {"vst3.parameter-flush", &run_vst3_parameter_flush},
    {"vst3.silence-flags", &run_vst3_silence_flags},
    {"vst3.output-parameters", &run_vst3_output_parameters},
    {"vst3.parameter-flags", &run_vst3_parameter_flags},
    {"vst3.process-context", &run_vst3_process_context},
    {"vst3.editor.contract", &run_vst3_editor_contract},
    {"auto.string-roundtrip", &run_auto_string_roundtrip},
    {"auto.steps-and-units", &run_auto_steps_and_units},
    {"auto.short-names", &run_auto_short_names},
    {"auto.fast-sweep", &run_auto_fast_sweep},
    {"auto.concurrent-changes", &run_auto_concurrent_changes},
    {"ui.open-once", &run_ui_open_once},
    {"ui.open-close.repeat", &run_ui_open_close_repeat},
    {"ui.close.leftovers", &run_ui_close_leftovers},
    {"ui.resize", &run_ui_resize},
    {"ui.content-scale", &run_ui_content_scale},
    {"ui.many-editors", &run_ui_many_editors},
    {"ui.open-while-processing", &run_ui_open_while_processing},
    {"ui.render-load", &run_ui_render_load},
    {"perf.block-timing", &run_perf_block_timing},
    {"perf.instance-cost", &run_perf_instance_cost},
    {"perf.long-run", &run_perf_long_run},
    {"sys.threads-per-instance", &run_sys_threads_per_instance},
    {"perf.denormals", &run_perf_denormals},
    {"perf.idle-load", &run_perf_idle_load},
    {"perf.realtime-safety", &run_perf_realtime_safety},
    {"ref.out-of-range-values", &run_ref_out_of_range_values},
    {"ref.oversized-block", &run_ref_oversized_block},
    {"ref.locale", &run_ref_locale},
    {"ref.editor-automation", &run_ref_editor_automation},
}};

}  // namespace

std::span<const TestEntry> test_table() { return kTable; }

const TestEntry* find_test(std::string_view id) {
    for (const TestEntry& entry : kTable) {
        if (entry.id.size() == id.size() && entry.id == id) return &entry;
    }
    return nullptr;
}

}  // namespace quarnel::suite
