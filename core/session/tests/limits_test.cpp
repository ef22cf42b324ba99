#include "core/session/limits.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace limits_test {
using namespace quarnel::core;

TEST(Limits, GuardsFollowMemory) {
    auto g8 = guard_limits(8ull << 30);
    EXPECT_EQ(g8.system_free_min_bytes, 1610612736ull);
    auto g16 = guard_limits(17179869184ull);
    EXPECT_EQ(g16.system_free_min_bytes, 2576980365ull);
    EXPECT_EQ(g16.job_memory_max_bytes, 8589934592ull);
    EXPECT_EQ(g16.max_processes, 32u);
    EXPECT_EQ(g16.test_limit_ms, 60000u);
}

TEST(Limits, RequestsOnlyTighten) {
    auto g = guard_limits(17179869184ull);
    struct Case {
        LimitRequest request;
        bool ok;
        std::vector<std::string> errors;
    };
    auto with = [](auto f) { LimitRequest r; f(r); return r; };
    std::vector<Case> cases = {
        {with([](LimitRequest& r) { r.max_processes = 33; }), false,
         {"プロセスの数の上限: 歯止め（32）より緩い値（33）は受け付けない。下げることだけできる"}},
        {with([](LimitRequest& r) { r.max_processes = 0; }), false, {"プロセスの数の上限: 値が小さすぎる（0）。1 以上にする"}},
        {with([](LimitRequest& r) { r.max_processes = 1; }), true, {}},
        {with([](LimitRequest& r) { r.max_processes = 32; }), true, {}},
        {with([](LimitRequest& r) { r.system_free_min_bytes = 2576980366ull; }), true, {}},
        {with([](LimitRequest& r) { r.system_free_min_bytes = 2576980364ull; }), false,
         {"PC 全体の空きメモリ: 歯止め（2576980365 バイト）より緩い値（2576980364 バイト）は受け付けない。残す量を増やすことだけできる"}},
        {with([](LimitRequest& r) { r.profile_test_limit_ms = 600001; }), false,
         {"テスト 1 件の上限（プロファイル。ミリ秒）: 1000〜600000 にする（600001）"}},
        {with([](LimitRequest& r) { r.profile_test_limit_ms = 999; }), false,
         {"テスト 1 件の上限（プロファイル。ミリ秒）: 1000〜600000 にする（999）"}},
        {with([](LimitRequest& r) { r.test_limit_ms = 60001; }), false,
         {"テスト 1 件の上限（ミリ秒）: 歯止め（60000）より緩い値（60001）は受け付けない。下げることだけできる"}},
        {with([](LimitRequest& r) { r.heartbeat_timeout_ms = 999; r.load_limit_ms = 30001; }), false,
         {"生存の合図の途切れ（ミリ秒）: 値が小さすぎる（999）。1000 以上にする",
          "読み込みの上限（ミリ秒）: 歯止め（30000）より緩い値（30001）は受け付けない。下げることだけできる"}},
    };
    for (const auto& c : cases) {
        RunnerLimits out; out.max_processes = 7;
        std::vector<std::string> errors{"earlier"};
        EXPECT_EQ(check_limits_against_guards(g, c.request, out, errors), c.ok);
        std::vector<std::string> expected{"earlier"};
        expected.insert(expected.end(), c.errors.begin(), c.errors.end());
        EXPECT_EQ(errors, expected);
        if (!c.ok) {
            EXPECT_EQ(out.max_processes, 7u);  // untouched
        }
    }
    RunnerLimits out;
    std::vector<std::string> errors;
    ASSERT_TRUE(check_limits_against_guards(g, with([](LimitRequest& r) { r.profile_test_limit_ms = 600000; }), out, errors));
    EXPECT_EQ(out.test_limit_ms, 600000u);
    ASSERT_TRUE(check_limits_against_guards(
        g, with([](LimitRequest& r) { r.profile_test_limit_ms = 300000; r.test_limit_ms = 120000; }), out, errors));
    EXPECT_EQ(out.test_limit_ms, 120000u);
    ASSERT_TRUE(check_limits_against_guards(g, with([](LimitRequest& r) { r.job_memory_max_bytes = 67108864; }), out, errors));
    EXPECT_EQ(out.job_memory_max_bytes, 67108864u);
}

TEST(Limits, EffectiveLimitsReadThisPc) {
    RunnerLimits out;
    std::vector<std::string> errors;
    EXPECT_TRUE(effective_runner_limits({}, out, errors));
    EXPECT_GE(out.system_free_min_bytes, 1610612736ull);
    EXPECT_GT(out.job_memory_max_bytes, 0u);
}

// The tests' memory switch moves the PC's reserve and nothing else; a value
// that is not a whole number of MB from 1 leaves the guard as it is.
TEST(Limits, TestMemorySwitchSetsOnlyTheReserve) {
    const std::uint64_t total = 17179869184ull;
    const RunnerLimits guard = guard_limits(total);
    const struct {
        const char* value;
        std::uint64_t reserve;
    } cases[] = {
        {nullptr, guard.system_free_min_bytes}, {"256", 256ull << 20},    {"999999", 999999ull << 20},
        {"", guard.system_free_min_bytes},      {"0", guard.system_free_min_bytes},
        {"-5", guard.system_free_min_bytes},    {"256MB", guard.system_free_min_bytes},
        {" 256", guard.system_free_min_bytes},  {"1000000", guard.system_free_min_bytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        SetEnvironmentVariableA(std::string(kTestMemoryReserveSwitch).c_str(), c.value);
        const RunnerLimits here = guard_limits_here(total);
        EXPECT_EQ(here.system_free_min_bytes, c.reserve);
        EXPECT_EQ(here.job_memory_max_bytes, guard.job_memory_max_bytes);
        EXPECT_EQ(here.max_processes, guard.max_processes);
        EXPECT_EQ(here.run_limit_ms, guard.run_limit_ms);
        EXPECT_EQ(here.test_limit_ms, guard.test_limit_ms);
    }
    SetEnvironmentVariableA(std::string(kTestMemoryReserveSwitch).c_str(), nullptr);
}

}  // namespace limits_test
