#include "core/session/limits.h"

#include "core/platform/environment.h"
#include "core/platform/runner_process.h"

namespace quarnel::core {
namespace {

constexpr std::uint64_t kMinReserve = 1610612736ull;  // 1.5 GiB
constexpr std::uint64_t kMinJobMemory = 67108864ull;   // 64 MiB
constexpr std::uint32_t kProfileTestMin = 1000;
constexpr std::uint32_t kProfileTestMax = 600000;
constexpr std::uint32_t kMinProcesses = 1;
constexpr std::uint32_t kMinStepMs = 100;

template <typename T>
void check_limit(std::string_view label, const std::optional<T>& requested, T guard, T minimum,
                 T& out, std::vector<std::string>& errors) {
    if (!requested) return;
    T v = *requested;
    if (v > guard) {
        errors.push_back(std::string(label) + ": 歯止め（" + std::to_string(guard) + "）より緩い値（" +
                         std::to_string(v) + "）は受け付けない。下げることだけできる");
    } else if (v < minimum) {
        errors.push_back(std::string(label) + ": 値が小さすぎる（" + std::to_string(v) + "）。" +
                         std::to_string(minimum) + " 以上にする");
    } else {
        out = v;
    }
}

}  // namespace

RunnerLimits guard_limits(std::uint64_t total) {
    RunnerLimits g;
    std::uint64_t share = (total / 100) * 15;
    g.system_free_min_bytes = share > kMinReserve ? share : kMinReserve;
    g.job_memory_max_bytes = total / 2;
    g.max_processes = 32;
    g.run_limit_ms = 7200000;
    g.heartbeat_timeout_ms = 5000;
    g.load_limit_ms = 30000;
    g.scan_class_limit_ms = 60000;
    g.selftest_limit_ms = 30000;
    g.test_limit_ms = 60000;
    return g;
}

RunnerLimits guard_limits_here(std::uint64_t total) {
    RunnerLimits g = guard_limits(total);
    // A test about something else must not be refused because the PC that
    // runs the suite has little memory free: the tests that start runners
    // are given this switch; the guard's own tests and the product never are.
    const std::optional<std::string> reserve = platform::get_environment_variable(kTestMemoryReserveSwitch);
    if (!reserve || reserve->empty() || reserve->size() > 6) return g;
    std::uint64_t mb = 0;
    for (const char c : *reserve) {
        if (c < '0' || c > '9') return g;
        mb = mb * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (mb > 0) g.system_free_min_bytes = mb << 20;
    return g;
}

void check_u32_limit(std::string_view label, const std::optional<std::uint32_t>& requested,
                     std::uint32_t guard, std::uint32_t minimum, std::uint32_t& out,
                     std::vector<std::string>& errors) {
    check_limit(label, requested, guard, minimum, out, errors);
}

void check_u64_limit(std::string_view label, const std::optional<std::uint64_t>& requested,
                     std::uint64_t guard, std::uint64_t minimum, std::uint64_t& out,
                     std::vector<std::string>& errors) {
    check_limit(label, requested, guard, minimum, out, errors);
}

namespace {

bool profile_test_limit_fits(std::uint32_t v) { return v >= kProfileTestMin && v <= kProfileTestMax; }

std::uint64_t job_memory_minimum(const RunnerLimits& guards) {
    return guards.job_memory_max_bytes < kMinJobMemory ? guards.job_memory_max_bytes : kMinJobMemory;
}

}  // namespace

RequestableLimits requestable_limits(const RunnerLimits& guards, const LimitRequest& request) {
    RequestableLimits r;
    r.job_memory_bytes = {job_memory_minimum(guards), guards.job_memory_max_bytes};
    r.max_processes = {kMinProcesses, guards.max_processes};
    std::uint32_t test_guard = guards.test_limit_ms;
    if (request.profile_test_limit_ms && profile_test_limit_fits(*request.profile_test_limit_ms))
        test_guard = *request.profile_test_limit_ms;
    r.test_limit_ms = {kMinStepMs, test_guard};
    return r;
}

bool requestable_limits_here(const LimitRequest& request, RequestableLimits& out) {
    auto m = platform::read_memory_status();
    if (!m.ok) return false;
    out = requestable_limits(guard_limits_here(m.total_bytes), request);
    return true;
}

bool check_limits_against_guards(const RunnerLimits& guards, const LimitRequest& request,
                                 RunnerLimits& out, std::vector<std::string>& errors) {
    std::size_t before = errors.size();
    RunnerLimits r = guards;
    if (request.profile_test_limit_ms) {
        std::uint32_t v = *request.profile_test_limit_ms;
        if (profile_test_limit_fits(v)) r.test_limit_ms = v;
        else
            errors.push_back("テスト 1 件の上限（プロファイル。ミリ秒）: 1000〜" + std::to_string(kProfileTestMax) +
                             " にする（" + std::to_string(v) + "）");
    }
    if (request.system_free_min_bytes) {
        std::uint64_t v = *request.system_free_min_bytes;
        if (v < guards.system_free_min_bytes)
            errors.push_back("PC 全体の空きメモリ: 歯止め（" + std::to_string(guards.system_free_min_bytes) +
                             " バイト）より緩い値（" + std::to_string(v) +
                             " バイト）は受け付けない。残す量を増やすことだけできる");
        else r.system_free_min_bytes = v;
    }
    check_u64_limit("Job のメモリの上限（バイト）", request.job_memory_max_bytes, guards.job_memory_max_bytes,
                    job_memory_minimum(guards), r.job_memory_max_bytes, errors);
    check_u32_limit("プロセスの数の上限", request.max_processes, guards.max_processes, kMinProcesses,
                    r.max_processes, errors);
    check_u64_limit("1 回の実行の時間（ミリ秒）", request.run_limit_ms, guards.run_limit_ms, 1000, r.run_limit_ms,
                    errors);
    check_u32_limit("生存の合図の途切れ（ミリ秒）", request.heartbeat_timeout_ms, guards.heartbeat_timeout_ms, 1000,
                    r.heartbeat_timeout_ms, errors);
    check_u32_limit("読み込みの上限（ミリ秒）", request.load_limit_ms, guards.load_limit_ms, 100, r.load_limit_ms,
                    errors);
    check_u32_limit("スキャンのクラス 1 つの上限（ミリ秒）", request.scan_class_limit_ms, guards.scan_class_limit_ms,
                    100, r.scan_class_limit_ms, errors);
    check_u32_limit("自己試験の上限（ミリ秒）", request.selftest_limit_ms, guards.selftest_limit_ms, 100,
                    r.selftest_limit_ms, errors);
    // The guard here is the per-test limit after the run's own raise.
    std::uint32_t test_guard = r.test_limit_ms;
    check_u32_limit("テスト 1 件の上限（ミリ秒）", request.test_limit_ms, test_guard, kMinStepMs, r.test_limit_ms,
                    errors);
    if (errors.size() != before) return false;
    out = r;
    return true;
}

bool effective_runner_limits(const LimitRequest& request, RunnerLimits& out,
                             std::vector<std::string>& errors) {
    auto m = platform::read_memory_status();
    if (!m.ok) {
        errors.push_back("PC のメモリの量を調べられない");
        out = RunnerLimits{};
        out.system_free_min_bytes = 0;
        out.job_memory_max_bytes = 0;
        return false;
    }
    out = guard_limits_here(m.total_bytes);
    return check_limits_against_guards(out, request, out, errors);
}

}  // namespace quarnel::core
