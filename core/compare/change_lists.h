#pragma once
// How measured properties moved between two runs: the measurement and timing
// change lists with their JSON entries and text lines, the readers of the
// values that are not plain fields of a CompareInput, and the difference
// lists of the run conditions.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

struct LoadTimings {
    std::optional<std::int64_t> load_us;
    std::map<std::string, std::int64_t> create_us;  // std::string orders by byte value
};

void add_measurement_change(MeasurementChanges& changes, std::string_view name, const run_model::ScanClass& cls,
                            json::Json before, json::Json after, std::string line);
void add_timing_change(TimingChanges& changes, std::string_view name, std::string_view test, std::string_view cls,
                       std::uint64_t before, std::uint64_t after, std::string_view unit, std::string_view label);

std::string optional_number_text(const std::optional<std::int64_t>& value);
json::Json optional_number_json(const std::optional<std::int64_t>& value);
std::string bus_list_text(const std::vector<run_model::Bus>& buses);
std::optional<std::uint64_t> state_size_bytes(const run_model::Test& row);
LoadTimings load_timings(const CompareInput& run);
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
