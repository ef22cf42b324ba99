#pragma once
// The result of one test as it travels from the runner to the supervisor in
// a "test_result" data line, and the bounds of that line. The runner fills
// the record and writes it; the supervisor reads it back into the same
// record once every bound held, so a refused line never reaches a judge.
#include <cstddef>
#include <string>
#include <vector>

namespace quarnel::core::protocol {

struct RunnerTestResult {
    std::string test;
    std::string class_id;
    // "done" or "error"; a result nobody finished says it could not run.
    std::string status = "error";
    std::string message;
    std::string measurements;  // JSON object text without line breaks
    std::string timings;       // JSON object text without line breaks
    std::vector<std::string> evidence;
};

// The whole payload.
inline constexpr std::size_t kMaxResultPayloadBytes = 1048576;
// The measurements and the timings together.
inline constexpr std::size_t kMaxMeasurementBytes = 262144;
inline constexpr std::size_t kMaxEvidenceNames = 20;
inline constexpr std::size_t kMaxResultMessageBytes = 4096;
inline constexpr std::size_t kMaxResultIdBytes = 64;
inline constexpr std::size_t kMaxResultStatusBytes = 16;

}  // namespace quarnel::core::protocol
