#pragma once
// The guards of a runner session: hard ceilings derived from the PC's memory.
// A request may only make a guard stricter; the one exception is the run's
// own per-test limit, which may raise the per-test guard within bounds.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue/run_settings.h"

namespace quarnel::core {

using LimitRequest = RunnerLimitRequest;

RunnerLimits guard_limits(std::uint64_t total_physical_bytes);
// The guards of this PC, from its total memory as read: guard_limits, but
// for the tests' QUARNEL_TEST_MEMORY_RESERVE_MB=n (a whole number from 1 to
// 999999), which makes the PC's free memory the guard keeps n MB instead of
// 15 % of the memory (at least 1.5 GB). Anything else in it is not read.
inline constexpr std::string_view kTestMemoryReserveSwitch = "QUARNEL_TEST_MEMORY_RESERVE_MB";
RunnerLimits guard_limits_here(std::uint64_t total_physical_bytes);

bool check_limits_against_guards(const RunnerLimits& guards, const LimitRequest& request,
                                 RunnerLimits& out, std::vector<std::string>& errors);

void check_u32_limit(std::string_view label, const std::optional<std::uint32_t>& requested,
                     std::uint32_t guard, std::uint32_t minimum, std::uint32_t& out,
                     std::vector<std::string>& errors);
void check_u64_limit(std::string_view label, const std::optional<std::uint64_t>& requested,
                     std::uint64_t guard, std::uint64_t minimum, std::uint64_t& out,
                     std::vector<std::string>& errors);

bool effective_runner_limits(const LimitRequest& request, RunnerLimits& out,
                             std::vector<std::string>& errors);

// The values a request may ask for, each from its smallest to its guard.
struct LimitRange {
    std::uint64_t lowest = 0;
    std::uint64_t highest = 0;
    bool holds(std::uint64_t v) const { return v >= lowest && v <= highest; }
};
struct RequestableLimits {
    LimitRange job_memory_bytes;
    LimitRange max_processes;
    LimitRange test_limit_ms;  // after the profile's own raise of the per-test guard
};
RequestableLimits requestable_limits(const RunnerLimits& guards, const LimitRequest& request);
// The same for this PC; false when its memory cannot be read.
bool requestable_limits_here(const LimitRequest& request, RequestableLimits& out);

}  // namespace quarnel::core
