#pragma once
// Whether projects saved with an earlier build still mean the same thing: the
// parameter list of one audio class compared by id (hosts store automation and
// saved values by parameter id and read them through the step count).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/compare/class_compare.h"
#include "core/compare/compare_input.h"

namespace quarnel::core {

// Parameter id -> what it displays at the normalised values 0, 0.25, 0.5,
// 0.75 and 1 (an entry takes part only with exactly five texts).
using ParameterMeanings = std::map<std::uint32_t, std::vector<std::string>>;

struct ParameterDifference {
    std::uint32_t id = 0;
    std::string title;
    std::string kind;
    std::string severity;  // "fail", "warn" or "info"
    std::string before;
    std::string after;
};

CompareCheck compare_parameters(const run_model::ScanClass& before, const run_model::ScanClass& after, double tolerance,
                                const ParameterMeanings* before_meanings, const ParameterMeanings* after_meanings);

std::string parameter_label(const ParameterDifference& difference);
std::string parameter_difference_text(const ParameterDifference& difference);
std::string id_list_text(const std::vector<std::uint32_t>& ids);
std::string default_value_text(const std::optional<double>& value);
std::string parameter_flags_text(const run_model::Parameter& parameter);
std::string bool_text(bool flag);

}  // namespace quarnel::core
