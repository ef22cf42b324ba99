#pragma once
// The supervisor's copies of a runner's "test_result" and "test_step"
// payloads and their readers, which hold every bound of both payloads. A
// refused payload never reaches a judge.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/protocol/identifiers.h"

namespace quarnel::core {

struct RunnerTestResult {
    std::string test;
    std::string class_id;
    std::string status;  // "done" or "error"
    std::string message;
    std::string measurements;  // JSON object text without line breaks
    std::string timings;       // JSON object text without line breaks
    std::vector<std::string> evidence;
};

struct RunnerTestProgress {
    std::string test;
    std::string class_id;
    std::uint64_t index = 0;
    std::uint64_t total = 0;
    std::string label;
};

inline constexpr std::size_t kMaxResultPayloadBytes = 1048576;
inline constexpr std::size_t kMaxMeasurementBytes = 262144;
inline constexpr std::size_t kMaxEvidenceNames = 20;

// True when the payload is accepted; otherwise false with the first problem.
// Never throws.
bool read_runner_result(std::string_view payload, RunnerTestResult& out, std::string& problem);
bool read_runner_progress(std::string_view payload, RunnerTestProgress& out, std::string& problem);

using protocol::is_valid_evidence_name;

// test + "." + class + ".input-" + the item number modulo 100000 in at least
// three digits + ".bin".
std::string input_file_name(std::string_view test, std::string_view class_id, std::uint64_t item);

}  // namespace quarnel::core
