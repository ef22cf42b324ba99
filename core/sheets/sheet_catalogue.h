#pragma once
// The built-in test-sheet catalogue: the checklist of requirements for audio
// plug-ins whose item ids are the sheet ids the tests report under.
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::core {

struct SheetItem {
    std::string id;
    std::string category;
    std::string category_name;
    std::string importance;
    std::string text;
    std::string how;
    std::string scope;
};

struct SheetCatalogue {
    std::string source;
    std::vector<SheetItem> items;
};

// Parsed once from the built-in text, on first use; shared read-only after.
const SheetCatalogue& sheet_catalogue();
// Never fails: what it cannot use it skips.
SheetCatalogue parse_sheet_catalogue(std::string_view text);
// Cells of one "| a | b |" row; empty when the line is not a table row.
std::vector<std::string_view> split_table_row(std::string_view line);
// The two items the built-in catalogue adds to the sheet it follows.
bool is_special_sheet_id(std::string_view id);
// The built-in catalogue text (compiled in).
std::string_view builtin_sheet_catalogue_text();

}  // namespace quarnel::core
