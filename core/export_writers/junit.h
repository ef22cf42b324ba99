#pragma once
// JUnit XML of one stored run: a suite for the static check and scan (one
// testcase per sheet id it judged), then one suite per test group in the
// order the groups first appear. Texts are written as stored (no masking).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/export_writers/result_document.h"

namespace quarnel::core {

struct JunitCounts {
    std::uint64_t tests = 0;
    std::uint64_t failures = 0;
    std::uint64_t errors = 0;
    std::uint64_t skipped = 0;
    std::uint64_t time_ms = 0;
};

std::string write_junit(const ResultDocument& document);
std::string junit_testcase_name(const run_model::Test& test, std::size_t class_count);
// `stop` may be null (the test did not stop).
std::string junit_detail_text(std::string_view message, const run_model::Stop* stop,
                              const std::vector<run_model::Evidence>& evidence, const std::vector<SheetSource>& sources);
std::string stop_lines_text(const run_model::Stop* stop);
// Milliseconds as seconds with exactly three decimals: 1234 gives "1.234".
std::string seconds_text(std::uint64_t milliseconds);

}  // namespace quarnel::core
