#pragma once
// The one reader of a run document: text or an already parsed tree into the
// typed record, strict or lenient as its caller asks. Every refusal keeps the
// text (and, for text that is not JSON, the byte position) that the history,
// the exports and the comparison have always given.
//
// Every member is read leniently, as the history reads: missing, null or of
// another type reads as empty, 0 or false; an integer beyond the signed
// 64-bit range reads as 0 (a test's duration excepted: any positive integer
// is kept); a list of texts keeps its length, an element of another type
// reading as empty (only a kind decision's names drop what is not a text). A
// member that is an object in the typed record but not one in the document
// leaves its optional empty (older, profile, snapshot, a stop, a crash; the
// outside tools when they are not a list).
// Trees are kept as they were (null when missing): "thresholds", the
// comparisons, the profile's values, the observation. The strict modes only
// add refusals: what they accept reads the same as leniently. Members of the
// document that no reader knows are left out, at the top as well.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/json.h"
#include "core/run_model/run_model.h"

namespace quarnel::core::run_model {

// Deepest nesting accepted in a stored or given run document: far above what
// the writer produces, far below what would strain a recursive reader.
inline constexpr int kMaxDepth = 256;
inline constexpr std::uint64_t kMaxDocumentBytes = 67108864;
inline constexpr std::size_t kMaxStringBytes = 262144;
inline constexpr std::uint32_t kMaxTests = 100000;
inline constexpr std::uint32_t kMaxSheetResults = 10000;
inline constexpr std::uint32_t kMaxPerEntry = 1000;
inline constexpr std::uint32_t kMaxClasses = 1024;

// How the lists of tests and sheet results are read: leniently (a member of
// another type reads as empty, 0 or false), as the comparison checks them, or
// as the exports check them (every member they show).
enum class ListCheck { lenient, compare, exports };

struct ReadOptions {
    // Refuses what the history cannot hold: not an object, another schema, a
    // run that did not get to its plan, no run id, no plug-in hash.
    bool stored_run = true;
    // A longer text is refused (0: any length).
    std::uint64_t max_bytes = 0;
    ListCheck lists = ListCheck::lenient;
    // Checks the scan's classes and their details as the comparison does.
    bool classes = false;
};

// The history's own reading; the exports'; the comparison's; and the GUI's,
// which refuses nothing.
ReadOptions stored_reading();
ReadOptions export_reading();
ReadOptions compare_reading();
ReadOptions lenient_reading();

// True when the document was read; on false `error` holds one message and
// `document` must not be used.
bool read_run_document(std::string_view text, Document& document, std::string& error, const ReadOptions& options);
bool read_run_document(const json::Json& tree, Document& document, std::string& error, const ReadOptions& options);
// A text held in a string is text, not a JSON string value.
inline bool read_run_document(const std::string& text, Document& document, std::string& error,
                              const ReadOptions& options) {
    return read_run_document(std::string_view(text), document, error, options);
}

// Gives each image of the test's evidence what its measurements tell of it:
// the image record (an object with "file" and "blank", at any depth) that
// names the file. Images no record names keep no picture.
void read_pictures(Test& test);

// The refusal that reading the written form of an in-process record would
// give, without writing it (a record the run filled has every member of the
// right type, so only the stored-run refusals and the length and count limits
// can apply).
bool check_run_document(const Document& document, std::string& error, const ReadOptions& options);

// The scan's facts of its members (`Document::scan`); on false (only when
// `options.classes` is set) `error` holds the first fault.
bool read_scan_facts(const json::Json& scan, ScanFacts& facts, std::string& error, const ReadOptions& options);

// The run id the work folder names ("" when it names none).
std::string run_id_of(const Document& document);
// The plug-in's name wherever a run is named: its moduleinfo.json's name;
// else the name of its one audio class; else, for a bundle of several
// classes (or none), the file's name without its extension: one of several
// classes is no name for the whole bundle.
std::string plugin_name_of(const ScanFacts& facts);

std::string artifact_kind(std::string_view file_name);
bool is_hazardous_artifact(std::string_view file_name);

}  // namespace quarnel::core::run_model
