#pragma once
// The rows of the sheet tab: which tests or sheet-id verdicts pass the filter
// bar, in worst-first order, and the texts of a row and its detail.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/view/value_readers.h"
#include "ui/widgets/choice.h"

namespace quarnel::ui {

struct RunDocument;

// "all" first, then the five verdicts a chip can keep.
const std::vector<widgets::Choice>& verdict_chips();

// What the filter bar looks at in one row: its verdict, its group and the
// texts the filter text is searched in.
struct RowKeys {
    std::string verdict, group;
    std::vector<std::string> texts;
};

RowKeys test_row_keys(const Value& test);
RowKeys sheet_row_keys(const Value& result, const Value& tests);
// All positions of "tests" / "results", worst verdict first.
std::vector<std::uint64_t> sorted_test_rows(const Value& document);
std::vector<std::uint64_t> sorted_sheet_rows(const Value& document);
// Positions in "tests" / "results", in drawing order.
std::vector<std::uint64_t> visible_test_rows(const RunDocument& run);
std::vector<std::uint64_t> visible_sheet_rows(const RunDocument& run);
bool sheet_row_matches(const RunDocument& run, std::string_view verdict, std::string_view group,
                       const std::vector<std::string>& texts);
// The filter texts of every row of one list, lowered once and kept in one
// buffer, so that a filter text is looked for in all rows in one pass.
class RowTextIndex {
public:
    void clear();
    void add_row(const std::vector<std::string>& texts);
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
// Whether the row passes the chip and the group choice (the filter text
// aside).
bool verdict_and_group_pass(const RunDocument& run, std::string_view verdict, std::string_view group);
// `needle` is already lowered (ASCII letters only).
bool any_text_contains(const std::vector<std::string>& texts, std::string_view needle);
std::string ascii_lower(std::string_view text);

std::string measurements_text(const Value& measurements);
std::string previous_build_text(const Value& document, const Value& row);
std::optional<Value> find_change(const Value& document, std::string_view scope, std::string_view id,
                                 std::string_view class_id);
std::string sheet_sources_text(const Value& row);
std::string sheet_row_group(const Value& row, const Value& tests);
// The evidence line of a test's detail and the images among its files.
std::string evidence_files_text(const Value& test);
std::vector<widgets::Choice> evidence_images(const Value& test);
std::string source_link_text(const Value& source);

}  // namespace quarnel::ui
