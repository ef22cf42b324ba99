#include "core/judge/judge_registry.h"

#include <algorithm>

namespace quarnel::core {
namespace {

// Filled by the registrations while the program starts, before main; read
// only after it.
std::vector<JudgeEntry>& judges_as_registered() {
    static std::vector<JudgeEntry> entries;
    return entries;
}

std::vector<JudgeEntry> judges_by_id() {
    std::vector<JudgeEntry> entries = judges_as_registered();
    std::stable_sort(entries.begin(), entries.end(),
                     [](const JudgeEntry& a, const JudgeEntry& b) { return a.id < b.id; });
    return entries;
}

}  // namespace

JudgeRegistration::JudgeRegistration(std::string_view id, JudgeFunction judge, JudgeOptions options) {
    judges_as_registered().push_back(JudgeEntry{id, judge, options});
}

const std::vector<JudgeEntry>& registered_judges() {
    static const std::vector<JudgeEntry> entries = judges_by_id();
    return entries;
}

const JudgeEntry* find_judge(std::string_view id) {
    const auto& entries = registered_judges();
    auto it = std::lower_bound(entries.begin(), entries.end(), id,
                               [](const JudgeEntry& e, std::string_view key) { return e.id < key; });
    if (it == entries.end() || it->id != id) return nullptr;
    return &*it;
}

}  // namespace quarnel::core
