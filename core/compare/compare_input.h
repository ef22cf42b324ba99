#pragma once
// One run as a comparison sees it: identity, conditions, the classes of its
// scan, its judged tests and its test-sheet results. Read from a stored
// run's document ("quarnel.run/1") by the one reader, or taken from the
// record the run filled in the same process; either way the lists are views
// of the run's record, and what the reader leaves open is settled here as
// the comparison has always read it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"
#include "core/run_model/run_model.h"
#include "core/run_model/run_reader.h"

namespace quarnel::core {

inline constexpr std::size_t kMaxCompareDocumentBytes = run_model::kMaxDocumentBytes;

// One sheet result, with the tests its verdict came from in byte order: a
// verdict that now comes from other tests is not compared as a change.
struct CompareSheetRow {
    const run_model::SheetResult* result = nullptr;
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
    // The scan's classes, read with every member the comparison relies on
    // checked.
    std::vector<run_model::ScanClass> classes;
    // The run's record; the tests and the sheet rows are views of it.
    std::shared_ptr<const run_model::Document> document;
    std::vector<CompareSheetRow> sheets;

    const std::vector<run_model::Test>& tests() const;
};

// A stored run's text: one reading with the comparison's checks.
bool load_run_for_compare(std::string_view text, CompareInput& record, std::string& error);
// The record a run filled, checked as reading its written text would check
// it (the text's size limit aside: there is no text), without writing it.
bool compare_input_of(std::shared_ptr<const run_model::Document> document, CompareInput& record, std::string& error);

const run_model::Test* find_test_row(const CompareInput& record, std::string_view test, std::string_view class_id);
// A test's members as the comparison reads them: its duration at most the
// largest signed 64-bit value, its measurements and timings "null" where the
// document has none.
std::int64_t duration_of(const run_model::Test& test);
std::string_view measurements_of(const run_model::Test& test);
std::string_view timings_of(const run_model::Test& test);
std::string value_json_text(const json::Json* value);

}  // namespace quarnel::core
