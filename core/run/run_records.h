#pragma once
// The records through which the rest of the system meets a run: what
// run_plugin_tests is asked to do, everything the run found, and one progress
// event; with the small operations every step of a run uses on them.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue/catalogue.h"
#include "core/json/object_text.h"
#include "core/catalogue/plugin_kind.h"
#include "core/catalogue/run_plan.h"
#include "core/catalogue/run_settings.h"
#include "core/run_model/run_model.h"
#include "core/scan/scan_report.h"
#include "core/session/observation.h"
#include "core/session/session_types.h"
#include "core/suite_driver/external_tool.h"
#include "core/words/verdict.h"

namespace quarnel::core {

struct RunEvent;

struct PluginRunOptions {
    SelectionOptions selection;
    std::uint64_t seed = 1;
    std::string data_dir;
    std::string runner_path;
    RunnerLimitRequest limits;
    bool dumps = true;
    bool save = true;
    bool compare = true;
    bool pseudo_user = true;
    bool pseudo_user_onedrive = false;
    bool keep_vm = false;
    std::string work_dir;
    bool uncontained = false;
    std::string consent;
    std::string baseline;
    std::string older;
    Thresholds thresholds = default_thresholds();
    Strictness strictness = Strictness::normal;
    Thresholds normal_thresholds = default_thresholds();
    std::vector<std::string> threshold_sources;
    Counts counts;
    std::vector<std::string> count_sources;
    SkipParameters skip_parameters;
    std::string profile_name = "default";
    std::string profile_sha256;
    std::function<void(std::string_view)> on_text;
    std::function<void(const RunEvent&)> on_event;
    const std::atomic<bool>* cancel = nullptr;
    std::string pluginval;
    std::uint64_t pluginval_silence_ms = 120000;
    std::uint64_t pluginval_limit_ms = 1800000;
    // The adapter listing, when the caller started it before the run (the
    // command line does, before its consent); the run starts it otherwise,
    // once its request is found sound.
    std::shared_ptr<platform::GpuListing> gpus;
};

struct EvidenceFile {
    std::string file;  // "evidence/" + name
    std::uint64_t bytes = 0;
    std::string sha256;
};

enum class StopAccess : std::uint32_t { none = 0, read = 1, write = 2, execute = 3 };

// How the session stopped inside one test.
struct TestStop {
    SessionOutcome kind = SessionOutcome::completed;
    std::string code;
    std::string message;
    std::string call;
    std::uint32_t exception_code = 0;
    std::uint64_t exception_address = 0;
    std::string module;
    std::uint32_t access = 0;  // StopAccess; other values are kept as they came
    std::uint64_t access_address = 0;
    std::uint32_t buffer_side = 0;
    std::uint32_t buffer_tag = 0;
    std::int64_t limit = 0;
    std::int64_t observed = 0;
    std::string phase;  // "load", "test" or "unload"
    std::string location;
    std::string dump;
    std::string dump_error;
    // The session's dump ticket while its dump is still being written.
    std::uint64_t dump_ticket = 0;
};

struct TestResult {
    const TestDefinition* definition = nullptr;
    std::string class_id;
    std::string class_name;
    Verdict verdict = Verdict::not_run;
    std::string code;
    std::string message;
    // As the runner's result gave them (with the values read off the wire).
    json::ObjectText measurements{"{}"};
    json::ObjectText timings{"{}"};
    std::vector<EvidenceFile> evidence;
    TestStop stop;
    bool has_stop = false;
    std::uint32_t session = 0;
    std::uint64_t duration_ms = 0;
    std::string checkpoints;
    std::uint32_t limit_ms = 0;
    std::vector<SheetVerdict> sheet_verdicts;
};

struct VmFileEntry {
    std::string path;  // relative to the pseudo user, parts joined with "\"
    bool directory = false;
    bool link = false;
    std::uint64_t bytes = 0;
    std::string sha256;
};

inline constexpr std::size_t kMaxVmEntries = 2000;

struct SheetContribution {
    std::string source;  // a test id, or "scan"
    Verdict verdict = Verdict::not_run;
};

// A per-sheet result of a run: the deciding verdict with every contribution.
struct RunSheetResult : SheetResult {
    std::vector<SheetContribution> from;
    // The crashed contributions by what they were: hangs, and crashes or
    // guards. Not written: the tests' and the scan's own codes tell them.
    std::int64_t hung = 0;
    std::int64_t crashes = 0;
};

struct PluginRunReport {
    PluginScanReport scan;
    SelectionOptions selection;
    std::uint64_t seed = 1;
    std::vector<std::string> errors;
    // The errors are of this PC's folders or disk, not of what was asked.
    bool not_prepared = false;
    bool planned = false;
    std::vector<TestResult> tests;
    std::vector<RunSheetResult> sheet_results;
    std::vector<SessionResult> sessions;
    std::vector<std::vector<std::uint64_t>> session_tests;
    Observation observation;
    std::vector<VmFileEntry> vm_files;
    std::uint64_t vm_dropped = 0;
    bool vm_listed = false;
    bool vm_kept = false;
    Thresholds thresholds = default_thresholds();
    Strictness strictness = Strictness::normal;
    Thresholds normal_thresholds = default_thresholds();
    std::vector<std::string> threshold_sources;
    std::vector<PluginKindDecision> kinds;
    std::string started_at;
    std::uint64_t duration_ms = 0;
    std::string run_json_path;
    // Why "run.json" could not be written; the command line reports it.
    std::string run_json_error;
    std::string run_id;
    bool saved = false;
    std::string save_error;
    bool compare = true;
    std::string baseline;
    std::string comparison;
    std::string timing_comparison;
    std::string comparison_text;
    std::string older;
    std::optional<StaticInspection> older_inspection;
    std::optional<bool> recorded;
    std::string baseline_run;
    std::vector<std::string> session_plugins;
    std::vector<std::string> snapshot_problems;
    std::vector<std::string> snapshot_recorded;
    Counts counts;
    std::string profile_name = "default";
    std::string profile_sha256;
    std::string profile_values;
    std::uint64_t compare_ms = 0;
    std::uint64_t finish_ms = 0;
    std::uint64_t save_ms = 0;
    bool stopped = false;
    // What became of a verified copy (of the build or of the earlier build)
    // that a session was to load or had stopped on: the tests it left are
    // not run, and the run ends as the tool's failure.
    std::string copy_problem;
    std::vector<ExternalToolRun> external_tools;
    // The run's result record and its written text, once the run has ended
    // (empty for a run refused before it began).
    std::shared_ptr<const run_model::Document> document;
    std::string document_text;
};

enum class RunEventType : std::int32_t {
    stage_started = 0,
    stage_finished = 1,
    plan_ready = 2,
    runner_started = 3,
    runner_finished = 4,
    test_started = 5,
    test_finished = 6,
    watch = 7,
};

enum class RunStage : std::int32_t { check = 0, scan = 1, plan = 2, run = 3, judge = 4, save = 5 };

std::string_view run_stage_word(RunStage stage);

// Every pointer is valid only during the callback.
struct RunEvent {
    RunEventType type = RunEventType::stage_started;
    RunStage stage = RunStage::check;
    std::uint64_t test = 0;
    std::uint32_t session = 0;
    const std::vector<std::uint64_t>* batch = nullptr;
    const RunEstimate* estimate = nullptr;
    const SessionWatch* watch = nullptr;
    const PluginRunReport* report = nullptr;
};

void emit_run_event(const PluginRunOptions& options, const PluginRunReport& report, RunEventType type,
                    RunStage stage, std::uint64_t test = 0, std::uint32_t session = 0,
                    const std::vector<std::uint64_t>* batch = nullptr, const RunEstimate* estimate = nullptr,
                    const SessionWatch* watch = nullptr);
bool is_cancelled(const PluginRunOptions& options);
void mark_not_run(TestResult& test, std::string_view code, std::string_view message);
void add_sheet_contribution(std::vector<RunSheetResult>& results, std::string_view sheet_id, std::string_view source,
                            Verdict verdict, std::string_view code, std::string_view message,
                            const std::vector<SheetSource>& references);
// The silence limit of pluginval, never above 120000 ms.
std::uint64_t effective_pluginval_silence_ms(const PluginRunOptions& options);
// True when a test that records the class's state (state.snapshot) passed
// for `class_id` in this run: only then do its snapshots stand for the class.
bool state_snapshot_passed(const PluginRunReport& report, std::string_view class_id);

}  // namespace quarnel::core
