#pragma once
// How measured properties moved between two runs: the measurement and timing
// change lists with their JSON entries and text lines, the readers of the
// figures a test's row declares for comparison, and the difference lists of
// the run conditions.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue/catalogue.h"
#include "core/compare/comparison_types.h"
#include "core/compare/compare_input.h"
#include "core/json/json.h"

namespace quarnel::core {

struct MeasurementChanges {
    json::Json entries = json::Json::array();
    std::vector<std::string> lines;
    std::uint64_t* counter = nullptr;  // the comparison's count of measurement changes
};

struct TimingChanges {
    json::Json entries = json::Json::array();
    std::vector<std::string> lines;
    bool environment_differs = false;
};

void add_measurement_change(MeasurementChanges& changes, std::string_view name, const run_model::ScanClass& cls,
                            json::Json before, json::Json after, std::string line);
void add_timing_change(TimingChanges& changes, std::string_view name, std::string_view test, std::string_view cls,
                       std::uint64_t before, std::uint64_t after, std::string_view unit, std::string_view label);

std::string optional_number_text(const std::optional<std::int64_t>& value);
json::Json optional_number_json(const std::optional<std::int64_t>& value);
std::string bus_list_text(const std::vector<run_model::Bus>& buses);
// The rows a test's compared figures are read from: the first module row of
// a module test, every row of a class test.
std::vector<const run_model::Test*> figure_rows(const CompareInput& run, const TestDefinition& test);
// A figure of one row (the sum of its keys); none when a key is missing, not
// an integer or negative.
std::optional<std::uint64_t> figure_value(const run_model::Test& row, const ComparedFigure& figure);
// A figure held per class: the first 1024 elements of the list, by cid (a
// later element of one class wins; std::string orders by byte value).
std::map<std::string, std::uint64_t> class_figure_values(const run_model::Test& row, const ComparedFigure& figure);
std::vector<std::string> environment_differences(std::string_view baseline, std::string_view current);
std::vector<std::string> object_differences(std::string_view baseline, std::string_view current);
std::string profile_label(const CompareInput& run);
json::Json verdict_state_json(const std::optional<VerdictWithCode>& state);

// A stored text parsed again: the store's nesting limit holds here too, and
// an empty text reads as `empty_as`. No value on any refusal.
std::optional<json::Json> parse_stored_text(std::string_view text, std::string_view empty_as);
// A JSON integer (never a float) of 0 or more.
std::optional<std::int64_t> non_negative_integer(const json::Json* value);

}  // namespace quarnel::core
