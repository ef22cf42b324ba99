#include "core/catalogue/strictness.h"

namespace quarnel::core {
namespace {

constexpr std::string_view kByStrictness[] = {
    "load_speed_limit_us",
    "load_speed_fail_us",
    "transient_warn_rise_cdb",
    "dc_limit_cdb",
    "dc_warn_cdb",
    "silence_quality_cdb",
    "null_limit_cdb",
    "rate_gain_tolerance_cdb",
    "block_automation_limit_cdb",
    "channel_balance_cdb",
    "tail_margin_samples",
    "state_sound_limit_cdb",
    "state_size_warn_bytes",
    "editor_open_warn_ms",
    "editor_handles_warn_per_100",
    "editor_scale_tolerance_pct",
    "editor_response_warn_ms",
    "audio_block_fail_ms",
    "audio_slow_factor",
    "editor_deadline_fail_misses",
    "render_heavy_pct",
    "perf_too_slow_pct",
    "perf_too_slow_warn_pct",
    "perf_threads_grow_fail",
    "perf_handles_warn",
    "perf_rt_allocation_warn_max",
    "perf_rt_lock_level",
    "perf_rt_wait_single_warn_pct",
    "perf_rt_wait_single_fail_pct",
    "perf_rt_wait_total_warn_pct",
    "perf_rt_wait_total_fail_pct",
};

constexpr std::string_view kFixed[] = {
    "overload_cdb",
    "runaway_warn_cdb",
    "transient_fail_cdb",
    "silence_cdb",
    "channel_swap_cdb",
    "value_tolerance_n9",
};

}  // namespace

bool parse_strictness(std::string_view word, Strictness& out) {
    if (word == "lenient") out = Strictness::lenient;
    else if (word == "normal") out = Strictness::normal;
    else if (word == "strict") out = Strictness::strict;
    else return false;
    return true;
}

std::string_view strictness_key(Strictness level) {
    switch (level) {
    case Strictness::lenient: return "lenient";
    case Strictness::strict: return "strict";
    default: return "normal";
    }
}

std::string_view strictness_label(Strictness level) {
    switch (level) {
    case Strictness::lenient: return "ゆるめ";
    case Strictness::strict: return "厳しめ";
    default: return "ふつう";
    }
}

Thresholds strictness_thresholds(Strictness level) {
    Thresholds t = default_thresholds();
    t.distortion_kind = 0;
    t.pitch_shift_kind = 0;
    t.stereo_asymmetry_allowed = 0;
    if (level == Strictness::lenient) {
        t.load_speed_limit_us = 3000000;
        t.silence_quality_cdb = -8000;
        t.transient_warn_rise_cdb = 900;
        t.dc_limit_cdb = -2000;
        t.null_limit_cdb = -8000;
        t.block_automation_limit_cdb = -5000;
        t.rate_gain_tolerance_cdb = 200;
        t.channel_balance_cdb = 200;
        t.tail_margin_samples = 2048;
        t.state_sound_limit_cdb = -8000;
        t.state_size_warn_bytes = 33554432;
        t.editor_open_warn_ms = 4000;
        t.editor_handles_warn_per_100 = 200;
        t.editor_scale_tolerance_pct = 20;
        t.editor_response_warn_ms = 1000;
        t.audio_block_fail_ms = 200;
        t.audio_slow_factor = 8;
        t.render_heavy_pct = 50;
        t.editor_deadline_fail_misses = 6;
        t.perf_threads_grow_fail = 6;
        t.perf_handles_warn = 200;
        t.perf_rt_allocation_warn_max = 1000000;
        t.perf_rt_lock_level = 0;
        t.perf_rt_wait_single_warn_pct = 50;
        t.perf_rt_wait_single_fail_pct = 50;
        t.perf_rt_wait_total_warn_pct = 75;
        t.perf_rt_wait_total_fail_pct = 75;
    } else if (level == Strictness::strict) {
        t.load_speed_limit_us = 500000;
        t.load_speed_fail_us = 3000000;
        t.silence_quality_cdb = -10000;
        t.transient_warn_rise_cdb = 400;
        t.dc_warn_cdb = -5000;
        t.null_limit_cdb = -10000;
        t.block_automation_limit_cdb = -7000;
        t.rate_gain_tolerance_cdb = 50;
        t.channel_balance_cdb = 50;
        t.tail_margin_samples = 128;
        t.state_sound_limit_cdb = -10000;
        t.state_size_warn_bytes = 2097152;
        t.editor_open_warn_ms = 1000;
        t.editor_handles_warn_per_100 = 50;
        t.editor_scale_tolerance_pct = 5;
        t.editor_response_warn_ms = 250;
        t.audio_block_fail_ms = 50;
        t.audio_slow_factor = 2;
        t.render_heavy_pct = 10;
        t.perf_too_slow_warn_pct = 70;
        t.editor_deadline_fail_misses = 1;
        t.perf_threads_grow_fail = 1;
        t.perf_handles_warn = 30;
        t.perf_rt_allocation_warn_max = 0;
        t.perf_rt_wait_single_warn_pct = 1;
        t.perf_rt_wait_single_fail_pct = 10;
        t.perf_rt_wait_total_warn_pct = 5;
        t.perf_rt_wait_total_fail_pct = 25;
    }
    return t;
}

ThresholdKeyClass threshold_key_class(std::string_view key) {
    for (auto k : kByStrictness)
        if (k == key) return ThresholdKeyClass::by_strictness;
    for (auto k : kFixed)
        if (k == key) return ThresholdKeyClass::fixed;
    return ThresholdKeyClass::other;
}

std::string strictness_note(Strictness level, Verdict judged, Verdict at_normal) {
    if (level != Strictness::lenient && level != Strictness::strict) return {};
    if (judged == at_normal) return {};
    std::string s = "（厳しさ「";
    s += strictness_label(level);
    s += "」のため";
    s += verdict_display_name(judged);
    s += "。ふつうなら";
    s += verdict_display_name(at_normal);
    s += "）";
    return s;
}

}  // namespace quarnel::core
