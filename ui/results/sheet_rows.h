#pragma once
// The rows of the sheet tab: the lists of tests and sheet-id verdicts in
// worst-first order with what the filter bar looks at, which rows pass its
// choices, and the texts of a row and its detail.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_model/run_model.h"
#include "ui/view/value_readers.h"
#include "ui/widgets/choice.h"

namespace quarnel::ui {

struct RunDocument;

// "all" first, then the five verdicts a chip can keep.
const std::vector<widgets::Choice>& verdict_chips();
// What the shown table leaves out of the headline's counts, in its own
// words; empty when it counts as the headline does. The tests' table counts
// tests (the scan's verdicts are not among them, reference tests are); the
// sheet ids' table has no row for a crashed test that answers to no sheet
// id, which the headline counts and this names.
std::string counting_note(const RunDocument& run);

// The filter texts of every row of one list, lowered once and kept in one
// buffer, so that a filter text is looked for in all rows in one pass.
class RowTextIndex {
public:
    void clear();
    void add_row(const std::vector<std::string>& texts);
    // The same row by row: its texts one by one, then its end.
    void add_text(std::string_view text);
    void end_row();
    std::size_t rows() const { return row_end_.size(); }
    // By row: whether one of its texts contains `needle` (ASCII letters
    // lowered; a match never runs from one text into the next).
    std::vector<bool> rows_containing(std::string_view needle) const;

private:
    std::string text_;
    std::vector<std::size_t> text_end_;  // by text: where it ends in text_
    std::vector<std::size_t> text_row_;  // by text: its row
    std::vector<std::size_t> row_end_;   // by row: where its last text ends
};

// What the chip and the group choice look at in one row.
struct RowKey {
    std::string verdict, group;
};

// One list of the sheet tab as the record gives it: made once for a run.
struct ListDigest {
    std::vector<std::uint64_t> order;  // every position, worst first
    std::vector<RowKey> keys;          // by position
    RowTextIndex texts;                // by position: what the filter text is looked for in
};

// The tests: looked for by id, title, reason, class name and sheet ids.
ListDigest test_list(const core::run_model::Document& document);
// The sheet-id verdicts: by sheet id and reason; the group is that of the
// first test they came from (the scan aside).
ListDigest sheet_list(const core::run_model::Document& document);
// Positions of the list that pass the filter bar's choices, in drawing order.
std::vector<std::uint64_t> filtered_rows(const ListDigest& list, const RunDocument& run);
// Positions in the record's tests / results, in drawing order.
std::vector<std::uint64_t> visible_test_rows(const RunDocument& run);
std::vector<std::uint64_t> visible_sheet_rows(const RunDocument& run);
// Whether the row passes the chip and the group choice (the filter text
// aside).
bool verdict_and_group_pass(const RunDocument& run, std::string_view verdict, std::string_view group);
// `needle` is already lowered (ASCII letters only).
bool any_text_contains(const std::vector<std::string>& texts, std::string_view needle);
std::string ascii_lower(std::string_view text);

std::string measurements_text(const Value& measurements);
// The measurements of a test as its detail lists them.
std::string measurements_text(const core::run_model::Test& test);
std::string previous_build_text(const core::run_model::Document& document, const core::run_model::Test& row);
std::optional<Value> find_change(const core::run_model::Document& document, std::string_view scope,
                                 std::string_view id, std::string_view class_id);
std::string sheet_sources_text(const core::run_model::SheetResult& row);
// The evidence line of a test's detail and the images among its files.
std::string evidence_files_text(const core::run_model::Test& test);
std::vector<widgets::Choice> evidence_images(const core::run_model::Test& test);
std::string source_link_text(const core::SheetSource& source);

}  // namespace quarnel::ui
