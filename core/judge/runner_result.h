#pragma once
// The supervisor's readers of a runner's "test_result" and "test_step"
// payloads, which hold every bound of both payloads. A refused payload never
// reaches a judge.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/protocol/identifiers.h"
#include "core/protocol/test_result.h"

namespace quarnel::core {

// The records the runner writes; declared with the wire they travel on.
using protocol::RunnerTestResult;

using protocol::RunnerTestProgress;

using protocol::kMaxEvidenceNames;
using protocol::kMaxMeasurementBytes;
using protocol::kMaxResultPayloadBytes;

// True when the payload is accepted; otherwise false with the first problem.
// Never throws.
bool read_runner_result(std::string_view payload, RunnerTestResult& out, std::string& problem);
bool read_runner_progress(std::string_view payload, RunnerTestProgress& out, std::string& problem);

using protocol::is_valid_evidence_name;

// test + "." + class + ".input-" + the item number modulo 100000 in at least
// three digits + ".bin".
std::string input_file_name(std::string_view test, std::string_view class_id, std::uint64_t item);

}  // namespace quarnel::core
