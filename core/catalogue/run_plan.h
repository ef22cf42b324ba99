#pragma once
// The plan of one run of one plug-in: which catalogue tests run for which
// audio classes and why a selected test cannot run, the batches handed out
// one runner session at a time, the stop series that gives up on a group
// whose runner keeps stopping, and the estimate of the run's test time.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue/catalogue.h"
#include "core/catalogue/run_settings.h"

namespace quarnel::core {

// What the selection reads of the run options; run orchestration fills it
// from its own options record.
struct SelectionOptions {
    Preset preset = Preset::standard;
    std::vector<std::string> only;  // test ids and sheet ids
    std::string class_id;
    bool older_given = false;
    bool no_editor = false;
    bool desktop_available = true;
    std::string desktop_reason;  // why no desktop is present
    bool pluginval_given = false;
    PluginKindOption plugin_kind;
};

// What the selection reads of the scan facts.
struct PlanBus {
    std::string media;      // "audio" or "event"
    std::string direction;  // "input" or "output"
    std::int64_t channels = 0;
};

struct PlanParameter {
    std::uint32_t flags = 0;  // VST 3 parameter flags
};

struct PlanScanClass {
    std::int64_t index = 0;
    std::string cid;
    std::string name;
    std::string category;
    std::string sub_categories;
};

struct PlanClassDetail {
    std::int64_t index = 0;
    bool ok = false;
    bool has_editor = false;
    std::vector<PlanBus> buses;
    std::vector<PlanParameter> parameters;
};

struct PlanScanFacts {
    std::vector<PlanScanClass> classes;  // factory order
    std::vector<PlanClassDetail> details;
};

struct SelectedTest {
    const TestDefinition* definition = nullptr;
    std::string class_id;
    std::string class_name;
    bool applicable = true;
    std::string code;
    std::string message;
};

struct TestSelection {
    std::vector<SelectedTest> tests;
    std::vector<std::string> errors;  // when not empty, tests is empty
    // Entries of the only list that name tests the preset leaves out: they
    // select nothing, and the user is told so rather than left to guess.
    std::vector<std::string> notes;
};

enum class PlanStatus : std::int32_t { pending = 0, done = 1, stopped = 2, not_run = 3, supervisor = 4 };

struct PlanTestInfo {
    TestGroup group = TestGroup::load;
    bool isolated = false;
};

struct PlanEntry {
    PlanStatus status = PlanStatus::pending;
    std::string code;
    std::string message;
};

struct TestPlan {
    std::vector<PlanTestInfo> tests;
    std::vector<PlanEntry> entries;
    std::vector<std::size_t> batch;
    std::array<std::uint32_t, 11> stops_in_a_row{};
    bool scan_stopped = false;

    std::vector<std::size_t> next_session_batch();
    void mark_group_not_run(TestGroup group, std::string_view code, std::string_view message);
    void mark_not_run(std::size_t position, std::string_view code, std::string_view message);
    void mark_rest_not_run(std::string_view code, std::string_view message);
};

struct RunEstimate {
    std::uint64_t tests = 0;
    std::uint64_t runnable = 0;
    std::uint64_t supervisor = 0;
    std::uint64_t not_run = 0;
    std::uint64_t editor = 0;
    std::uint64_t runners = 0;
    std::uint64_t low_ms = 0;
    std::uint64_t high_ms = 0;
    std::uint64_t editor_low_ms = 0;
    std::uint64_t editor_high_ms = 0;
};

TestSelection select_tests(const SelectionOptions& options, const PlanScanFacts& scan, bool scan_complete);
bool class_meets_needs(const TestDefinition& definition, const PlanClassDetail& detail, std::string& code,
                       std::string& message);
bool matches_only(const TestDefinition& definition, const std::vector<std::string>& only);
bool is_audio_module_class(std::string_view category);
TestPlan build_run_plan(const std::vector<SelectedTest>& tests, bool scan_stopped);
void abandon_stopped_groups(TestPlan& plan, std::size_t finished, bool stopped, bool counts_as_stop);
RunEstimate estimate_run_time(const std::vector<SelectedTest>& tests, const Counts& counts,
                              std::uint32_t test_limit_ms, Preset preset);

}  // namespace quarnel::core
