#pragma once
// The VST 3 bus tests and the small pieces the other VST 3 contract tests
// share with them: the render counters of one case, boolean and arrangement
// texts, the peak difference of two renders, and the bounded examples of
// suspicious output parameter changes.
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/json.h"
#include "suite/renderer.h"

namespace quarnel::suite {

// "process_failures", "unwritten_samples", "non_finite_samples" of one renderer.
void write_audio_run_counts(json::Json& object, const RenderStats& stats);
json::Json bool_array_value(const std::vector<bool>& bits);
// "0x%llX": upper-case digits without leading zeros, "0x0" for zero.
std::string arrangement_hex(std::uint64_t arrangement);
// The largest sample difference over every bus and channel in [start, end);
// 1.0 when the two sets differ in their bus or channel counts.
double output_difference_peak(const BusSignals& a, const BusSignals& b, std::uint64_t start, std::uint64_t end);

// Examples of output parameter changes, at most 4 per kind and one per kind
// and parameter id. Kinds: 0 "unknown", 1 "out_of_range", 2 "bad_offset",
// 3 "writable".
struct OutputParameterExamples {
    std::uint64_t counts[4] = {0, 0, 0, 0};
    std::set<std::pair<int, std::uint32_t>> recorded;
    json::Json items = json::Json::array();
};
void record_output_parameter_example(OutputParameterExamples& examples, int kind, const OutputChange& change,
                                     std::optional<std::string_view> title);


}  // namespace quarnel::suite
