#pragma once
// Judging a safety test that ran at several sample rates: each rate by the
// judge the dispatcher gives, then the worst rate decides; a rate whose
// preparation the plug-in refused only counts in the message.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/json/json.h"
#include "core/judge/runner_result.h"
#include "core/words/verdict.h"

namespace quarnel::core {

// `judge_one` judges the result of one rate.
TestJudgement judge_per_sample_rate(const RunnerTestResult& result, const json::Json& rates,
                                    const std::function<TestJudgement(const RunnerTestResult&)>& judge_one);

// One element of the form of several rates, as what reads a judged result
// (the run's notes) takes it: the rate it names, and its measurement object.
struct RateElement {
    std::optional<std::int64_t> sample_rate;  // an integer "sample_rate", when it has one
    const json::Json* measurements = nullptr;  // its "measurements" when that is an object
};
// The elements of "rates" when the measurements are in that form (an array
// under "rates"); none when they are in the ordinary form. The judging itself
// refuses malformed elements (judge_per_sample_rate); this reader only finds
// what the elements hold.
std::optional<std::vector<RateElement>> rate_elements(const json::Json& measurements);

}  // namespace quarnel::core
