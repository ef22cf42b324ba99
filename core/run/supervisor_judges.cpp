#include "core/run/supervisor_judges.h"

#include <algorithm>

namespace quarnel::core {
namespace {

// Filled by the registrations while the program starts, before main; read
// only after it.
std::vector<SupervisorJudgeEntry>& judges_as_registered() {
    static std::vector<SupervisorJudgeEntry> entries;
    return entries;
}

std::vector<SupervisorJudgeEntry> judges_by_id() {
    std::vector<SupervisorJudgeEntry> entries = judges_as_registered();
    std::stable_sort(entries.begin(), entries.end(),
                     [](const SupervisorJudgeEntry& a, const SupervisorJudgeEntry& b) { return a.id < b.id; });
    return entries;
}

}  // namespace

SupervisorJudgeRegistration::SupervisorJudgeRegistration(std::string_view id, ObservationJudgeFunction judge) {
    SupervisorJudgeEntry e;
    e.id = id;
    e.stage = SupervisorStage::observation;
    e.observe = judge;
    judges_as_registered().push_back(e);
}

SupervisorJudgeRegistration::SupervisorJudgeRegistration(std::string_view id, ComparisonJudgeFunction judge) {
    SupervisorJudgeEntry e;
    e.id = id;
    e.stage = SupervisorStage::comparison;
    e.compare = judge;
    judges_as_registered().push_back(e);
}

SupervisorJudgeRegistration::SupervisorJudgeRegistration(std::string_view id, OutsideToolFunction run) {
    SupervisorJudgeEntry e;
    e.id = id;
    e.stage = SupervisorStage::outside_tool;
    e.run_tool = run;
    judges_as_registered().push_back(e);
}

const std::vector<SupervisorJudgeEntry>& registered_supervisor_judges() {
    static const std::vector<SupervisorJudgeEntry> entries = judges_by_id();
    return entries;
}

const SupervisorJudgeEntry* find_supervisor_judge(std::string_view id) {
    const auto& entries = registered_supervisor_judges();
    auto it = std::lower_bound(entries.begin(), entries.end(), id,
                               [](const SupervisorJudgeEntry& e, std::string_view key) { return e.id < key; });
    if (it == entries.end() || it->id != id) return nullptr;
    return &*it;
}

const SupervisorJudgeEntry* supervisor_judge_in(SupervisorStage stage, const TestResult& test) {
    if (!test.definition) return nullptr;
    const SupervisorJudgeEntry* entry = find_supervisor_judge(test.definition->id);
    return entry && entry->stage == stage ? entry : nullptr;
}

}  // namespace quarnel::core
