#include "core/judge/judge_registry.h"

#include "core/words/registry.h"

namespace quarnel::core {

JudgeRegistration::JudgeRegistration(std::string_view id, JudgeFunction judge, JudgeOptions options) {
    Registry<JudgeEntry>::add(JudgeEntry{id, judge, options});
}

const std::vector<JudgeEntry>& registered_judges() { return Registry<JudgeEntry>::entries(); }

const JudgeEntry* find_judge(std::string_view id) { return Registry<JudgeEntry>::find(id); }

}  // namespace quarnel::core
