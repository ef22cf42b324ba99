#pragma once
// The result of one test as it travels from the runner to the supervisor in
// a "test_result" data line, and the step a running test has reached, sent
// in a "test_step" data line, with the bounds of both lines. The runner fills
// each record and writes it; the supervisor reads it back into the same
// record once every bound held, so a refused line never reaches a judge.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/object_text.h"

namespace quarnel::core::protocol {

struct RunnerTestResult {
    std::string test;
    std::string class_id;
    // "done" or "error"; a result nobody finished says it could not run.
    std::string status = "error";
    std::string message;
    // JSON object texts without line breaks; where the supervisor read the
    // line, each keeps the value it was read into, so that nothing after the
    // wire reads the text again.
    json::ObjectText measurements;
    json::ObjectText timings;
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

// The step a running test reports: its index among `total` steps and a label
// of a-z, 0-9 and "-".
struct RunnerTestProgress {
    std::string test;
    std::string class_id;
    std::uint64_t index = 0;
    std::uint64_t total = 0;
    std::string label;
};

// The whole payload.
inline constexpr std::size_t kMaxStepPayloadBytes = 4096;
// The test and the class are bounded as in a result (kMaxResultIdBytes).
inline constexpr std::uint64_t kMaxStepTotal = 1000;
inline constexpr std::size_t kMaxStepLabelBytes = 32;

// The label's form: at most kMaxStepLabelBytes of a-z, 0-9 and "-" (empty
// passes).
inline bool is_step_label(std::string_view label) {
    if (label.size() > kMaxStepLabelBytes) return false;
    for (char c : label)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

}  // namespace quarnel::core::protocol
