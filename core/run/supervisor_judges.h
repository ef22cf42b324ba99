#pragma once
// The supervisor's judges of the tests no runner session runs, by test id.
// Each registers itself with one line beside it (a SupervisorJudgeRegistration
// at namespace scope), as the judges of runner results do; each step of the
// run's end looks the id of a supervisor test up here and names no test
// itself. A supervisor test without a registration is judged by none.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/compare/class_compare.h"
#include "core/compare/compare_input.h"
#include "core/run/class_identity.h"
#include "core/run/run_records.h"
#include "core/session/findings.h"

namespace quarnel::core {

struct RunState;

// The step of the run's end that judges the test, and so what its judge reads.
enum class SupervisorStage {
    // After the runner sessions: the supervisor runs an outside tool itself.
    outside_tool,
    // At the end: from the scans of this run and of the earlier build's.
    comparison,
    // At the end: from what the supervisor saw of the runner's Job and of
    // the pseudo user folder during all sessions.
    observation,
};

struct ObservationInput {
    const PluginRunReport& report;
    // At least one runner test ran in a session.
    bool tests_ran;
    const std::function<bool(const std::string&)>& allow;
    // Every child process seen is one the allow rule accepts.
    bool children_allowed;
};
using ObservationJudgeFunction = ObservationJudgement (*)(const ObservationInput& in);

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

// Runs the tool for the test and writes its result into the test entry;
// `time_left_ms` is what the run's time limit still allows.
using OutsideToolFunction = void (*)(RunState& state, TestResult& test, std::uint64_t time_left_ms);

struct SupervisorJudgeEntry {
    std::string_view id;
    SupervisorStage stage = SupervisorStage::observation;
    // The one that belongs to the stage is set.
    ObservationJudgeFunction observe = nullptr;
    ComparisonJudgeFunction compare = nullptr;
    OutsideToolFunction run_tool = nullptr;
};

// Registers a judge while the program starts, beside the step that calls it.
class SupervisorJudgeRegistration {
public:
    SupervisorJudgeRegistration(std::string_view id, ObservationJudgeFunction judge);
    SupervisorJudgeRegistration(std::string_view id, ComparisonJudgeFunction judge);
    SupervisorJudgeRegistration(std::string_view id, OutsideToolFunction run);
};

// Every registered supervisor judge, ordered by id.
const std::vector<SupervisorJudgeEntry>& registered_supervisor_judges();
// The judge whose id equals the text byte for byte; null when none.
const SupervisorJudgeEntry* find_supervisor_judge(std::string_view id);
// The registered judge of the test when it belongs to `stage`; null otherwise.
const SupervisorJudgeEntry* supervisor_judge_in(SupervisorStage stage, const TestResult& test);

}  // namespace quarnel::core
