#pragma once
// A stored run's result document ("quarnel.run/1") read strictly for the
// exports: the run-level facts come from the history's own import, the
// per-test and per-sheet-id lists are checked member by member, and the first
// fault is named by its path ("tests[3].title が文字列ではない").
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"
#include "core/store/run_record.h"
#include "core/words/sheet_source.h"

namespace quarnel::core {

inline constexpr std::uint64_t kResultDocumentMaxBytes = 67108864;
inline constexpr std::size_t kResultStringMaxBytes = 262144;
inline constexpr std::uint32_t kResultMaxTests = 100000;
inline constexpr std::uint32_t kResultMaxSheetResults = 10000;
inline constexpr std::uint32_t kResultMaxPerEntry = 1000;

// How a test or the scan's runner session stopped; read leniently.
struct ResultStop {
    bool present = false;
    std::string kind;
    std::string phase;
    std::string call;
    std::string location;
    std::string module;
    std::string dump;
};

using ResultSource = SheetSource;

struct ResultTest {
    std::string test;
    std::string title;
    std::string group;
    std::vector<std::string> sheet_ids;
    std::string class_id;
    std::string class_name;
    std::string verdict;
    std::string code;
    std::string message;
    bool reference = false;
    std::vector<std::string> evidence;
    std::vector<ResultSource> sources;
    ResultStop stop;
    std::int64_t duration_ms = 0;
};

struct ResultVerdictSource {
    std::string source;
    std::string verdict;  // as written, not checked
};

struct ResultSheetVerdict {
    std::string sheet_id;
    std::string verdict;
    std::string code;
    std::string message;
    std::vector<ResultVerdictSource> from;
};

struct ResultDocument {
    RunRecord record;  // the run-level facts; its lists stay empty
    ResultStop scan_outcome;
    std::vector<ResultTest> tests;
    std::vector<ResultSheetVerdict> results;
};

// True when the whole document was read; on false `error` holds one message
// and the document must not be used. `tree`, when given, receives the parsed
// document of an accepted text (for writers that walk it themselves).
bool read_result_document(std::string_view text, ResultDocument& document, std::string& error,
                          json::Json* tree = nullptr);

// Strict member readers: on a fault they write their message only into an
// empty `error` (so the first fault stands) and return false. A member that is
// JSON null counts as missing.
bool read_result_string(std::string& error, const json::Json* parent, std::string_view key, std::string& out,
                        std::string_view path, bool allow_missing);
bool read_result_bool(std::string& error, const json::Json* parent, std::string_view key, bool& out,
                      std::string_view path);
bool read_result_array(std::string& error, const json::Json* parent, std::string_view key, std::uint32_t max_count,
                       const json::Json*& out, std::string_view path, bool allow_missing);
void read_result_stop(const json::Json* stop, ResultStop& out);
std::string result_string_or_empty(const json::Json* parent, std::string_view key);
std::string result_member_path(std::string_view path, std::string_view key);
bool is_verdict_word(std::string_view text);

}  // namespace quarnel::core
