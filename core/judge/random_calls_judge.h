#pragma once
// The supervisor's reading of deep.random-calls: the runner's measurements,
// one delivery or the merged "segments" of a resumed test, checked against
// their bounds, turned into the problems of each sequence and the verdict.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue/run_settings.h"
#include "core/judge/audio_run.h"
#include "core/judge/field_readers.h"
#include "core/suite_driver/random_calls.h"

namespace quarnel::core {

struct RandomCallProblem {
    std::uint64_t sequence = 0;
    std::uint64_t position = 0;
    std::string code;
    std::string message;
};

struct RandomCallTotals {
    std::uint64_t sequences_run = 0;
    std::uint64_t calls = 0;
    std::uint64_t mismatched = 0;
    std::uint64_t double_unsupported = 0;
    std::uint64_t budget_ms = 0;
    bool caps_given = true;
    std::map<std::string, std::uint64_t> refused;
    std::map<std::string, std::uint64_t> unavailable;
    bool time_limited = false;
    std::uint64_t limit_sequence = 0;
    std::uint64_t limit_position = 0;
    // Editor openings left out because a call of the editor's path had
    // already hung in this run, and that call.
    std::uint64_t editor_left_out = 0;
    std::string editor_left_out_call;
};

// "。エディターを開く呼び出し N 回は、しなかった（…）" for the editor
// openings the measurements (one segment or several) say were left out;
// empty when none was.
std::string random_calls_left_out_note(std::string_view measurements);

// The problems for the sequence files; empty when the text cannot be read
// or breaks any bound.
std::vector<RandomCallProblem> read_random_calls_measurements(std::string_view measurements,
                                                              const Thresholds& thresholds);

// The sessions' documents with the runs the dispatcher read of them (`runs`,
// as open_segment_runs gives them).
bool read_random_calls_segments(FieldReader& reader, const Json& measurements, const std::vector<OpenedRun>& runs,
                                const Thresholds& thresholds, RandomCallPlan& plan, bool& plan_set,
                                RandomCallTotals& totals, std::vector<RandomCallProblem>& problems,
                                std::uint64_t& segments, TestJudgement& out);
bool read_random_calls_segment(FieldReader& reader, const Json& segment, const OpenedRun& opened,
                               const Thresholds& thresholds, RandomCallPlan& plan, bool& plan_set,
                               RandomCallTotals& totals, std::vector<RandomCallProblem>& problems, TestJudgement& out);
bool read_random_call_caps(FieldReader& reader, const Json& value, RandomCallCaps& out);
bool read_random_call_counts(FieldReader& reader, const Json& segment, std::string_view key,
                             std::map<std::string, std::uint64_t>& counts);

}  // namespace quarnel::core
