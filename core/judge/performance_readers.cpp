// What the performance judges share: the readers of the call-timing
// statistics, checkpoint lookups and growth summaries, and the texts of
// durations, shares and sizes.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/judge/performance_judges.h"

namespace quarnel::core {
namespace {

constexpr std::uint64_t kTimingBound = 1099511627776ull;  // 2^40

template <class Counter>
GrowthSummary summarize(const std::vector<const TestCheckpoint*>& series, Counter counter) {
    GrowthSummary g;
    if (series.size() < 3) return g;
    std::vector<std::uint64_t> v;
    for (const TestCheckpoint* c : series) {
        const std::optional<std::uint64_t> x = counter(*c);
        if (!x) return GrowthSummary{};
        v.push_back(*x);
    }
    // v[0] is the warm-up interval's start and takes no part.
    g.ok = true;
    g.growth = v.back() > v[1] ? v.back() - v[1] : 0;
    for (std::size_t i = 2; i < v.size(); ++i)
        if (v[i - 1] < v[i]) ++g.rises;
    g.intervals = v.size() - 2;
    return g;
}

bool read_bands(FieldReader& reader, const Json& o, const char* key, std::vector<LongCallBand>& out) {
    const Json* bands = field_value(o, key);
    if (bands == nullptr || !bands->is_array() || bands->size() > 4096)
        return reader.fail("「" + std::string(key) + "」がない、または配列ではない");
    out.clear();
    for (const Json& e : *bands) {
        if (!e.is_array() || e.size() != 2 || !is_json_int64(e[0]) || !is_json_int64(e[1]) ||
            e[0].get<std::int64_t>() < 0 || e[1].get<std::int64_t>() < 0)
            return reader.fail("「" + std::string(key) + "」の形が違う");
        out.push_back(
            {static_cast<std::uint64_t>(e[0].get<std::int64_t>()), static_cast<std::uint64_t>(e[1].get<std::int64_t>())});
    }
    return true;
}

}  // namespace

bool read_call_timing(FieldReader& reader, const Json& o, CallTimingStats& out) {
    if (!read_uint_field(reader, o, "calls", kTimingBound, out.calls) ||
        !read_uint_field(reader, o, "mean_us", kTimingBound, out.mean_us) ||
        !read_uint_field(reader, o, "p99_us", kTimingBound, out.p99_us) ||
        !read_uint_field(reader, o, "max_us", kTimingBound, out.max_us))
        return false;
    if (!read_bands(reader, o, "long_calls", out.long_calls)) return false;
    // The percentiles come from 10-microsecond buckets (their upper edges),
    // the longest call is exact: a percentile never stands above it.
    out.p99_us = std::min(out.p99_us, out.max_us);
    // Optional, from runners that give them: the median and the thread's own
    // time in the long calls.
    out.p50_us.reset();
    if (field_value(o, "p50_us") != nullptr) {
        std::uint64_t p50 = 0;
        if (!read_uint_field(reader, o, "p50_us", kTimingBound, p50)) return false;
        out.p50_us = std::min(p50, out.max_us);
    }
    out.cpu_known = false;
    out.long_calls_cpu.clear();
    if (field_value(o, "cpu_known") != nullptr) {
        if (!read_bool_field(reader, o, "cpu_known", out.cpu_known) || !read_bands(reader, o, "long_calls_cpu", out.long_calls_cpu))
            return false;
    }
    out.cpu_step_us = 0;
    if (field_value(o, "cpu_step_us") != nullptr && !read_uint_field(reader, o, "cpu_step_us", kTimingBound, out.cpu_step_us))
        return false;
    return true;
}

// Optional: a runner that times no late block's call gives neither member.
static bool read_late_calls(FieldReader& reader, const Json& o, RealtimeTimingStats& out) {
    out.late_calls_known = false;
    if (field_value(o, "late_calls") == nullptr && field_value(o, "late_max_call_us") == nullptr) return true;
    if (!read_bands(reader, o, "late_calls", out.late_calls) ||
        !read_uint_field(reader, o, "late_max_call_us", kTimingBound, out.late_max_call_us))
        return false;
    out.late_calls_known = true;
    out.late_cpu_known = false;
    out.late_calls_cpu.clear();
    if (field_value(o, "late_cpu_known") != nullptr)
        return read_bool_field(reader, o, "late_cpu_known", out.late_cpu_known) &&
               read_bands(reader, o, "late_calls_cpu", out.late_calls_cpu);
    return true;
}

bool read_realtime_timing(FieldReader& reader, const Json& o, RealtimeTimingStats& out) {
    return read_call_timing(reader, o, out) && read_uint_field(reader, o, "period_us", kTimingBound, out.period_us) &&
           read_uint_field(reader, o, "misses", kTimingBound, out.misses) &&
           read_uint_field(reader, o, "max_late_us", kTimingBound, out.max_late_us) &&
           read_bool_field(reader, o, "pro_audio", out.pro_audio) && read_late_calls(reader, o, out);
}

bool read_call_kind_summary(FieldReader& reader, const Json& found, CallKindSummary& out) {
    const Json* k = field_value(found, out.key);
    if (k == nullptr || !k->is_object()) return reader.fail("「" + out.key + "」がない");
    if (!read_uint_field(reader, *k, "count", kTimingBound, out.count) ||
        !read_uint_field(reader, *k, "warmup", kTimingBound, out.warmup) ||
        !read_uint_field(reader, *k, "first_block", kTimingBound, out.first_block) ||
        !read_uint_field(reader, *k, "other_modules", kTimingBound, out.other_modules))
        return false;
    const Json* modules = field_value(*k, "modules");
    if (modules == nullptr || !modules->is_array() || modules->size() > 64)
        return reader.fail("「" + out.key + "」の「modules」がない、または配列ではない");
    for (const Json& e : *modules) {
        CallKindSummary::Module m;
        if (!read_string_field(reader, e, "name", m.name) || !read_string_field(reader, e, "kind", m.kind) ||
            !read_uint_field(reader, e, "count", kTimingBound, m.count))
            return false;
        out.modules.push_back(std::move(m));
    }
    if (const Json* sites = field_value(*k, "sites")) {
        if (!sites->is_array() || sites->size() > 64) return reader.fail("「" + out.key + "」の「sites」が配列ではない");
        for (const Json& e : *sites) {
            CallKindSummary::Site s;
            if (!read_string_field(reader, e, "module", s.module) ||
                !read_uint_field(reader, e, "offset", 4294967296ull, s.offset) ||
                !read_uint_field(reader, e, "count", kTimingBound, s.count))
                return false;
            out.sites.push_back(std::move(s));
        }
    }
    out.blocks_with_calls.reset();
    if (field_value(*k, "blocks_with_calls") != nullptr) {
        std::uint64_t blocks = 0;
        if (!read_uint_field(reader, *k, "blocks_with_calls", kTimingBound, blocks)) return false;
        out.blocks_with_calls = blocks;
    }
    return true;
}

const TestCheckpoint* find_checkpoint(const std::vector<TestCheckpoint>& checkpoints, std::string_view name) {
    for (const TestCheckpoint& c : checkpoints)
        if (c.ok && c.name == name) return &c;
    return nullptr;
}

GrowthSummary summarize_memory_growth(const std::vector<const TestCheckpoint*>& series) {
    return summarize(series, [](const TestCheckpoint& c) { return c.private_bytes; });
}

GrowthSummary summarize_thread_growth(const std::vector<const TestCheckpoint*>& series) {
    return summarize(series, [](const TestCheckpoint& c) { return widen_count(c.plugin_threads); });
}

GrowthSummary summarize_handle_growth(const std::vector<const TestCheckpoint*>& series) {
    return summarize(series, [](const TestCheckpoint& c) { return widen_count(c.handles); });
}

bool grows_steadily(const GrowthSummary& g) { return g.ok && g.intervals >= 2 && g.rises * 10 >= g.intervals * 8; }

std::string nanoseconds_text(std::uint64_t ns) {
    if (ns > 999) return microseconds_text((ns + 500) / 1000);
    return std::to_string(ns) + " ナノ秒";
}

std::string permille_text(std::uint64_t a, std::uint64_t b) {
    if (b == 0) return "0";
    return tenths_text(static_cast<std::uint64_t>(std::floor(static_cast<double>(a) * 1000.0 / static_cast<double>(b) + 0.5)));
}

std::string percent_of_text(std::uint64_t a, std::uint64_t base) {
    if (base == 0) return microseconds_text(a);
    return std::to_string(a * 100 / base) + "%（" + microseconds_text(a) + "）";
}

std::string rounded_megabytes_text(std::uint64_t bytes) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
    return buffer;
}

std::string growth_intervals_text(const GrowthSummary& g) {
    return std::to_string(g.rises) + "/" + std::to_string(g.intervals) + " 区切りで増えた";
}

std::string realtime_summary_text(const RealtimeTimingStats& r) {
    const std::uint64_t mean = r.period_us == 0 ? 0 : r.mean_us * 1000 / r.period_us;
    const std::uint64_t p99 = r.period_us == 0 ? 0 : r.p99_us * 1000 / r.period_us;
    return std::string("実時間ペース（") + (r.pro_audio ? "MMCSS の Pro Audio" : "MMCSS に入れなかった") + "）で " +
           std::to_string(r.calls) + " ブロック、使った割合は平均 " + tenths_text(mean) + "%・99 パーセンタイル " +
           tenths_text(p99) + "%、締め切りに間に合わなかったのは " + std::to_string(r.misses) + " 回";
}

void append_count_text(std::string& text, std::string_view label, std::uint64_t n) {
    if (n == 0) return;
    if (!text.empty()) text += "・";
    text += std::string(label) + " " + std::to_string(n) + " 回";
}

bool exceeds_percent(std::uint64_t a, std::uint64_t b, std::uint64_t percent) { return a * 100 > b * percent; }

TestJudgement performance_runner_error(const FieldReader& reader, std::string_view fallback) {
    return make_runner_error_judgement(reader.problem.empty() ? fallback : std::string_view(reader.problem));
}

std::optional<std::uint64_t> widen_count(const std::optional<std::uint32_t>& count) {
    if (!count) return std::nullopt;
    return static_cast<std::uint64_t>(*count);
}

const Json& array_element(const Json& array, std::size_t i) { return array[i]; }

std::string call_site_text(const CallKindSummary::Site& site) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "+0x%llX", static_cast<unsigned long long>(site.offset));
    return site.module + buffer;
}

}  // namespace quarnel::core
