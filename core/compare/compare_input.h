#pragma once
// One stored run as a comparison sees it, read back from its result document
// ("quarnel.run/1"): identity, conditions, the classes of its scan, its judged
// tests and its test-sheet results. Strict about the lists it relies on,
// lenient about the rest.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"

namespace quarnel::core {

inline constexpr std::size_t kMaxCompareDocumentBytes = 67108864;

struct CompareBus {
    std::string media;
    std::string direction;
    std::string type;
    std::uint32_t channels = 0;
};

struct CompareParameter {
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

// One class of a stored scan. (The scan's own ClassDetail names the runner's
// record of a class; this is the stored one.)
struct CompareClass {
    std::string cid;
    std::string name;
    std::string category;
    std::string vendor;
    std::string sub_categories;
    bool is_audio = false;
    bool detail_ok = false;
    std::optional<std::int64_t> latency_samples;
    std::optional<std::int64_t> tail_samples;
    std::int64_t parameter_count = 0;
    bool parameters_truncated = false;
    std::vector<CompareBus> buses;
    std::vector<CompareParameter> parameters;
};

struct CompareTestRow {
    std::string test;
    std::string class_id;
    std::string class_name;
    std::string verdict;
    std::string code;
    std::string message;
    bool reference = false;
    std::int64_t duration_ms = 0;
    std::string measurements;
    std::string timings;
};

struct CompareSheetRow {
    std::string sheet_id;
    std::string verdict;
    std::string code;
    std::string message;
    std::vector<std::string> sources;
};

struct CompareInput {
    std::string run_id;
    std::string started_at;
    std::string quarnel_version;
    std::string plugin_name;
    std::string plugin_version;
    std::string plugin_hash;
    std::string preset;
    std::string strictness = "normal";
    std::string plugin_kind = "auto";
    std::string kind_adjustments;
    std::vector<std::string> adjusted_tests;
    bool filtered = false;
    std::int64_t seed = 0;
    std::int64_t duration_ms = 0;
    std::string environment;
    std::string thresholds;
    std::string scan_limits;
    std::string frameworks;
    std::string profile_name;
    std::string profile_sha256;
    std::string profile_counts;
    std::int64_t value_tolerance_n9 = -1;
    bool scan_completed = false;
    std::vector<CompareClass> classes;
    std::vector<CompareTestRow> tests;
    std::vector<CompareSheetRow> sheets;
};

bool load_run_for_compare(std::string_view text, CompareInput& record, std::string& error);
bool parse_run_for_compare(std::string_view text, CompareInput& record, std::string& error);
const CompareTestRow* find_test_row(const CompareInput& record, std::string_view test, std::string_view class_id);
std::string value_json_text(const json::Json* value);
bool read_class_detail(const json::Json& entry, CompareClass& detail, std::string_view path, std::string& error);

}  // namespace quarnel::core
