#pragma once
// One run of a plug-in compared with one run of an earlier build: which
// conditions differ, which test and sheet verdicts changed and how, which
// scanned properties of the audio classes and which measured times moved.
// Reads no database and no file: both runs come as CompareInput records.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/compare/comparison_types.h"
#include "core/compare/compare_input.h"

namespace quarnel::core {

void compare_with_previous(ComparisonResult& result, const CompareInput& baseline, const CompareInput& current,
                           const BaselineIdentity& identity, const ComparisonRules& rules);

ChangeKind classify_verdict_change(const std::optional<VerdictWithCode>& before,
                                   const std::optional<VerdictWithCode>& after, bool current_filtered);
bool is_time_based_code(std::string_view code);
bool is_significant_change(std::uint64_t a, std::uint64_t b, const ComparisonRules& rules, std::uint64_t floor);

}  // namespace quarnel::core
