#pragma once
// A run's verdicts per sheet id as the exports and the test sheets need them:
// what the static check and scan said per sheet id, and the 結果 and メモ cell
// texts of every non-reference sheet id.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/export_writers/result_document.h"

namespace quarnel::core {

struct ScanVerdictRow {
    std::string sheet_id;
    std::string verdict;
    std::string code;
    std::string message;
};

struct SheetExportRow {
    std::string sheet_id;
    std::string result;  // "合格", "不合格", "未実施" or empty (a person decides)
    std::string memo;
};

struct SheetRowsResult {
    bool ok = false;
    std::string error;
    std::vector<SheetExportRow> rows;
    std::vector<std::string> reference_ids;
};

std::vector<ScanVerdictRow> collect_scan_verdicts(const ResultDocument& document);
std::vector<SheetExportRow> sheet_rows(const ResultDocument& document);
std::string source_label(std::string_view source);
// Never throws a standard exception: its text comes back in `error`.
SheetRowsResult read_sheet_rows(std::string_view document_text);
// The same for the run's own record and the text written of it.
SheetRowsResult read_sheet_rows(std::shared_ptr<const run_model::Document> run, std::string_view document_text);
// Items joined by `separator`; an empty item at the front leaves no separator.
std::string join_list(const std::vector<std::string>& items, std::string_view separator);

}  // namespace quarnel::core
