#pragma once
// What the judges of the performance tests ("perf." ids and
// sys.threads-per-instance) share: the readers of the runner's call-timing
// statistics, the lookups and growth summaries over the supervisor's
// checkpoint records, and the texts of durations and shares.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue/run_settings.h"
#include "core/judge/dispatcher.h"
#include "core/judge/field_readers.h"
#include "core/words/judgement_texts.h"

namespace quarnel::core {

struct LongCallBand {
    std::uint64_t band = 0;  // lower bound in units of 100 microseconds
    std::uint64_t count = 0;
};

struct CallTimingStats {
    std::uint64_t calls = 0;
    std::uint64_t mean_us = 0;
    std::uint64_t p99_us = 0;
    std::uint64_t max_us = 0;
    std::vector<LongCallBand> long_calls;
    // The median call, when the runner gave it.
    std::optional<std::uint64_t> p50_us;
    // The audio thread's own CPU time in the calls of each long band
    // ("count" holds microseconds), when the runner could read it for all.
    bool cpu_known = false;
    std::vector<LongCallBand> long_calls_cpu;
    // The step in which that CPU figure moves on the runner's platform; 0
    // when the runner did not learn it (the figures are then no evidence).
    std::uint64_t cpu_step_us = 0;
};

struct RealtimeTimingStats : CallTimingStats {
    std::uint64_t period_us = 0;
    std::uint64_t misses = 0;
    std::uint64_t max_late_us = 0;
    bool pro_audio = false;
    // The late blocks' own process calls, in the bands of "long_calls" but
    // from 0; unknown when the runner did not give them.
    bool late_calls_known = false;
    std::vector<LongCallBand> late_calls;
    std::uint64_t late_max_call_us = 0;
    // The thread's own CPU time in the late calls of 1 ms and more, by band.
    bool late_cpu_known = false;
    std::vector<LongCallBand> late_calls_cpu;
};

struct CallKindSummary {
    struct Module {
        std::string name;
        std::string kind;
        std::uint64_t count = 0;
    };
    struct Site {
        std::string module;
        std::uint64_t offset = 0;
        std::uint64_t count = 0;
    };
    std::string key;
    std::string label;
    std::uint64_t count = 0;
    std::uint64_t warmup = 0;
    std::uint64_t first_block = 0;
    std::uint64_t other_modules = 0;
    // Watched blocks with at least one such call, when the runner gave it.
    std::optional<std::uint64_t> blocks_with_calls;
    std::vector<Module> modules;
    std::vector<Site> sites;
};

struct GrowthSummary {
    bool ok = false;
    std::uint64_t growth = 0;
    std::uint64_t rises = 0;
    std::uint64_t intervals = 0;
};

bool read_call_timing(FieldReader& reader, const Json& object, CallTimingStats& out);
bool read_realtime_timing(FieldReader& reader, const Json& object, RealtimeTimingStats& out);
// Reads the member `out.key` of the object of found call kinds.
bool read_call_kind_summary(FieldReader& reader, const Json& found, CallKindSummary& out);

// The first record of that name whose snapshot was taken.
const TestCheckpoint* find_checkpoint(const std::vector<TestCheckpoint>& checkpoints, std::string_view name);
GrowthSummary summarize_memory_growth(const std::vector<const TestCheckpoint*>& series);
GrowthSummary summarize_thread_growth(const std::vector<const TestCheckpoint*>& series);
GrowthSummary summarize_handle_growth(const std::vector<const TestCheckpoint*>& series);
// At least two intervals, and a rise in at least 80 per cent of them.
bool grows_steadily(const GrowthSummary& summary);

std::string nanoseconds_text(std::uint64_t nanoseconds);
// a as a percentage of b with one decimal, rounded half up; "0" for b = 0.
std::string permille_text(std::uint64_t a, std::uint64_t b);
std::string percent_of_text(std::uint64_t a, std::uint64_t base);
// Rounded to the nearest tenth; the pseudo-user listing's megabytes_text (core/session) truncates instead.
std::string rounded_megabytes_text(std::uint64_t bytes);
std::string growth_intervals_text(const GrowthSummary& summary);
std::string realtime_summary_text(const RealtimeTimingStats& stats);
void append_count_text(std::string& text, std::string_view label, std::uint64_t n);
bool exceeds_percent(std::uint64_t a, std::uint64_t b, std::uint64_t percent);

// The judgement of a runner's timing document out of shape: the reader's
// problem, or `fallback` where the reader found none.
TestJudgement performance_runner_error(const FieldReader& reader, std::string_view fallback);
std::optional<std::uint64_t> widen_count(const std::optional<std::uint32_t>& count);
const Json& array_element(const Json& array, std::size_t i);

// The call site as module + "+0x" + offset in upper-case hexadecimal.
std::string call_site_text(const CallKindSummary::Site& site);

}  // namespace quarnel::core
