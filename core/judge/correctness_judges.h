#pragma once
// The judges of the nine audio-correctness tests; each registers itself
// under its test id beside its definition.
#include "core/catalogue/run_settings.h"
#include "core/judge/field_readers.h"

namespace quarnel::core {

TestJudgement judge_corr_bypass_null(const Json& measurements, const Thresholds& thresholds);
TestJudgement judge_corr_latency_reported(const Json& measurements, const Thresholds& thresholds);
TestJudgement judge_corr_latency_change_notified(const Json& measurements);
TestJudgement judge_corr_sample_rates(const Json& measurements, const Thresholds& thresholds);
TestJudgement judge_corr_block_size_independent(const Json& measurements, const Thresholds& thresholds);
TestJudgement judge_corr_deterministic(const Json& measurements);
TestJudgement judge_corr_left_right(const Json& measurements, const Thresholds& thresholds);
TestJudgement judge_corr_tail_reported(const Json& measurements, const Thresholds& thresholds);
TestJudgement judge_corr_double_precision(const Json& measurements, const Thresholds& thresholds);

}  // namespace quarnel::core
