#pragma once
// What the judges of the nine audio-correctness tests share: their opening,
// the reader of the runner's impulse-delay object, the record of the worst
// comparison met so far, the per-rate records of corr.sample-rates and the
// texts their messages are built from.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue/run_settings.h"
#include "core/judge/audio_run.h"
#include "core/judge/field_readers.h"

namespace quarnel::core {

// Where a runner's impulse came out (the "delay", "bypass" and "default"
// objects of the latency tests).
struct ImpulseLatencyReading {
    bool present = false;
    std::uint64_t latency = 0;
    bool too_long = false;
    std::int64_t measured = 0;
    std::int64_t peak_cdb = -20000;
    std::uint64_t strong_samples = 0;
};

struct WorstCase {
    bool present = false;
    std::string config;
    std::string signal;
    std::int64_t level_cdb = -20000;
};

// Becomes the given case when empty or when the level is strictly higher:
// among equal levels the first one met stays.
void keep_worst(WorstCase& worst, std::string_view config, std::string_view signal, std::int64_t level_cdb);

bool read_impulse_latency(FieldReader& reader, const Json& object, ImpulseLatencyReading& out);
// Read, not too long, and its peak above the silence threshold.
bool impulse_heard(const ImpulseLatencyReading& reading, const Thresholds& thresholds);

// One element of corr.sample-rates' "rates".
struct SampleRateRecord {
    struct Gain {
        std::uint64_t hz = 0;
        std::int64_t gain_cdb = 0;
    };
    struct Band {
        std::uint64_t hz = 0;
        std::uint64_t t30_us = 0;
    };
    std::uint64_t rate = 0;
    bool prepared = false;
    std::string step;
    std::int64_t result = 0;
    std::uint64_t non_finite = 0;
    std::vector<Gain> gains;
    std::uint64_t time_us = 0;
    std::vector<Band> bands;
};

std::size_t count_unprepared_rates(const std::vector<SampleRateRecord>& records);
const SampleRateRecord* find_first_non_finite_rate(const std::vector<SampleRateRecord>& records);
const SampleRateRecord* find_reference_rate(const std::vector<SampleRateRecord>& records);

// The sample-rates judge's running comparison of times with 48 kHz.
struct RateTimeComparison {
    const Thresholds* thresholds = nullptr;
    std::uint64_t largest_difference_us = 0;
    std::vector<std::string>* problems = nullptr;
    std::uint64_t rate = 0;
};
void compare_rate_time(RateTimeComparison& comparison, std::uint64_t t_us, std::uint64_t reference_us,
                       std::string_view label);

bool signals_include_pink(const std::vector<std::string>& signals);

// --- texts
// "0" for no difference, a dBFS level, or "無限大（NaN・inf がある）".
std::string difference_cdb_text(std::int64_t level_cdb);
// The same beside its threshold, with the digits that decide (dbfs_within_text).
std::string difference_cdb_within_text(std::int64_t level_cdb, std::int64_t limit_cdb);
// "無音" or "%+.1f dB".
std::string gain_text(std::int64_t level_cdb);
// "n サンプル", with "（%.2f 秒）" from a tenth of a second on.
std::string samples_text(std::uint64_t samples, std::uint64_t rate);
// "%.1f ミリ秒".
std::string ms_text(std::uint64_t microseconds);
// "500 Hz", "44100 Hz", "48 kHz".
std::string hz_text(std::uint64_t hz);
// "44.1・48・88.2 kHz": the rates whose prepared flag is `prepared`.
std::string rate_list_text(const std::vector<SampleRateRecord>& records, bool prepared);
std::string left_right_levels_text(std::int64_t left_cdb, std::int64_t right_cdb);
std::string latency_difference_text(const ImpulseLatencyReading& reading);
// What was done to the parameter: kind "max", "min", "default", "on" or "off".
std::string parameter_change_text(std::string_view title, std::uint64_t id, std::string_view kind);
std::string block_config_display_name(std::string_view config);
std::string block_config_text(std::string_view config_text, std::string_view suffix);

}  // namespace quarnel::core
