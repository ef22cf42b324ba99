#pragma once
// Everything one call of run_plugin_tests learns, kept for the length of the
// call and shared by reference with the steps of the run.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/compare/compare_input.h"
#include "core/compare/comparison_types.h"
#include "core/protocol/vm_profile.h"
#include "core/run/run_evidence.h"
#include "core/suite_driver/run_conditions.h"
#include "core/run/run_records.h"
#include "core/session/pending_dumps.h"
#include "core/session/runner_ahead.h"
#include "core/session/sandbox.h"
#include "core/store/history_db.h"
#include "core/words/verdict.h"

namespace quarnel::core {

struct BaselineRun {
    std::string document;
    std::string selected_by;  // "named_file", "named", "previous_build", "previous_build_other_conditions", "older"
    std::int64_t plugin_id = 0;
    // The document as the comparison read it, once it has been read.
    std::optional<CompareInput> model;
};

struct ResumeSegment {
    std::uint64_t index = 0;
    std::string label;
    std::string outcome;
    std::uint32_t session = 0;
};

struct ResumableState {
    std::uint64_t total = 0;
    std::set<std::uint64_t> done;
    std::vector<ResumeSegment> segments;
    std::uint32_t repeat_stops = 0;
    std::uint64_t abandoned_from = 0;
    std::uint32_t first_session = 0;
    TestStop stop_records;
    TestJudgement first_stop;
};

// A call of the editor's path that hung: the call as the runner names it
// without the class, how many editors were open, and the test it hung in.
struct EditorHang {
    std::string call;
    std::uint64_t editors = 1;
    std::string test;
};

struct RunState {
    PluginRunOptions options;
    PluginRunReport report;
    std::uint64_t start_tick = 0;
    Counts default_counts;
    std::unique_ptr<Sandbox> sandbox;
    // The dumps of crashed runners still being written while the next
    // sessions run; declared after the sandbox, so that its runners end
    // before the sandbox they run from is released.
    std::unique_ptr<PendingDumps> pending_dumps;
    // The runner started for the next session while the run does other work
    // (the scan, the end of the session before); after the sandbox too.
    RunnerAheadSlot ahead;
    // The pseudo user the scan made, reused by every test session.
    std::optional<protocol::VmRoot> vm;
    bool scan_loaded = false;
    bool scan_stopped_by_plugin = false;
    bool scan_memory_low = false;
    std::string current_load;
    std::string older_load;
    // The same loads, asking the runner to time its bare windows first (for
    // a session whose tests set an editor's opening against them).
    std::string current_load_bare;
    std::string older_load_bare;
    std::vector<SelectedTest> selected;
    TestPlan plan;
    std::vector<std::uint64_t> supervisor_tests;

    std::string compare_code;
    std::string compare_message;
    std::optional<BaselineRun> named_baseline;
    BaselineIdentity baseline_info;
    std::optional<CompareInput> baseline_model;
    std::int64_t baseline_plugin_id = 0;
    // The history the run is to be saved in, as it stood before the run.
    HistoryAtStart history_at_start;
    // Folders the run may make that were not there when it began.
    std::vector<std::string> folders_made;
    std::map<std::string, StoredStateSnapshot> baseline_snapshots;
    std::map<std::string, std::string> baseline_snapshot_errors;

    std::map<std::uint64_t, InputFiles> test_inputs;
    std::map<std::uint64_t, std::vector<std::string>> input_files;

    std::vector<bool> announced;
    std::map<std::uint64_t, ResumableState> resumable_states;
    RunConditions base_conditions;
    // Sequence files of deep.random-calls already written, per test.
    std::map<std::uint64_t, std::set<std::uint64_t>> sequence_files;
    // Per class, the call of the editor's path that hung in this run (the
    // one with the fewest editors open, the first of those).
    std::map<std::string, EditorHang> editor_hangs;
    // Classes whose editor opened and closed in a test that ended with its
    // result: every call of the editor's path returned at least once.
    std::set<std::string> editor_path_returned;
    // Per test, the finding that the plug-in wrote its own bundle while it
    // ran: put on the test once it is judged (a resumable test may go on).
    std::map<std::size_t, std::string> own_bundle_findings;
};

void mark_cancelled(RunState& state);
std::uint64_t run_elapsed_ms(const RunState& state);
std::uint64_t run_limit_ms(const RunState& state);
// Why a test was not run once the run's time limit was spent.
std::string run_time_limit_message(std::uint64_t run_limit_ms);
// The run's own folder; empty before the intake made one.
std::string run_folder_of(const RunState& state);

}  // namespace quarnel::core
