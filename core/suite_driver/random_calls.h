#pragma once
// The supervisor's side of deep.random-calls as the run orchestration calls
// it. This build does not carry the sequence generator yet: the parameters
// and caps are empty (the test's sequences then touch nothing but the
// lifecycle), positions do not read, and the stop judgement keeps the first
// stop's judgement. The names and the file name rule are the real ones.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue/run_settings.h"
#include "core/judge/verdict.h"
#include "core/scan/scan_data.h"

namespace quarnel::core {

struct RandomCallParameters {
    std::vector<ParameterInfo> movable;
    std::optional<ParameterInfo> bypass;
    std::optional<ParameterInfo> program;
};

struct RandomCallCaps {
    bool editor = false;
    bool bypass = false;
    std::uint32_t program_steps = 0;
    std::uint32_t movable = 0;
};

struct RandomCallPlan {
    std::uint64_t seed = 1;
    std::int64_t sequences = 4;
    std::int64_t length = 500;
    RandomCallCaps caps;
    std::string class_id;
};

// One sequence in which the runner stopped or a problem showed.
struct RandomCallFailure {
    std::uint64_t sequence = 0;
    std::optional<std::uint64_t> position;
    std::string reason;
};

struct RandomCallStop {
    std::uint64_t sequence = 0;
    std::string label;
    std::string outcome;
    std::uint64_t session = 0;
};

RandomCallParameters select_random_call_parameters(const std::vector<ParameterInfo>& parameters,
                                                   const SkipParameters& skip);
RandomCallCaps make_random_call_caps(const RandomCallParameters& parameters, bool editor_allowed);
std::string random_call_caps_json(const RandomCallCaps& caps);
std::optional<std::uint64_t> parse_random_call_position(const RandomCallPlan& plan, std::string_view label);
std::string random_calls_sequence_file_name(std::string_view class_id, std::uint64_t sequence);
std::string write_random_call_sequence_file(const RandomCallPlan& plan, std::uint64_t sequence,
                                            std::optional<std::uint64_t> position, std::string_view reason);
std::vector<RandomCallFailure> read_random_calls_measurements(std::string_view merged_measurements);
TestJudgement judge_deep_random_calls_stop(const TestJudgement& first_stop, const TestJudgement& merged,
                                           const std::vector<RandomCallStop>& stops, std::uint64_t untried_from,
                                           const RandomCallPlan& plan);

}  // namespace quarnel::core
