#pragma once
// The fixed list of every test the system knows, compiled in: no file,
// profile or option changes it. Everything that lists, plans, runs, judges or
// reports tests reads it; the runner keeps its own table under the same ids.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue/run_settings.h"
#include "core/words/sheet_source.h"

namespace quarnel::core {

enum class TestScope : std::int32_t { module = 0, audio_class = 1 };

enum class TestGroup : std::int32_t {
    load = 0,
    safety = 1,
    correctness = 2,
    state = 3,
    parameters = 4,
    performance = 5,
    editor = 6,
    system = 7,
    comparison = 8,
    pluginval_reference = 9,
    external_tool = 10,
};

// What the class or the run must offer before a test can run (bit set).
using TestNeeds = std::uint32_t;
inline constexpr TestNeeds needs_sidechain = 0x1;
inline constexpr TestNeeds needs_bypass_parameter = 0x2;
inline constexpr TestNeeds needs_stereo = 0x4;
inline constexpr TestNeeds needs_audio_input = 0x8;
inline constexpr TestNeeds needs_previous_record = 0x10;
inline constexpr TestNeeds needs_older_file = 0x20;
inline constexpr TestNeeds needs_editor = 0x40;
inline constexpr TestNeeds needs_desktop = 0x80;
inline constexpr TestNeeds needs_external_tool = 0x100;

// What a test needs from the run beyond a session that runs it (bit set).
// The run reads these and names no test.
using RunNeeds = std::uint32_t;
// The previous build's state records of the class are opened before the tests.
inline constexpr RunNeeds run_opens_previous_snapshots = 0x1;
// Fed the previous build's state records (written to its inputs as "old").
inline constexpr RunNeeds run_feeds_previous_state = 0x2;
// Runs in a session of the --older build, fed this run's state records ("new").
inline constexpr RunNeeds run_in_older_build = 0x4;
// A stop while it runs keeps the state records it was fed as evidence.
inline constexpr RunNeeds run_keeps_fed_state = 0x8;
// Runs the random-call plan; its stops are judged as stops of that plan.
inline constexpr RunNeeds run_random_calls = 0x20;
// Its pass means this run's state records of the class can be fed on.
inline constexpr RunNeeds run_records_state = 0x40;

using TestSource = SheetSource;

// The planned time a runner test takes beyond the base of every test, from
// the counts it runs with: added to the low and the high estimate (ms).
using PlannedTimeExtra = void (*)(const Counts& counts, std::uint64_t& low_ms, std::uint64_t& high_ms);

// What a declared plug-in kind changes in the judging of a test.
enum class KindAdjust : std::int32_t {
    none = 0,
    distortion_warns = 1,   // Distortion: above the fail line it only warns
    longer_tail_wait = 2,   // Reverb, Delay: waits for silence with the tail doubled
    spatial_swap_only = 3,  // Spatial, Surround: sees only a swap of the sides
    pitch_warns = 4,        // Pitch Shift: a difference where nothing moved only warns
};

// At how many sample rates a test plays its work: its work, and so its time
// limit, grows with the rates it plays.
enum class RatePlay : std::int32_t {
    one_rate = 0,
    deep_rates = 1,  // at 48 kHz, or once per rate of the deep preset
    every_rate = 2,  // at every rate of the deep preset, in every preset
};

// Whether a test says how far it got while it works: it sends each step it
// reaches, so that a test its limit cuts, or a stop, says where it was.
// Every test the runner runs declares it.
enum class StepReport : std::int32_t {
    undeclared = 0,
    none = 1,           // done within seconds whatever the plug-in
    every_preset = 2,   // can run long on a heavy or large plug-in: reports its steps
    at_deep_rates = 3,  // long only at every rate of the deep preset, and reports its steps there
    per_program = 4,    // long only for a plug-in of many programs: reports a step per program
};

// Where a figure compared with the earlier build is read from a stored row.
enum class ComparedFrom : std::int32_t {
    timings = 0,       // `section`.`keys[0]` of the row's timings ("" section: the top)
    class_timings = 1,  // `keys[0]` of each object of the timings' `section` list, by its "cid"
    measurements = 2,   // the sum of `keys` of the row's measurements' `section`
};

// A figure of a test's stored row that the comparison with an earlier build
// sets side by side. A timing is judged by the comparison's time rules and
// listed among the timing changes; a measurement (read from the class's row)
// by its size rules, among the measurement changes of the class.
struct ComparedFigure {
    ComparedFrom from = ComparedFrom::timings;
    std::string_view section;
    std::vector<std::string_view> keys;
    std::string_view name;   // the change's name in the comparison
    std::string_view label;  // the text line's words for it
    std::string_view unit;   // "ms", "us" or "bytes"
    std::uint64_t floor = 0;  // a timing's smallest change that counts; 0: the comparison's own
};

struct TestDefinition {
    std::string id;
    std::string title;
    std::vector<std::string> sheet_ids;
    TestGroup group = TestGroup::load;
    TestScope scope = TestScope::module;
    bool quick = false;
    bool deep_only = false;
    bool isolated = false;
    bool resumable = false;
    TestNeeds needs = 0;
    std::uint32_t limit_ms = 60000;
    bool reference = false;
    bool out_of_spec = false;
    bool developer = false;
    bool supervisor = false;
    bool record = false;
    RunNeeds run_needs = 0;
    std::vector<TestSource> sources;
    // The profile's count keys that belong to it (its repetitions and budgets).
    std::vector<std::string_view> counts;
    PlannedTimeExtra planned_time = nullptr;
    KindAdjust kind_adjust = KindAdjust::none;
    // An instrument's output is not processed input: the test does not apply.
    bool not_for_instruments = false;
    // The test feeds NaN or infinity on purpose (as input samples or as
    // parameter values): a non-finite output there answers what it fed.
    bool feeds_non_finite = false;
    std::vector<ComparedFigure> compared;
    // How many times the test's work goes through every parameter of each
    // class it plays (once per instance it sets, saves and restores); null
    // when its work does not grow with the parameters.
    std::uint64_t (*parameter_passes)(const Counts& counts) = nullptr;
    RatePlay rates = RatePlay::one_rate;
    StepReport steps = StepReport::undeclared;
};

// Built once on the first call (from any thread) and never changed; callers
// may keep references into it for the life of the program.
const std::vector<TestDefinition>& test_catalogue();
std::vector<TestDefinition> build_test_catalogue();
const TestDefinition* find_test_definition(std::string_view id);
// The test whose row lists the count key; empty when none does.
std::string_view count_key_test(std::string_view key);
// Whether the test's row lists the count key.
bool test_has_count(std::string_view test_id, std::string_view key);

// Whether a preset includes the test: developer wins over deep_only, deep_only
// over quick.
bool preset_includes(const TestDefinition& test, Preset preset);

std::string_view group_name(TestGroup group);
std::string_view group_code(TestGroup group);
std::string_view preset_name(Preset preset);
bool parse_preset(std::string_view word, Preset& preset);
std::string join_strings(const std::vector<std::string>& items, std::string_view separator);

}  // namespace quarnel::core
