#pragma once
// Small operations on parameters, state and numbers that the runner's tests
// share: which parameters a test may move, random values and their text round
// trip, comparisons, whole-state save and restore, and the integer forms in
// which the supervisor receives values and levels.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/vst3/instance.h"
#include "core/json/json.h"
#include "core/platform/system_info.h"
#include "suite/renderer.h"
#include "suite/runner_test_context.h"

namespace quarnel::suite {

using adapters::vst3::ParameterInfo;
using adapters::vst3::PluginInstance;

// --- numbers and lists
std::string utf8_prefix(std::string_view text, std::size_t n);
// llrint(clamp(x, 0, 1) * 1e9); -1 for NaN or infinity.
std::int64_t to_n9(double x);
// Hundredths of a decibel: 100000 for an infinite level, else clamped to
// -200..1000 dB, times 100, rounded half to even.
std::int64_t to_cdb(double level);
std::vector<std::int32_t> block_list(std::uint64_t total, std::int32_t block);

// --- parameters
double snap_to_steps(const ParameterInfo& parameter, double x);
std::vector<ParameterInfo> writable_parameters(const std::vector<ParameterInfo>& parameters);
std::vector<ParameterInfo> testable_parameters(const TestContext& context, const std::vector<ParameterInfo>& parameters,
                                               bool include_bypass);
std::vector<double> read_parameter_values(PluginInstance& instance, const std::vector<ParameterInfo>& parameters);
std::vector<double> random_parameter_values(const std::vector<ParameterInfo>& parameters, std::uint64_t a,
                                            std::uint64_t b);
std::vector<RenderEvent> apply_parameter_values(PluginInstance& instance, const std::vector<ParameterInfo>& parameters,
                                                const std::vector<double>& values, std::uint64_t position);
std::uint64_t round_values_through_text(PluginInstance& instance, const std::vector<ParameterInfo>& parameters,
                                        std::vector<double>& values);

struct ParameterChange {
    std::uint32_t id = 0;
    std::string title;
    std::int64_t first_n9 = 0;
    std::int64_t second_n9 = 0;
    std::int64_t default_n9 = -1;
    std::int64_t difference_n9 = 0;
};

struct ParameterComparison {
    std::uint64_t compared = 0;
    std::uint64_t changed = 0;
    std::int64_t largest_difference_n9 = 0;
    std::uint64_t changed_to_default = 0;
    std::vector<ParameterChange> examples;
};

ParameterComparison compare_parameter_values(const std::vector<ParameterInfo>& parameters,
                                             const std::vector<double>& first, const std::vector<double>& second);

// The first automatable, writable parameter that is not the bypass and not
// skipped.
struct FlushParameter {
    bool found = false;
    ParameterInfo parameter;
};
FlushParameter find_flush_parameter(PluginInstance& instance, const core::SkipParameters& skip);

// --- state
struct SavedState {
    std::int32_t component_result = 0;
    std::string component_state;
    bool component_overflowed = false;
    bool has_controller_state = false;
    std::int32_t controller_result = 0;
    std::string controller_state;
    bool controller_overflowed = false;
};

struct RestoreResult {
    std::int32_t component_result = 0;
    bool controller_synced = false;
    std::int32_t sync_result = 0;
    bool controller_restored = false;
    std::int32_t controller_result = 0;
};

SavedState save_state(PluginInstance& instance);
RestoreResult restore_state(PluginInstance& instance, const SavedState& saved, bool restore_controller,
                            std::string_view detail = {});

// --- buses
std::vector<std::uint64_t> current_arrangements(const std::vector<adapters::vst3::BusInfo>& buses);
std::string arrangement_name(std::uint64_t arrangement);

// Writes the render statistics keys of one renderer.
void add_render_stats(json::Json& measurements, const Renderer& renderer);

// The machine's load between two readings, as the system counts it for the
// processors the runner may use: {"processors", "busy_tenths"} and, where
// the runner could read its own process's CPU time with them,
// "runner_tenths", the share the runner itself (the plug-in's threads among
// them) kept busy; what the PC did outside the plug-in is the busy share
// less that, unless "plugin_processes" says how many processes the plug-in
// had started beside the runner (their share is not read with it). Null
// where the system gives no busy share.
json::Json system_load_between(const std::optional<platform::SystemCpuTimes>& start,
                               const std::optional<platform::SystemCpuTimes>& end);

// --- helpers of single tests of other groups
std::uint64_t scaled_budget(std::uint64_t base, std::uint64_t per_unit, std::uint64_t extra, std::uint32_t factor,
                            std::uint64_t cap);

struct FlagExample {
    std::int32_t id = 0;
    std::string title;
    std::int64_t step_count = 0;
    std::int64_t unit_id = 0;
};
struct FlagCounts {
    std::uint64_t bypass_not_toggle = 0;
    std::uint64_t list_without_steps = 0;
    std::uint64_t hidden_automatable = 0;
    std::uint64_t read_only_automatable = 0;
    std::uint64_t unknown_unit = 0;
    // Ids that more than one parameter uses, and the parameters that use them.
    std::uint64_t shared_ids = 0;
    std::uint64_t shared_id_parameters = 0;
};
// One id of several parameters: their titles in list order (the first 4).
struct SharedIdExample {
    std::uint32_t id = 0;
    std::uint64_t parameters = 0;
    std::vector<std::string> titles;
};
struct ParameterFlagCensus {
    std::uint64_t parameters = 0;
    std::uint64_t bypass_parameters = 0;
    std::vector<FlagExample> bypass_not_toggle;
    std::vector<FlagExample> list_without_steps;
    std::vector<FlagExample> hidden_automatable;
    std::vector<FlagExample> read_only_automatable;
    std::vector<FlagExample> unknown_unit;
    // The first 8 shared ids, in the order their first parameter is listed.
    std::vector<SharedIdExample> shared_id;
};
struct UnitList {
    bool read = false;
    std::vector<std::int32_t> ids;
};
ParameterFlagCensus check_parameter_flags(const std::vector<ParameterInfo>& parameters, const UnitList& units,
                                          FlagCounts& counts);

struct CandidateSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
};
std::vector<CandidateSize> resize_candidates(CandidateSize current);

// How far a loop over n items (parameters, groups) got: item k (from 0)
// starts a step every n / 100 items, so that a long loop reports at most a
// hundred steps, each labelled `what` and the item's number from 1.
inline constexpr std::uint64_t kMostItemSteps = 100;
void report_item(const TestContext& context, std::uint64_t k, std::uint64_t n, std::string_view what);

}  // namespace quarnel::suite
