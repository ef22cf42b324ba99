#pragma once
// Judging a safety test that ran at several sample rates: each rate through
// the dispatcher, then the worst rate decides; a rate whose preparation the
// plug-in refused only counts in the message.
#include <vector>

#include "core/json/json.h"
#include "core/judge/dispatcher.h"

namespace quarnel::core {

TestJudgement judge_per_sample_rate(const RunnerTestResult& result, const json::Json& rates,
                                    const Thresholds& thresholds, const std::vector<TestCheckpoint>& checkpoints);

}  // namespace quarnel::core
