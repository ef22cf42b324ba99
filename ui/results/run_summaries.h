#pragma once
// What the result screen shows above its tabs, read from a stored run
// document: the verdict tally, the pipeline, the subtitle, the regression
// headline and the items waiting for a person to check.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/view/run_texts.h"
#include "ui/view/value_readers.h"

namespace quarnel::ui {

struct RunDocument;

struct DocumentTally {
    std::int64_t pass = 0, fail = 0, crashed = 0, warn = 0, reference = 0, not_run = 0;
    std::int64_t cancelled = 0;  // tests the user's stop left unrun, whatever their verdict
};

struct ReviewItem {
    std::string label;  // the test's sheet ids, its id, or a sheet id
    std::string test;   // empty for an item from a sheet result
    std::string message;
    std::vector<std::string> images;
};

// The document's "tests" when it is an array, else a null value.
const Value& document_tests(const Value& document);
std::size_t element_count(const Value& value);
// Counts the tests by verdict (and those the user's stop left unrun).
DocumentTally tally_document(const Value& document);
// Counts the sheet ids' verdicts ("results"), as the exit code and the
// history do; `cancelled` still counts tests.
DocumentTally tally_sheet_items(const Value& document);
// "落ちた N、不合格 N、警告 N" for the non-zero ones, else "不合格なし".
std::string problem_counts_text(const DocumentTally& tally);
Pipeline document_pipeline(const Value& document);
std::string result_subtitle(const RunDocument& run);
// Empty without regressions; `count` gets all of them, the text names three.
std::string regression_headline(const Value& document, std::int64_t& count);
std::vector<ReviewItem> review_items(const Value& document);

}  // namespace quarnel::ui
