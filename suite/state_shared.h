#pragma once
// Pieces the state, snapshot and compatibility tests share: bringing an
// instance into a known, seeded parameter state, and the JSON forms of a
// save, a load, the component handler's counters and a parameter comparison.
#include <chrono>
#include <cstdint>
#include <vector>

#include "core/json/json.h"
#include "suite/runner_test_helpers.h"
#include "suite/runner_test_report.h"

namespace quarnel::suite {

struct StateCase {
    StateCase() = default;

    std::vector<ParameterInfo> all;
    // Given random values: automatable, writable, not a program change, not skipped.
    std::vector<ParameterInfo> tested;
    // Compared after a load: every writable parameter.
    std::vector<ParameterInfo> stored;
    std::vector<double> values_before_saving;
    std::uint64_t snapped = 0;
    // Parameters left out of both lists because another parameter has the
    // same id: which of them a value sent to that id reaches is the
    // plug-in's choice, not its state's.
    std::uint64_t shared_id = 0;
    json::Json handler_counts;  // null until the preparation got that far
};

// Opens and starts the rig's instance, gives the tested parameters seeded
// random values (passed through their text), renders one block so that the
// processor has seen them and reads the stored parameters back.
bool prepare_state_case(TestContext& context, rig::Rig& rig, std::uint64_t salt, bool include_bypass,
                        StateCase& out);

// What the plug-in held when it was saved. A separate controller shows the
// value the host sent until something tells it otherwise, while its
// processor may hold another (a value it keeps on a grid of its own); told
// its own saved component state, the controller shows what the processor
// held. An instance that is its own controller is not asked: the object
// that processes is the one that answers, and its values before saving are
// what it held.
struct HeldValues {
    bool read_back = false;
    std::int32_t result = 0;  // of IEditController::setComponentState
    // The values a load is compared with: those read back, else the values
    // before saving.
    std::vector<double> values;
    // The values before saving against those read back.
    ParameterComparison changed;
    // Of the parameters that changed, those declared continuous (no steps).
    std::uint64_t continuous_changed = 0;
};
HeldValues read_back_held_values(PluginInstance& instance, const StateCase& state_case, const SavedState& saved);
// {"read_back", "result", the comparison's members, "continuous_total"}.
json::Json held_values_value(const HeldValues& held);

// A second save → load of what a first load gave back: saved from the
// instance that loaded (`saved`, by the caller), loaded into a fresh one and
// compared with the values the first load gave. Values the plug-in keeps as
// its own come back the same; a load that moves them moves them again.
struct SecondTrip {
    bool done = false;
    SavedState saved;
    RestoreResult restored;
    ParameterComparison comparison;
};
void run_second_trip(TestContext& context, TestReport& report, const StateCase& state_case,
                     const std::vector<double>& first_after, bool load_controller_state, SecondTrip& trip);
// {"save", "load", the comparison's members}, or null when it was not made.
json::Json second_trip_value(const SecondTrip& trip);

json::Json saved_state_value(const SavedState& saved);
json::Json restore_result_value(const RestoreResult& result);
json::Json handler_counts_value(const PluginInstance& instance);
void add_comparison(json::Json& object, const ParameterComparison& comparison);
json::Json comparison_value(const ParameterComparison& comparison);

// The largest absolute sample difference of two output sets over the window
// [start, end) of every bus and channel both have; `compared` grows by the
// positions compared. Infinite as soon as either side holds NaN or infinity.
double max_window_difference(const BusSignals& x, const BusSignals& y, std::size_t start, std::size_t end,
                             std::uint64_t& compared);


// test id + "." + class id + "." + suffix.
std::string evidence_file_name(const TestContext& context, std::string_view test_id, std::string_view suffix);
// False without an evidence folder or class id; creates the folder.
bool write_evidence_file(const TestContext& context, std::string_view name, std::string_view bytes);
void delete_evidence_file(const TestContext& context, std::string_view name);
// The whole file when it opens and is not above the limit.
bool read_file_limited(std::string_view path, std::uint64_t limit, std::string& out);

// The sine of the garbage, programs and during-processing tests: 4800
// samples of 1 kHz at -12 dBFS.
Signal short_test_tone();


// The plug-in's text for the value, cut to 128 bytes; empty when the call fails.
std::string parameter_value_text(PluginInstance& instance, std::uint32_t id, double value);


// {"id", "title" cut to 64 bytes, "title_shared"}: how examples name a
// parameter; "title_shared" tells that another of `all` has the same title.
json::Json parameter_identity(const ParameterInfo& parameter, const std::vector<ParameterInfo>& all);


// 48 kHz, 512-sample blocks, 64 parameter slots, real time, 32-bit samples.
RenderSetup standard_render_setup();
// The conditions' skip list names the item (an earlier session ran it).
bool in_skip_list(const TestContext& context, std::uint64_t number);
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start);

// NaN or infinite samples and the largest finite magnitude over the first
// `samples` samples of every output channel.
struct OutputCheck {
    std::uint64_t non_finite = 0;
    double peak = 0.0;
};
OutputCheck check_first_samples(const BusSignals& outputs, std::size_t samples);

}  // namespace quarnel::suite
