#pragma once
// What the result screen shows above its tabs, read from a stored run's
// record: the verdict tally, the pipeline, the subtitle, the regression
// headline and the items waiting for a person to check.
#include <cstdint>
#include <string>
#include <vector>

#include "core/run_model/run_model.h"
#include "ui/view/run_texts.h"
#include "ui/view/value_readers.h"

namespace quarnel::ui {

struct RunDocument;

struct DocumentTally {
    std::int64_t pass = 0, fail = 0, crashed = 0, warn = 0, reference = 0, not_run = 0;
    std::int64_t cancelled = 0;  // tests the user's stop left unrun, whatever their verdict
    std::int64_t hung = 0, crashes = 0;  // the stops behind crashed: hangs, other stops
};

struct ReviewItem {
    std::string label;  // the test's sheet ids, its id, or a sheet id
    std::string test;   // empty for an item from a sheet result
    std::string message;
    std::vector<std::string> images;
};

// The number of elements of an array; 0 for any other value.
std::size_t element_count(const Value& value);
// Counts the tests by verdict (and those the user's stop left unrun).
DocumentTally tally_document(const core::run_model::Document& document);
// The run's headline counts: the sheet ids' verdicts ("results"), as the
// exit code and the history count them, and as crashed every crashed test
// no sheet id carries; `cancelled` still counts tests.
DocumentTally tally_sheet_items(const core::run_model::Document& document);
// Whether a test's session stopped on it: it crashed or hung (a reference
// test keeps the stop's code beside its reference verdict).
bool test_stopped_the_runner(std::string_view verdict, std::string_view code);

// "落ちた N、不合格 N、警告 N" for the non-zero ones, else "不合格なし".
std::string problem_counts_text(const DocumentTally& tally);
Pipeline document_pipeline(const core::run_model::Document& document);
std::string result_subtitle(const RunDocument& run);
// Empty without regressions; `count` gets all of them, the text names three.
std::string regression_headline(const core::run_model::Document& document, std::int64_t& count);
std::vector<ReviewItem> review_items(const core::run_model::Document& document);

}  // namespace quarnel::ui
