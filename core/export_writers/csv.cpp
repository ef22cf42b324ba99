#include "core/export_writers/csv.h"

#include <cstdint>

#include "core/export_writers/export_text.h"
#include "core/export_writers/sheet_rows.h"
#include "core/platform/text.h"

namespace quarnel::core {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

void append_field(std::string& out, std::string_view text) {
    const std::string repaired = replace_invalid_utf8(text, NulByte::replace);
    out += '"';
    if (!repaired.empty()) {
        const char first = repaired.front();
        if (first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' || first == '\r' ||
            first == '\n')
            out += '\'';
    }
    for (const char c : repaired) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void append_csv_line(std::string& out, std::initializer_list<std::string_view> fields) {
    bool first = true;
    for (const std::string_view f : fields) {
        if (!first) out += ',';
        first = false;
        append_field(out, f);
    }
    out += "\r\n";
}

// The test's evidence files joined by ";", as join_list joins texts.
std::string evidence_files(const std::vector<run_model::Evidence>& evidence) {
    std::string out;
    for (const run_model::Evidence& e : evidence) {
        if (!out.empty()) out += ';';
        out += e.file;
    }
    return out;
}

}  // namespace

std::string csv_field(std::string_view text) {
    std::string out;
    append_field(out, text);
    return out;
}

std::string csv_line(const std::vector<std::string>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ',';
        append_field(out, fields[i]);
    }
    out += "\r\n";
    return out;
}

std::string write_csv(const ResultDocument& document) {
    const RunRecord& r = document.record;
    const std::vector<run_model::Test>& tests = document.run().tests;
    std::string out(kBom);
    out.reserve(tests.size() * 256 + 512);
    append_csv_line(out, {"run_id", "plugin", "version", "hash", "test", "title", "group", "sheet_ids", "class",
                      "class_name", "verdict", "code", "message", "reference", "duration_ms", "evidence"});
    for (const ScanVerdictRow& row : collect_scan_verdicts(document))
        append_csv_line(out, {r.run_id, r.name, r.version, r.hash, "scan", "静的チェックとスキャン", "scan", row.sheet_id, "",
                          "", row.verdict, row.code, row.message, "false", "0", ""});
    for (const run_model::Test& t : tests)
        append_csv_line(out, {r.run_id, r.name, r.version, r.hash, t.test, t.title, t.group, join_list(t.sheet_ids, ";"),
                          t.class_id, t.class_name, t.verdict, t.code, t.message, t.reference ? "true" : "false",
                          std::to_string(shown_duration_ms(t)), evidence_files(t.evidence)});
    return out;
}

std::string write_sheet_csv(const ResultDocument& document) {
    std::string out(kBom);
    append_csv_line(out, {"ID", "結果", "メモ"});
    for (const SheetExportRow& row : sheet_rows(document)) append_csv_line(out, {row.sheet_id, row.result, row.memo});
    return out;
}

}  // namespace quarnel::core
