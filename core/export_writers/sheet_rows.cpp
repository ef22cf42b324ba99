#include "core/export_writers/sheet_rows.h"

#include <exception>

#include "core/export_writers/export_text.h"
#include "core/run_model/headline.h"
#include "core/words/verdict.h"

namespace quarnel::core {

std::string join_list(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (const std::string& item : items) {
        if (!out.empty()) out += separator;
        out += item;
    }
    return out;
}

std::vector<ScanVerdictRow> collect_scan_verdicts(const ResultDocument& document) {
    std::vector<ScanVerdictRow> rows;
    for (const run_model::SheetResult& sheet : document.run().results) {
        const run_model::Contribution* scan = nullptr;
        for (const run_model::Contribution& source : sheet.from) {
            if (source.source == "scan" && is_verdict_word(source.verdict)) {
                scan = &source;
                break;
            }
        }
        if (scan == nullptr) continue;
        ScanVerdictRow row{sheet.sheet_id, scan->verdict, {}, {}};
        if (verdict_severity(sheet.verdict) == verdict_severity(scan->verdict)) {
            row.code = sheet.code;
            row.message = sheet.message;
        } else if (scan->verdict == "pass") {
            row.code = "ok";
        } else {
            row.code = scan->verdict;
            row.message = "静的チェック・スキャンでは「" + std::string(verdict_text(scan->verdict)) +
                          "」（シートの ID ごとの判定は、テストのほうの「" + std::string(verdict_text(sheet.verdict)) +
                          "」）";
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string source_label(std::string_view source) {
    return source == "scan" ? std::string("静的チェック・スキャン") : std::string(source);
}

std::vector<SheetExportRow> sheet_rows(const ResultDocument& document) {
    const RunRecord& r = document.record;
    const std::string stamp = "Quarnel " + r.quarnel_version + "・" + r.started_at + "・ハッシュ " + r.hash.substr(0, 12);
    std::vector<SheetExportRow> rows;
    for (const run_model::SheetResult& sheet : document.run().results) {
        if (sheet.verdict == "reference") continue;
        SheetExportRow row{sheet.sheet_id, {}, {}};
        if (sheet.verdict == "pass") {
            row.result = "合格";
        } else if (sheet.verdict == "fail") {
            row.result = "不合格";
        } else if (sheet.verdict == "crashed") {
            row.result = "不合格";
            // The word names every stop behind the id, not only the one
            // whose message the result keeps.
            const run_model::SheetStops stops = run_model::sheet_stops(document.run(), sheet);
            row.memo = stops_word(stops.hung, stops.crashes) + ": ";
        } else if (sheet.verdict == "not_run") {
            row.result = "未実施";
        } else {
            row.memo = "警告（結果は人が決める）: ";
        }
        row.memo += sheet.message;
        std::vector<std::string> labels;
        for (const run_model::Contribution& source : sheet.from)
            if (source.verdict == sheet.verdict) labels.push_back(source_label(source.source));
        if (!labels.empty()) row.memo += "（もと: " + join_list(labels, "、") + "）";
        row.memo += " / " + stamp;
        rows.push_back(std::move(row));
    }
    return rows;
}

namespace {

template <typename Read>
SheetRowsResult sheet_rows_read_by(Read read) {
    SheetRowsResult result;
    try {
        ResultDocument document;
        if (!read(document, result.error)) return result;
        result.rows = sheet_rows(document);
        for (const run_model::SheetResult& sheet : document.run().results)
            if (sheet.verdict == "reference") result.reference_ids.push_back(sheet.sheet_id);
        result.ok = true;
    } catch (const std::exception& e) {
        result = SheetRowsResult{};
        result.error = std::string("書き出しの途中で誤りが起きた: ") + e.what();
    }
    return result;
}

}  // namespace

SheetRowsResult read_sheet_rows(std::string_view document_text) {
    return sheet_rows_read_by([&](ResultDocument& document, std::string& error) {
        return read_result_document(document_text, document, error);
    });
}

SheetRowsResult read_sheet_rows(std::shared_ptr<const run_model::Document> run, std::string_view document_text) {
    return sheet_rows_read_by([&](ResultDocument& document, std::string& error) {
        return result_document_of_run(std::move(run), document_text, document, error);
    });
}

}  // namespace quarnel::core
