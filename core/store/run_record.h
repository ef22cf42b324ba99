#pragma once
// The typed copy of one run's result document ("quarnel.run/1"), its import
// from the document text, the evidence kinds, the lenient readers every reader
// of the run document shares, and the rule that ties a new build to a stored
// plug-in.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"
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

struct RecordedTest {
    std::string test;
    std::string class_id;  // "class" of the document
    std::string class_name;
    std::string group;
    std::string sheet_ids = "[]";
    std::string verdict;
    std::string code;
    std::string message;
    bool reference = false;
    std::int64_t session = 0;
    std::string measurements = "{}";
    std::string timings = "{}";
    std::string stop;  // compact JSON of "stop", empty when absent
};

struct RecordedSheetResult {
    std::string sheet_id;
    std::string verdict;
    std::string code;
    std::string message;
    std::string origin = "[]";
};

struct RecordedSession {
    std::int64_t number = 0;
    std::string tests = "[]";
    std::string outcome;
    std::string outcome_code;
    std::int64_t processes_created = 0;
    std::int64_t processes_left = 0;
    bool all_exited = false;
    std::int64_t duration_ms = 0;
};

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
    std::vector<RecordedTest> tests;
    std::vector<RecordedSheetResult> sheet_results;
    std::vector<RecordedSession> sessions;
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

// Deepest nesting accepted in a stored or given run document: far above what
// the writer produces, far below what would strain a recursive reader.
inline constexpr int kRunDocumentMaxDepth = 256;

// Parses a run document with that nesting limit; on failure `error` holds the
// parser's message.
std::optional<json::Json> parse_run_document(std::string_view text, std::string& error);

// True when the record may be stored; the record is reset first.
bool import_run_result(std::string_view document, RunRecord& record, std::string& error);
// The same on a document already parsed with `parse_run_document`, for readers
// that need the tree themselves and parse only once.
// What is read into the record: all of it, or the run-level facts alone (the
// lists of tests, sheet verdicts, sessions, evidence and tools stay empty) for
// readers that walk those parts of the document themselves.
enum class RecordScope { whole, run_facts };
bool import_parsed_run_result(const json::Json& top, RunRecord& record, std::string& error,
                              RecordScope scope = RecordScope::whole);
void read_run_record(const json::Json& top, RunRecord& record, RecordScope scope = RecordScope::whole);
void add_dump_artifact(RunRecord& record, const json::Json* crash, std::string_view test, std::string_view class_id);
std::string relative_to_folder(std::string_view path, std::string_view folder);
std::string artifact_kind(std::string_view file_name);
bool is_hazardous_artifact(std::string_view file_name);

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
