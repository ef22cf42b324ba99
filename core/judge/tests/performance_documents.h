#pragma once
// The documents the performance judges' tests feed: timing documents, the
// supervisor's checkpoints and the real-time watch's findings.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "core/judge/performance_judges.h"
#include "core/judge/tests/judge_documents.h"
#include "core/judge/tests/judge_fixture.h"

namespace quarnel::core::performance_judges_test {

using testing::audio_run_members;
using testing::doc;

inline constexpr const char* kPerformanceRunnerError = "実行役から届いた計測値が決まりに合わないので、判定できない: ";

inline Json measurements(const std::string& extra = "") { return doc("{" + audio_run_members() + extra + "}"); }

inline std::string timing(std::uint64_t mean, const std::string& bands = "[]", std::uint64_t calls = 100) {
    return R"({"calls":)" + std::to_string(calls) + R"(,"mean_us":)" + std::to_string(mean) + R"(,"p99_us":)" +
           std::to_string(mean + 10) + R"(,"max_us":)" + std::to_string(mean + 20) + R"(,"long_calls":)" + bands + "}";
}

inline std::string realtime(std::uint64_t mean, std::uint64_t misses = 0) {
    std::string t = timing(mean);
    t.pop_back();
    return t + R"(,"period_us":10667,"misses":)" + std::to_string(misses) + R"(,"max_late_us":2500,"pro_audio":false})";
}

inline TestCheckpoint checkpoint(const std::string& name, std::optional<std::uint64_t> memory,
                          std::optional<std::uint32_t> threads, std::optional<std::uint32_t> handles,
                          std::uint64_t at_ms = 0, std::optional<std::uint64_t> cpu = std::nullopt) {
    TestCheckpoint c;
    c.name = name;
    c.ok = true;
    c.private_bytes = memory;
    c.plugin_threads = threads;
    c.handles = handles;
    c.at_ms = at_ms;
    c.cpu_time_us = cpu;
    return c;
}

inline std::string kind(std::uint64_t count, std::uint64_t warmup = 0, const std::string& modules = "[]",
                 const std::string& sites = "[]") {
    return R"({"count":)" + std::to_string(count) + R"(,"warmup":)" + std::to_string(warmup) + R"(,"first_block":)" +
           std::to_string(count ? 17 : 0) + R"(,"modules":)" + modules + R"(,"other_modules":0,"sites":)" + sites +
           R"(,"other_sites":0})";
}

inline Json safety(const std::map<std::string, std::string>& kinds, const std::string& timeouts = R"({"zero":0,"yield":0,"finite":0,"infinite":0})",
            const std::string& missing = "[]") {
    std::string found;
    for (const char* k : {"allocation", "lock", "wait", "file", "network", "debug_output"}) {
        const auto it = kinds.find(k);
        found += std::string(found.empty() ? "" : ",") + "\"" + k + "\":" + (it == kinds.end() ? kind(0) : it->second);
    }
    return measurements(R"(,"watch":true,"watch_error":"","warmup_blocks":16,"watched_blocks":184,"missing":)" + missing +
                        R"(,"found":{)" + found + R"(},"wait_timeouts":)" + timeouts);
}

inline Json safety_timings(std::uint64_t wait_single, std::uint64_t wait_total, std::uint64_t lock_single = 0,
                    std::uint64_t lock_total = 0) {
    const auto summary = [](std::uint64_t single, std::uint64_t total) {
        return R"({"max_single_ns":)" + std::to_string(single) + R"(,"max_single_block":20,"worst_block_total_ns":)" +
               std::to_string(total) + R"(,"worst_block":21})";
    };
    return doc(R"({"blocks":200,"ignored":{},"wait":)" + summary(wait_single, wait_total) + R"(,"lock":)" +
               summary(lock_single, lock_total) + "}");
}

}  // namespace quarnel::core::performance_judges_test
