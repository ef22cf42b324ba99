#include "core/sheets/new_sheet_xlsx.h"

#include <map>
#include <set>
#include <stdexcept>

#include "core/export_writers/export_text.h"
#include "core/sheets/zip.h"

namespace quarnel::core {
namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kPackageRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kNote =
    "「結果」が空の行は、Quarnel が判定していない項目（人が確かめる・この実行で動かしていない・参考）。警告は、結果を空にして"
    "メモだけ書いた。「結果」は 合格・不合格・対象外・未実施 から選べる";
constexpr int kHeaderStyle = 1;
constexpr int kBodyStyle = 2;
constexpr int kTitleStyle = 3;
constexpr int kNoteStyle = 4;

struct Column {
    std::string_view header;
    int width;
};
constexpr Column kColumns[] = {{"ID", 11},     {"カテゴリ", 14}, {"重要度", 12},
                               {"項目", 60},   {"Quarnel での扱い", 18},
                               {"結果", 10},   {"メモ（理由・証跡）", 70}};

std::string root_open(std::string_view element) {
    std::string t(kDeclaration);
    t += "<";
    t += element;
    t += " xmlns=\"";
    t += kMainNs;
    t += "\" xmlns:r=\"";
    t += kRelNs;
    t += "\">";
    return t;
}

std::string font(std::string_view own) {
    return "<font>" + std::string(own) + "<name val=\"Yu Gothic\"/><family val=\"3\"/><charset val=\"128\"/></font>";
}

}  // namespace

std::string content_types_xml() {
    std::string t(kDeclaration);
    t += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
         "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
         "<Override PartName=\"/xl/styles.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
         "</Types>";
    return t;
}

std::string package_rels_xml() {
    std::string t(kDeclaration);
    t += "<Relationships xmlns=\"" + std::string(kPackageRelNs) + "\">";
    t += "<Relationship Id=\"rId1\" Type=\"" + std::string(kRelNs) + "/officeDocument\" Target=\"xl/workbook.xml\"/>";
    t += "</Relationships>";
    return t;
}

std::string workbook_rels_xml() {
    std::string t(kDeclaration);
    t += "<Relationships xmlns=\"" + std::string(kPackageRelNs) + "\">";
    t += "<Relationship Id=\"rId1\" Type=\"" + std::string(kRelNs) + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    t += "<Relationship Id=\"rId2\" Type=\"" + std::string(kRelNs) + "/styles\" Target=\"styles.xml\"/>";
    t += "</Relationships>";
    return t;
}

std::string workbook_xml(int last_row) {
    std::string t = root_open("workbook");
    t += "<bookViews><workbookView/></bookViews>";
    t += "<sheets><sheet name=\"" + std::string(kNewSheetName) + "\" sheetId=\"1\" r:id=\"rId1\"/></sheets>";
    t += "<definedNames><definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"0\" hidden=\"1\">'";
    t += kNewSheetName;
    t += "'!$A$5:$G$" + std::to_string(last_row) + "</definedName></definedNames>";
    t += "</workbook>";
    return t;
}

std::string styles_xml() {
    std::string t(kDeclaration);
    t += "<styleSheet xmlns=\"" + std::string(kMainNs) + "\">";
    t += "<fonts count=\"4\">" + font("<sz val=\"11\"/>") + font("<b/><sz val=\"11\"/>") + font("<b/><sz val=\"14\"/>") +
         font("<sz val=\"10\"/><color rgb=\"FF595959\"/>") + "</fonts>";
    t += "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill>"
         "<fill><patternFill patternType=\"gray125\"/></fill>"
         "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFD9D9D9\"/><bgColor indexed=\"64\"/></patternFill></fill>"
         "</fills>";
    const std::string thin = "style=\"thin\"><color rgb=\"FFBFBFBF\"/>";
    t += "<borders count=\"2\"><border><left/><right/><top/><bottom/><diagonal/></border><border><left " + thin +
         "</left><right " + thin + "</right><top " + thin + "</top><bottom " + thin + "</bottom><diagonal/></border></borders>";
    t += "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
    t += "<cellXfs count=\"5\">"
         "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
         "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"2\" borderId=\"1\" xfId=\"0\" applyFont=\"1\" applyFill=\"1\" "
         "applyBorder=\"1\" applyAlignment=\"1\"><alignment vertical=\"center\" wrapText=\"1\"/></xf>"
         "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"1\" xfId=\"0\" applyBorder=\"1\" applyAlignment=\"1\">"
         "<alignment vertical=\"top\" wrapText=\"1\"/></xf>"
         "<xf numFmtId=\"0\" fontId=\"2\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
         "<xf numFmtId=\"0\" fontId=\"3\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
         "</cellXfs>";
    t += "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>";
    t += "</styleSheet>";
    return t;
}

std::string cell_ref(char column, unsigned row) { return std::string(1, column) + std::to_string(row); }

std::string clip_cell_text(std::string_view text) {
    constexpr std::uint64_t kLimit = 32767;
    std::uint64_t units = 0;
    std::size_t keep = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        if (b >= 0xC0 && b <= 0xDF) length = 2;
        else if (b >= 0xE0 && b <= 0xEF) length = 3;
        else if (b >= 0xF0) length = 4;
        if (i + length > text.size()) length = 1;
        const std::uint64_t count = length == 4 ? 2 : 1;
        if (units + count <= kLimit - 1) keep = i + length;
        units += count;
        i += length;
    }
    if (units <= kLimit) return std::string(text);
    return std::string(text.substr(0, keep)) + "…";
}

std::string cell_xml(char column, unsigned row, int style, std::string_view text) {
    std::string t = "<c r=\"" + cell_ref(column, row) + "\" s=\"" + std::to_string(style) + "\"";
    if (text.empty()) return t + "/>";
    t += " t=\"inlineStr\"><is><t xml:space=\"preserve\">";
    t += escape_xml_attribute(clip_cell_text(text), false);
    t += "</t></is></c>";
    return t;
}

std::string row_xml(unsigned row, const std::vector<SheetCell>& cells) {
    std::string t = "<row r=\"" + std::to_string(row) + "\">";
    char column = 'A';
    for (const SheetCell& cell : cells) t += cell_xml(column++, row, cell.style, cell.text);
    return t + "</row>";
}

std::string item_handling_text(const SheetItem& item) {
    if (item.scope.empty() || item.scope == "—" || item.scope == "-") return item.how;
    return item.how + "（" + item.scope + "）";
}

std::string sheet1_xml(const ResultDocument& document, const std::vector<SheetExportRow>& rows,
                       const SheetCatalogue& catalogue, int& last_row) {
    const RunRecord& r = document.record;
    std::map<std::string, const SheetExportRow*> by_id;
    for (const SheetExportRow& row : rows) by_id.emplace(row.sheet_id, &row);

    std::string title = "Plugin Quarnel の結果（" + (catalogue.source.empty() ? std::string("テストシート") : catalogue.source) +
                        " の項目）";
    const std::string shown = r.name.empty() ? r.file_name : r.name;
    std::string plugin = "プラグイン: " + shown;
    if (!r.version.empty()) plugin += " " + r.version;
    if (!r.vendor.empty()) plugin += "（" + r.vendor + "）";
    if (!r.file_name.empty() && r.file_name != shown) plugin += "・" + r.file_name;
    std::string kind;
    if (r.plugin_kind == "none") kind = "・種類の調整なし";
    else if (!r.kinds.empty()) kind = "・種類 " + r.kinds;
    const std::string run = "実行: " + r.started_at + "・実行の ID " + r.run_id + "・段階 " + r.preset + "・厳しさ " +
                            r.strictness + kind + "・Quarnel " + r.quarnel_version + "・ハッシュ " + r.hash.substr(0, 12);

    std::string data;
    data += row_xml(1, {{kTitleStyle, title}});
    data += row_xml(2, {{kNoteStyle, plugin}});
    data += row_xml(3, {{kNoteStyle, run}});
    data += row_xml(4, {{kNoteStyle, std::string(kNote)}});
    std::vector<SheetCell> header;
    for (const Column& c : kColumns) header.push_back({kHeaderStyle, std::string(c.header)});
    data += row_xml(5, header);
    unsigned row = 6;
    std::set<std::string> written;
    for (const SheetItem& item : catalogue.items) {
        written.insert(item.id);
        const auto found = by_id.find(item.id);
        const SheetExportRow* result = found == by_id.end() ? nullptr : found->second;
        data += row_xml(row++, {{kBodyStyle, item.id},
                                {kBodyStyle, item.category_name},
                                {kBodyStyle, item.importance},
                                {kBodyStyle, item.text},
                                {kBodyStyle, item_handling_text(item)},
                                {kBodyStyle, result ? result->result : std::string()},
                                {kBodyStyle, result ? result->memo : std::string()}});
    }
    for (const SheetExportRow& result : rows) {
        if (!written.insert(result.sheet_id).second) continue;
        data += row_xml(row++, {{kBodyStyle, result.sheet_id},
                                {kBodyStyle, {}},
                                {kBodyStyle, {}},
                                {kBodyStyle, "（項目の一覧にない ID）"},
                                {kBodyStyle, {}},
                                {kBodyStyle, result.result},
                                {kBodyStyle, result.memo}});
    }
    last_row = static_cast<int>(row - 1);
    const std::string last = std::to_string(last_row);

    std::string t = root_open("worksheet");
    t += "<dimension ref=\"A1:G" + last + "\"/>";
    t += "<sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"5\" topLeftCell=\"A6\" activePane=\"bottomLeft\" "
         "state=\"frozen\"/><selection pane=\"bottomLeft\" activeCell=\"A6\" sqref=\"A6\"/></sheetView></sheetViews>";
    t += "<sheetFormatPr defaultRowHeight=\"18\"/>";
    t += "<cols>";
    int number = 1;
    for (const Column& c : kColumns) {
        const std::string n = std::to_string(number++);
        t += "<col min=\"" + n + "\" max=\"" + n + "\" width=\"" + std::to_string(c.width) + "\" customWidth=\"1\"/>";
    }
    t += "</cols>";
    t += "<sheetData>" + data + "</sheetData>";
    t += "<autoFilter ref=\"A5:G" + last + "\"/>";
    if (last_row > 5)
        t += "<dataValidations count=\"1\"><dataValidation type=\"list\" allowBlank=\"1\" showErrorMessage=\"1\" "
             "sqref=\"F6:F" + last + "\"><formula1>\"合格,不合格,対象外,未実施\"</formula1></dataValidation></dataValidations>";
    t += "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>";
    t += "</worksheet>";
    return t;
}

std::string write_test_sheet_xlsx(const ResultDocument& document, const std::vector<SheetExportRow>& rows,
                                  const SheetCatalogue& catalogue) {
    int last_row = 5;
    std::string sheet = sheet1_xml(document, rows, catalogue, last_row);
    std::vector<ZipWriteEntry> entries;
    entries.push_back({"[Content_Types].xml", content_types_xml()});
    entries.push_back({"_rels/.rels", package_rels_xml()});
    entries.push_back({"xl/workbook.xml", workbook_xml(last_row)});
    entries.push_back({"xl/_rels/workbook.xml.rels", workbook_rels_xml()});
    entries.push_back({"xl/worksheets/sheet1.xml", std::move(sheet)});
    entries.push_back({"xl/styles.xml", styles_xml()});
    std::string out;
    std::string error;
    if (!write_zip(entries, out, error)) throw std::runtime_error("テストシート（.xlsx）を作れない: " + error);
    return out;
}

}  // namespace quarnel::core
