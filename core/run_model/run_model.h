#pragma once
// One run's result document "quarnel.run/1" as a typed record. The run fills
// it once from its report; the history, the comparison, the exports, the
// test sheets and the GUI take it from there, and a stored document is read
// back into it by one reader. Text members that stand for JSON null are held
// as the empty text: the writer writes them as null, the reader reads a null
// (or a missing member) as empty.
//
// A few members are also held as the compact text the document held them
// in ("..._written"): the history keeps them as written, and a document
// written by hand or by an earlier version need not have every member the
// typed form would write. The reader fills them; a record the run filled
// leaves them empty, and its written form is then the writer's.
//
// What the run does not itself define is carried as its owner wrote it: the
// scan document's members (the scan writes them, also alone as scan.json),
// the thresholds (the profile's key table), the comparisons, the profile's
// values, the outside tools' evidence, the pluginval estimate, the
// observation and the pseudo user's files are trees; every test's
// measurements, timings and checkpoints are compact JSON text, as the runner
// sent them and as thousands of them are cheapest to carry (a run being
// written keeps beside them the values the supervisor read them into).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json/json.h"
#include "core/json/object_text.h"
#include "core/words/sheet_source.h"

namespace quarnel::core::run_model {

inline constexpr std::string_view kSchema = "quarnel.run/1";

// An optional value held apart from its owner: a test's stop is rare and
// large, and thousands of tests are cheaper to hold without its room.
template <class T>
class Rare {
public:
    Rare() = default;
    Rare(T value) : value_(std::make_unique<T>(std::move(value))) {}
    Rare(const Rare& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    Rare(Rare&&) noexcept = default;
    Rare& operator=(const Rare& other) {
        if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
        return *this;
    }
    Rare& operator=(Rare&&) noexcept = default;
    Rare& operator=(T value) {
        value_ = std::make_unique<T>(std::move(value));
        return *this;
    }

    bool has_value() const { return value_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return value_.get(); }
    const T* operator->() const { return value_.get(); }
    T& emplace() {
        value_ = std::make_unique<T>();
        return *value_;
    }
    void reset() { value_.reset(); }

private:
    std::unique_ptr<T> value_;
};

// What a test's measurements told of one of its screenshots (an image
// record naming the file): the picture itself cannot say whether the editor
// drew nothing or the way it was taken could not see the drawing. Read from
// the measurements, never written into the evidence list.
struct Picture {
    bool blank = false;           // the whole picture is one colour
    bool unseen = false;          // the way it was taken cannot show what the editor drew
    std::string unseen_reason;    // why, when the runner could tell
    std::string method;           // "graphics_capture_supervisor" or "print_window"
    std::string fallback_reason;  // why the supervisor's Windows.Graphics.Capture was not used
};

struct Evidence {
    std::string file;  // "evidence/" + name
    std::optional<std::int64_t> bytes;
    std::string sha256;
    std::string kind;
    bool hazardous = false;
    Rare<Picture> picture;  // for an image its test's measurements describe
};

// What the crash record told of a crashed runner.
struct Crash {
    std::string exception;          // "exception_code": "0x" and 8 hex digits; empty for null
    std::string exception_address;  // "0x" and 16 hex digits; empty for null
    std::string location;
    std::string module;
    std::string access;  // "read", "write", "execute"; empty for null
    std::string access_address;
    std::string buffer;
    std::string dump;
    std::string dump_error;
};

// How a runner session stopped inside a test (or, in the scan's facts, how
// the scan's session ended).
struct Stop {
    std::string kind;  // the session outcome's name
    std::string code;
    std::string message;
    std::string phase;  // "load", "test" or "unload"
    std::string call;
    std::int64_t limit = 0;
    std::int64_t observed = 0;
    std::optional<Crash> crash;  // null unless the session crashed
};


struct SheetVerdict {
    std::string sheet_id;
    std::string verdict;
    std::string code;
    std::string message;
};

// One judged test, with its entry of "run"."tests" (same index).
struct Test {
    std::string test;
    std::string title;
    std::string group;
    std::vector<std::string> sheet_ids;
    std::string class_id;  // "class"
    std::string class_name;
    std::string verdict;
    std::string code;
    std::string message;
    bool reference = false;
    std::int64_t limit_ms = 0;
    std::int64_t session = 0;  // null when 0
    // Compact JSON; empty when the member is missing. A run being written
    // keeps the value the supervisor read, which the writer puts in place.
    json::ObjectText measurements;
    std::vector<Evidence> evidence;
    Rare<Stop> stop;
    std::vector<SheetSource> sources;
    std::vector<SheetVerdict> sheet_verdicts;  // the member only when there are some
    std::string sheet_ids_written;  // "sheet_ids" as read (empty when missing or null)
    std::string stop_written;       // "stop" as read, when it is an object

    // "run"."tests"[i]
    std::uint64_t duration_ms = 0;  // 0 unless a positive integer
    json::ObjectText timings;       // as "measurements"
    std::string checkpoints;        // compact JSON; the member only when not empty
};

struct Contribution {
    std::string source;  // a test id, or "scan"
    std::string verdict;
};

// The run's verdict of one test-sheet id.
struct SheetResult {
    std::string sheet_id;
    std::string verdict;
    std::string code;
    std::string message;
    std::vector<SheetSource> sources;
    std::vector<Contribution> from;
    std::string from_written;  // "from" as read (empty when missing or null)
};

struct Session {
    std::int64_t number = 0;
    std::vector<std::string> tests;
    std::string plugin;  // "current", or "older" for the earlier build's session
    std::string outcome;
    std::string outcome_code;
    std::int64_t processes_created = 0;
    std::int64_t processes_left = 0;
    bool all_exited = false;
    std::int64_t duration_ms = 0;  // "run"."session_duration_ms"[i]
    std::string tests_written;     // "tests" as read (empty when missing or null)
};

struct KindAdjustment {
    std::string kind;
    std::string test;
    std::string sheet_id;
    std::string change;
};

struct KindDecision {
    std::string class_id;  // "class"
    std::string class_name;
    std::string sub_categories;
    std::string source;
    std::vector<std::string> kinds;
    std::vector<KindAdjustment> adjustments;
    std::string written;  // the entry as read
};

struct Plan {
    std::string preset;
    std::string strictness;
    std::vector<std::string> only;
    std::string class_id;  // "class"
    std::int64_t seed = 0;
    std::vector<std::string> errors;
    bool planned = false;
    bool compare = false;
    std::string baseline;
    std::string plugin_kind;
    std::vector<KindDecision> kinds;
    std::string written;  // "plan" as read (empty when missing or null)
};

// The earlier build given with the run.
struct Older {
    std::string input;
    bool accepted = false;
    std::string hash;
    std::optional<bool> recorded;
    std::string baseline_run;
};

struct Profile {
    std::string name;
    std::string file_sha256;
    json::Json values;  // the profile document, or null
    std::string written;  // "profile" as read
};

struct Snapshot {
    std::vector<std::string> recorded;
    std::vector<std::string> problems;
};

struct RunSection {
    std::string started_at;
    std::int64_t duration_ms = 0;
    json::Json comparison;  // the timing comparison, or null
    std::string id;
    bool saved = false;
    std::string save_error;
    json::Json observation;
    json::Json vm;  // the pseudo user's files, or null
};

// One class of the scan, as the scan's facts read it: its buses and its
// parameters with their flags as the stored document names them.
struct Bus {
    std::string media;
    std::string direction;
    std::string type;
    std::uint32_t channels = 0;
};

struct Parameter {
    std::uint32_t id = 0;
    std::string title;
    std::string short_title;
    std::string units;
    std::int64_t step_count = 0;
    std::optional<double> default_normalized;
    bool can_automate = false;
    bool read_only = false;
    bool is_hidden = false;
    bool is_program_change = false;
    bool is_bypass = false;
};

struct ScanClass {
    std::string cid;
    std::string name;
    std::string category;
    std::string vendor;
    std::string sub_categories;
    std::string version;
    bool is_audio = false;  // category "Audio Module Class"
    bool detail_ok = false;
    std::optional<std::int64_t> latency_samples;
    std::optional<std::int64_t> tail_samples;
    std::int64_t parameter_count = 0;
    bool parameters_truncated = false;
    std::vector<Bus> buses;
    std::vector<Parameter> parameters;
};

// The typed view of the scan's members that the run's readers take.
struct ScanFacts {
    std::string work_folder;  // "work_folder"."path", as written
    std::string plugin_hash;  // "hashes"."plugin"
    std::string input_path;
    std::string input_name;
    std::string input_shape;
    std::string quarnel_version;
    std::string architecture;      // "static"."module"."pe"."architecture"
    std::string signature_status;  // "static"."signature"."status"
    std::string frameworks_summary;
    bool scanned = false;  // "scan" is an object
    bool moduleinfo_parsed = false;
    std::string moduleinfo_name;
    std::string moduleinfo_version;
    std::string factory_vendor;
    std::vector<ScanClass> classes;
    // "scan"."outcome", its crash from "scan"."crash" (or, where there is
    // none, from the outcome's own "crash")
    std::optional<Stop> outcome;
};

struct Document {
    std::string schema;
    std::string mode;
    // The scan document's members in their order (an object). Four of them
    // are the run's own and are written from the members below in their
    // places: "schema", "mode", "results" and "exit_code".
    json::Json scan = json::Json::object();
    ScanFacts facts;
    Plan plan;
    json::Json thresholds = json::Json::object();
    std::vector<std::string> threshold_sources;  // the keys a profile set
    std::vector<Test> tests;
    std::vector<Session> sessions;
    std::vector<SheetResult> results;
    json::Json comparison;  // null when the run was not compared
    std::optional<Older> older;
    std::optional<Profile> profile;   // missing only in a document read back
    std::optional<Snapshot> snapshot;  // null unless planned
    std::optional<std::vector<json::Json>> external_tools;  // null unless planned
    json::Json pluginval_criteria;                          // null unless planned
    std::int64_t exit_code = 0;
    RunSection run;
};

}  // namespace quarnel::core::run_model
