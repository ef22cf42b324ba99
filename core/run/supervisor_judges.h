#pragma once
// Which step of the run's end judges each test no runner session runs, by
// test id. Each step declares its own input and entry beside its code and
// registers its judges with one line each (a SupervisorJudgeRegistration of
// its entry at namespace scope), which also enters the test here; each step
// looks the id of a supervisor test up in its own table and names no test
// itself. A supervisor test without a registration is judged by none.
#include <string_view>
#include <vector>

#include "core/words/registry.h"

namespace quarnel::core {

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

struct SupervisorJudgeEntry {
    std::string_view id;
    SupervisorStage stage = SupervisorStage::observation;
};

// Registers a judge of one step while the program starts: in the step's own
// table (the entry type's) and here. The entry type names its step as a
// static `stage`.
template <typename StageEntry>
class SupervisorJudgeRegistration {
public:
    explicit SupervisorJudgeRegistration(const StageEntry& entry) {
        Registry<StageEntry>::add(entry);
        Registry<SupervisorJudgeEntry>::add(SupervisorJudgeEntry{entry.id, StageEntry::stage});
    }
};

// The judge of one step for the test whose id equals the text byte for
// byte; null when none.
template <typename StageEntry>
const StageEntry* find_stage_judge(std::string_view id) {
    return Registry<StageEntry>::find(id);
}

// Every registered supervisor judge, ordered by id.
inline const std::vector<SupervisorJudgeEntry>& registered_supervisor_judges() {
    return Registry<SupervisorJudgeEntry>::entries();
}
// The judge whose id equals the text byte for byte; null when none.
inline const SupervisorJudgeEntry* find_supervisor_judge(std::string_view id) {
    return Registry<SupervisorJudgeEntry>::find(id);
}

}  // namespace quarnel::core
