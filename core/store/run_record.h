#pragma once
// The typed copy of one run's result document ("quarnel.run/1"), its import
// from the document text, the evidence kinds, the lenient readers every reader
// of the run document shares, and the rule that ties a new build to a stored
// plug-in.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"
#include "core/run_model/run_reader.h"
#include "core/words/snapshot_values.h"

namespace quarnel::core {

// One audio class's saved plug-in states, as the history stores them per build.
using StateSnapshotSet = StateSnapshot;

struct RecordedClass {
    std::string cid;
    std::string name;
    std::string vendor;
    std::string category;
};

// The rows the history keeps of a run's tests, sheet results and sessions:
// views of the run's record with its lists and stops as compact text.
struct RecordedTest {
    std::string sheet_ids = "[]";
    std::string measurements = "{}";
    std::string timings = "{}";
    std::string stop;  // compact JSON of "stop", empty when absent
};
RecordedTest recorded_test(const run_model::Test& test);

struct RecordedSheetResult {
    std::string origin = "[]";
};
RecordedSheetResult recorded_sheet_result(const run_model::SheetResult& result);

struct RecordedSession {
    std::string tests = "[]";
};
RecordedSession recorded_session(const run_model::Session& session);

struct RecordedEvidence {
    std::string test;
    std::string class_id;
    std::string kind;
    std::string file;
    std::optional<std::int64_t> bytes;
    std::string sha256;
    bool hazardous = false;
};

struct RecordedToolRun {
    std::string test;
    std::string tool;
    std::string version;
    std::string file_name;
    std::int64_t bytes = 0;
    std::string sha256;
    std::string arguments = "[]";
    bool launched = false;
    std::optional<std::int64_t> exit_code;
    std::string stop;
    std::string log_file;
    std::string log_sha256;
    bool app_container = false;
};

struct RunRecord {
    std::string run_id;
    std::string hash;
    std::string version;
    std::string format = "vst3";
    std::string shape;
    std::string architecture;
    std::string signature;
    std::string file_name;
    std::string file_key;
    std::string name;
    std::string vendor;
    std::vector<RecordedClass> classes;
    std::string environment_document;
    std::string os_name;
    std::string os_version;
    std::string cpu;
    std::int64_t total_memory_bytes = 0;
    bool is_admin = false;
    std::string started_at;
    std::int64_t duration_ms = 0;
    std::string preset;
    std::string strictness = "normal";
    std::string plugin_kind = "auto";
    std::string kinds;
    bool filtered = false;
    std::int64_t seed = 0;
    std::string quarnel_version;
    std::string result_schema;
    std::int64_t exit_code = 0;
    std::string containment = "limits_only";
    std::string observation = "none";
    std::string conditions;
    std::int64_t count_pass = 0;
    std::int64_t count_fail = 0;
    std::int64_t count_crashed = 0;
    std::int64_t count_warn = 0;
    std::int64_t count_not_run = 0;
    std::string work_folder;
    // The run's typed record: its tests, sheet results and sessions are
    // stored from it.
    std::shared_ptr<const run_model::Document> document;
    std::vector<RecordedEvidence> evidence;
    std::vector<RecordedToolRun> external_tools;
    // Never read from the document: the run's saver hands in what it read
    // back from the run's snapshot folder.
    std::vector<StateSnapshotSet> state_snapshots;
};

struct PluginCandidate {
    std::int64_t plugin_id = 0;
    std::string latest_run;
};

struct PluginCandidates {
    std::int64_t build_plugin_id = 0;
    std::vector<PluginCandidate> by_class_id;
    std::vector<PluginCandidate> by_name;
    std::vector<PluginCandidate> by_file_key;
    bool has_classes = false;
};

struct PluginMatch {
    std::int64_t plugin_id = 0;
    std::string linked_by;
    std::int64_t link_matches = 0;
};

// What of a run the record takes: everything, or only the run-level facts
// and counts (no evidence, no outside tools) for readers that show no more.
enum class RecordScope { whole, run_facts };

// The record of a run's typed document; false, with the history's refusal,
// when the history cannot hold the run. The record shares the document.
bool record_of_run(std::shared_ptr<const run_model::Document> document, RunRecord& record, std::string& error);
// The same for a document already checked with a reading that refuses at
// least what the history's refuses.
void record_of_checked_run(std::shared_ptr<const run_model::Document> document, RunRecord& record,
                           RecordScope scope = RecordScope::whole);
// A document's text read back with the history's own reading, then the same.
bool import_run_result(std::string_view text, RunRecord& record, std::string& error);
std::string relative_to_folder(std::string_view path, std::string_view folder);
using run_model::artifact_kind;
using run_model::is_hazardous_artifact;

PluginMatch choose_plugin_match(PluginCandidates candidates);
bool pick_plugin_candidate(std::vector<PluginCandidate> candidates, PluginMatch& match);

// Lenient readers: absent, null or another type reads as empty, 0 or false.
const json::Json* member_view(const json::Json* value, std::string_view name);
std::string string_member(const json::Json* value, std::string_view name);
std::int64_t int_member(const json::Json* value, std::string_view name);
bool bool_member(const json::Json* value, std::string_view name);
std::string json_text_or(const json::Json* value, std::string_view default_text);
std::size_t array_size(const json::Json* value);
std::string file_stem(std::string_view name);

}  // namespace quarnel::core
