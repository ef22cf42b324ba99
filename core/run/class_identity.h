#pragma once
// The two comparison tests the supervisor judges alone, from the scans of
// this run and of the baseline run: the audio classes still exist under their
// ids (compat.class-ids), and one class's parameters are compatible
// (compat.parameters).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/compare/class_compare.h"
#include "core/compare/compare_input.h"
#include "core/compare/parameter_compare.h"
#include "core/run/run_records.h"
#include "core/run/supervisor_judges.h"
#include "core/words/snapshot_values.h"

namespace quarnel::core {

using MeaningMaps = std::map<std::string, ParameterMeanings>;

// What a judge of this step reads.
struct ComparisonInput {
    const CompareInput& baseline;
    const CompareInput& current;
    const MeaningMaps& baseline_meanings;
    const MeaningMaps& current_meanings;
    // The run's value tolerance as a fraction.
    double tolerance;
};
// True with `check` filled; false when the test could not be compared and
// the judge set it not run itself.
using ComparisonJudgeFunction = bool (*)(const ComparisonInput& in, TestResult& test, CompareCheck& check);

struct ComparisonJudgeEntry {
    static constexpr SupervisorStage stage = SupervisorStage::comparison;
    std::string_view id;
    ComparisonJudgeFunction judge = nullptr;
};

ParameterMeanings parameter_meanings(const StateSnapshot& snapshot);
const run_model::ScanClass* find_audio_class(const CompareInput& run, std::string_view class_id);
void judge_compat_from_scans(PluginRunReport& report, const std::vector<std::uint64_t>& supervisor_tests,
                             const CompareInput* baseline, const CompareInput& current, const std::string& code,
                             const std::string& message, const MeaningMaps& baseline_meanings,
                             const MeaningMaps& current_meanings);

}  // namespace quarnel::core
