#include "core/judge/correctness_shared.h"

#include <algorithm>
#include <cstdio>

#include "core/words/judgement_texts.h"

namespace quarnel::core {
namespace {

constexpr std::int64_t kSharedLatencyBound = 4294967296ll;  // 2^32

std::string correctness_format(const char* pattern, double value) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

}  // namespace

void keep_worst(WorstCase& worst, std::string_view config, std::string_view signal, std::int64_t level_cdb) {
    if (worst.present && level_cdb <= worst.level_cdb) return;
    worst.present = true;
    worst.config = std::string(config);
    worst.signal = std::string(signal);
    worst.level_cdb = level_cdb;
}

bool read_impulse_latency(FieldReader& reader, const Json& object, ImpulseLatencyReading& out) {
    out.present = true;
    if (!read_uint_field(reader, object, "latency", static_cast<std::uint64_t>(kSharedLatencyBound), out.latency) ||
        !read_bool_field(reader, object, "too_long", out.too_long) ||
        !read_int_field(reader, object, "measured", out.measured) ||
        !read_level_cdb_field(reader, object, "peak_cdb", out.peak_cdb) ||
        !read_uint_field(reader, object, "strong_samples", kCountBound, out.strong_samples))
        return false;
    if (out.measured < -kSharedLatencyBound || out.measured > kSharedLatencyBound) return reader.fail("「measured」が範囲の外");
    return true;
}

bool impulse_heard(const ImpulseLatencyReading& reading, const Thresholds& thresholds) {
    return reading.present && !reading.too_long && reading.peak_cdb > thresholds.silence_cdb;
}

std::size_t count_unprepared_rates(const std::vector<SampleRateRecord>& records) {
    std::size_t n = 0;
    for (const auto& r : records) n += r.prepared ? 0 : 1;
    return n;
}

const SampleRateRecord* find_first_non_finite_rate(const std::vector<SampleRateRecord>& records) {
    for (const auto& r : records) {
        if (r.non_finite != 0) return &r;
    }
    return nullptr;
}

const SampleRateRecord* find_reference_rate(const std::vector<SampleRateRecord>& records) {
    for (const auto& r : records) {
        if (r.rate == 48000) return &r;
    }
    return nullptr;
}

void compare_rate_time(RateTimeComparison& c, std::uint64_t t_us, std::uint64_t reference_us, std::string_view label) {
    const std::uint64_t d = t_us > reference_us ? t_us - reference_us : reference_us - t_us;
    c.largest_difference_us = std::max(c.largest_difference_us, d);
    const std::uint64_t tolerance =
        std::max(reference_us * c.thresholds->rate_time_tolerance_percent / 100, c.thresholds->rate_time_floor_us);
    if (d > tolerance) {
        c.problems->push_back(khz_text(c.rate) + " では、" + std::string(label) + ms_text(t_us) + "（48 kHz では " +
                              ms_text(reference_us) + "）");
    }
}

bool signals_include_pink(const std::vector<std::string>& signals) {
    for (const auto& s : signals) {
        if (s == "pink") return true;
    }
    return false;
}

std::string difference_cdb_text(std::int64_t level_cdb) {
    if (level_cdb < -19999) return "0";
    if (level_cdb < 100000) return dbfs_text(level_cdb);
    return "無限大（NaN・inf がある）";
}

std::string difference_cdb_within_text(std::int64_t level_cdb, std::int64_t limit_cdb) {
    if (level_cdb < -19999 || level_cdb >= 100000) return difference_cdb_text(level_cdb);
    return dbfs_within_text(level_cdb, limit_cdb);
}

std::string gain_text(std::int64_t level_cdb) {
    if (level_cdb < -19999) return "無音";
    return correctness_format("%+.1f dB", static_cast<double>(level_cdb) / 100.0);
}

std::string samples_text(std::uint64_t samples, std::uint64_t rate) {
    std::string text = std::to_string(samples) + " サンプル";
    // 10·n ≥ r without overflow: n ≥ ⌈r / 10⌉.
    if (rate != 0 && samples >= rate / 10 + (rate % 10 != 0 ? 1 : 0)) {
        text += correctness_format("（%.2f 秒）", static_cast<double>(samples) / static_cast<double>(rate));
    }
    return text;
}

std::string ms_text(std::uint64_t microseconds) {
    return correctness_format("%.1f ミリ秒", static_cast<double>(microseconds) / 1000.0);
}

std::string hz_text(std::uint64_t hz) {
    if (hz < 1000 || hz % 1000 != 0) return std::to_string(hz) + " Hz";
    return std::to_string(hz / 1000) + " kHz";
}

std::string rate_list_text(const std::vector<SampleRateRecord>& records, bool prepared) {
    std::string text;
    for (const auto& r : records) {
        if (r.prepared != prepared) continue;
        std::string k = khz_text(r.rate);
        if (k.size() >= 4 && k.compare(k.size() - 4, 4, " kHz") == 0) k.resize(k.size() - 4);
        if (!text.empty()) text += "・";
        text += k;
    }
    return text.empty() ? text : text + " kHz";
}

std::string left_right_levels_text(std::int64_t left_cdb, std::int64_t right_cdb) {
    return "左 " + dbfs_text(left_cdb) + "、右 " + dbfs_text(right_cdb);
}

std::string latency_difference_text(const ImpulseLatencyReading& reading) {
    const std::int64_t latency = static_cast<std::int64_t>(reading.latency);  // at most 2^32
    const std::int64_t d = reading.measured > latency ? reading.measured - latency : latency - reading.measured;
    return std::to_string(d);
}

std::string parameter_change_text(std::string_view title, std::uint64_t id, std::string_view kind) {
    const std::string name = "パラメーター「" + std::string(title) + "」（ID " + std::to_string(id) + "）";
    if (kind == "max") return name + "を最大にしたら";
    if (kind == "min") return name + "を最小にしたら";
    if (kind == "default") return name + "を既定値に戻したら";
    if (kind == "on") return "バイパス（" + name + "）を入れたら";
    return "バイパス（" + name + "）を切ったら";
}

std::string block_config_display_name(std::string_view config) {
    if (config == "irregular") return "不規則";
    return std::string(config);
}

std::string block_config_text(std::string_view config_text, std::string_view suffix) {
    std::string text = "ブロック長 " + std::string(config_text);
    if (!config_text.empty() && config_text.back() >= '0' && config_text.back() <= '9') text += " ";
    return text + std::string(suffix);
}

}  // namespace quarnel::core
