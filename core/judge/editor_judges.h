#pragma once
// The per-test judges of the editor tests; each registers itself under its
// exact test id beside its definition.
#include <vector>

#include "core/catalogue/run_settings.h"
#include "core/judge/dispatcher.h"

namespace quarnel::core {

TestJudgement judge_ui_open_once(const Json& measurements, const Json& timings, const Thresholds& thresholds);
TestJudgement judge_ui_open_close_repeat(const Json& measurements, const Thresholds& thresholds,
                                         const std::vector<TestCheckpoint>& checkpoints);
TestJudgement judge_ui_close_leftovers(const Json& measurements, const std::vector<TestCheckpoint>& checkpoints);
TestJudgement judge_ui_resize(const Json& measurements);
TestJudgement judge_ui_content_scale(const Json& measurements, const Thresholds& thresholds);
TestJudgement judge_ui_many_editors(const Json& measurements, const Thresholds& thresholds,
                                    const std::vector<TestCheckpoint>& checkpoints);
TestJudgement judge_ui_open_while_processing(const Json& measurements, const Thresholds& thresholds);
TestJudgement judge_ui_render_load(const Json& measurements, const Thresholds& thresholds,
                                   const std::vector<TestCheckpoint>& checkpoints);

}  // namespace quarnel::core
