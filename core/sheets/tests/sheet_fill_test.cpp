#include "core/sheets/sheet_fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/export_writers/tests/export_fixture.h"
#include "core/sheets/package_parts.h"
#include "core/sheets/tests/zip_builder.h"
#include "core/sheets/worksheet_model.h"
#include "core/sheets/zip.h"

namespace quarnel::core {
namespace {

using json::Json;

// A run with the given sheet verdicts (id, verdict).
std::string run_document(const std::vector<std::pair<std::string, std::string>>& verdicts) {
    Json doc = testing::export_document();
    Json results = Json::array();
    for (const auto& [id, verdict] : verdicts)
        results.push_back(Json{{"sheet_id", id}, {"verdict", verdict}, {"code", "c"}, {"message", "理由 " + id},
                               {"from", Json::array()}});
    doc["results"] = results;
    return json::write_compact(doc);
}

const std::string kRun = run_document({{"LOAD-01", "pass"},
                                       {"LOAD-02", "fail"},
                                       {"LOAD-03", "pass"},
                                       {"LOAD-04", "pass"},
                                       {"SAFE-01", "pass"},
                                       {"SAFE-02", "pass"},
                                       {"SAFE-03", "pass"},
                                       {"SAFE-04", "not_run"},
                                       {"SAFE-05", "warn"},
                                       {"SAFE-06", "crashed"},
                                       {"CORR-14", "pass"},
                                       {"AUTO-09", "pass"},
                                       {"SYS-01", "pass"},
                                       {"REF-01", "reference"}});

std::string is(std::string_view ref, std::string_view text) {
    return "<c r=\"" + std::string(ref) + "\" t=\"inlineStr\"><is><t>" + std::string(text) + "</t></is></c>";
}
std::string s(std::string_view ref, int index, std::string_view style = "") {
    std::string t = "<c r=\"" + std::string(ref) + "\"";
    if (!style.empty()) t += " s=\"" + std::string(style) + "\"";
    return t + " t=\"s\"><v>" + std::to_string(index) + "</v></c>";
}

// Shared strings: 0 ID, 1 結果, 2 メモ（理由・証跡）, 3 対象, 4 " LOAD-02 " (rich runs), 5 済み, 6 合格, 7 対象外
const std::string kShared =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sst xmlns=\"m\" count=\"8\" uniqueCount=\"8\"><si><t>ID</t></si>"
    "<si><t>結果</t></si><si><t>メモ（理由・証跡）</t></si><si><t>対象</t></si>"
    "<si><r><t xml:space=\"preserve\"> LOAD</t></r><r><rPr><b/></rPr><t>-02 </t></r></si><si><t>済み</t></si>"
    "<si><t>合格</t></si><si><t> 対象外 </t></si></sst>";

const std::string kCheckSheet =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet xmlns=\"m\"><cols><col min=\"3\" max=\"4\" style=\"9\"/></cols>"
    "<sheetData>"
    "<row r=\"1\">" + is("A1", "表題") + "</row>"
    "<row r=\"3\">" + s("A3", 0) + s("B3", 3) + s("C3", 1) + s("D3", 2) + "</row>"
    "<row r=\"4\">" + is("A4", "LOAD-01") + "</row>"
    "<row r=\"5\">" + s("A5", 4) + "<c r=\"B5\"/><c r=\"E5\" s=\"1\"/></row>"
    "<row r=\"6\">" + is("A6", "load-03") + "</row>"
    "<row r=\"7\">" + is("A7", "ＬＯＡＤ-04") + "</row>"
    "<row r=\"8\">" + is("A8", "SAFE-01") + s("D8", 5, "4") + "</row>"
    "<row r=\"9\">" + is("A9", "SAFE-02") + s("B9", 7) + "<c r=\"D9\" t=\"str\"><f>A9</f><v>SAFE-02</v></c></row>"
    "<row r=\"10\">" + is("A10", "SAFE-03") + s("B10", 7) + "</row>"
    "<row r=\"11\">" + is("A11", "SAFE-04") + is("B11", "対象外です") + "</row>"
    "<row r=\"12\">" + is("A12", "SAFE-05") + s("C12", 6, "3") + "</row>"
    "<row r=\"13\" s=\"6\" customFormat=\"1\">" + is("A13", "SAFE-06") + "</row>"
    "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"A1:D1\"/></mergeCells></worksheet>";

const std::string kSecondSheet =
    "<worksheet xmlns=\"m\"><sheetData><row r=\"1\">" + is("A1", "ID") + is("B1", "結果") + is("C1", "メモ") + "</row>"
    "<row r=\"2\">" + is("A2", "LOAD-01") + "</row></sheetData></worksheet>";

const std::string kCover = "<worksheet xmlns=\"m\"><sheetData><row r=\"1\">" + is("A1", "表紙") + "</row></sheetData></worksheet>";

struct Book {
    std::string workbook =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<workbook xmlns=\"m\" xmlns:r=\"r\"><sheets>"
        "<sheet name=\"グラフ\" sheetId=\"4\" r:id=\"rId4\"/><sheet name=\"表紙\" sheetId=\"1\" r:id=\"rId1\"/>"
        "<sheet name=\"チェック\" sheetId=\"2\" r:id=\"rId2\"/><sheet name=\"予備\" sheetId=\"3\" r:id=\"rId3\"/>"
        "<sheet name=\"消えた\" sheetId=\"5\" r:id=\"rId9\"/></sheets><calcPr calcId=\"191029\"/></workbook>";
    std::string check = kCheckSheet;
    std::string rels =
        "<Relationships xmlns=\"p\"><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"x/worksheet\" Target=\"/xl/worksheets/sheet2.xml\"/>"
        "<Relationship Id=\"rId3\" Type=\"x/worksheet\" Target=\"worksheets/../worksheets/sheet3.xml\"/>"
        "<Relationship Id=\"rId4\" Type=\"x/chartsheet\" Target=\"chartsheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId5\" Type=\"x/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
    std::vector<testing::RawEntry> extra;
    bool deflate_check = false;
};

std::string build_book(const Book& b) {
    testing::RawArchive a;
    a.entries = {testing::deflated("[Content_Types].xml", "<Types/>"),
                 testing::deflated("_rels/.rels",
                                   "<Relationships xmlns=\"p\"><Relationship Id=\"rId1\" Type=\"x/officeDocument\" "
                                   "Target=\"xl/workbook.xml\"/></Relationships>"),
                 testing::deflated("xl/workbook.xml", b.workbook),
                 testing::stored("xl/_rels/workbook.xml.rels", b.rels),
                 testing::deflated("xl/worksheets/sheet1.xml", kCover),
                 b.deflate_check ? testing::deflated("xl/worksheets/sheet2.xml", b.check)
                                 : testing::stored("xl/worksheets/sheet2.xml", b.check),
                 testing::deflated("xl/worksheets/sheet3.xml", kSecondSheet),
                 testing::deflated("xl/sharedStrings.xml", kShared),
                 testing::deflated("xl/chartsheets/sheet1.xml", "<chartsheet/>")};
    a.entries[4].descriptor = true;
    for (const testing::RawEntry& e : b.extra) a.entries.push_back(e);
    a.comment = "book comment";
    return testing::build(a);
}

std::string part(const std::string& bytes, std::string_view name) {
    ZipArchive archive;
    std::string error, out;
    EXPECT_TRUE(read_zip(bytes, archive, error)) << error;
    const ZipEntry* e = find_zip_entry(archive, name);
    EXPECT_NE(e, nullptr) << name;
    if (e == nullptr) return {};
    EXPECT_TRUE(extract_zip_entry(archive, *e, 1 << 24, out, error)) << error;
    return out;
}

std::string raw_entry(const std::string& bytes, std::string_view name) {
    ZipArchive archive;
    std::string error;
    EXPECT_TRUE(read_zip(bytes, archive, error)) << error;
    const ZipEntry* e = find_zip_entry(archive, name);
    if (e == nullptr) return {};
    return bytes.substr(e->local_header_offset, e->data_end - e->local_header_offset);
}

TEST(SheetFill, PlanOfEveryActionAndTheIdsAround) {
    const std::string book = build_book({});
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite);
        const SheetFillResult dry = fill_test_sheet(book, kRun, {overwrite, false});
        ASSERT_TRUE(dry.ok) << dry.error;
        EXPECT_TRUE(dry.output.empty());
        const SheetPlan& p = dry.plan;
        EXPECT_EQ(p.overwrite, overwrite);
        EXPECT_EQ(p.sheets, (std::vector<std::string>{"チェック", "予備"}));
        struct Expected {
            const char* sheet;
            std::uint32_t row;
            const char* id;
            const char* result;
            SheetRowAction action;
        };
        const SheetRowAction filled = overwrite ? SheetRowAction::overwrite : SheetRowAction::skip_filled;
        const std::vector<Expected> rows = {
            {"チェック", 4, "LOAD-01", "合格", SheetRowAction::write},
            {"チェック", 5, "LOAD-02", "不合格", SheetRowAction::write},
            {"チェック", 8, "SAFE-01", "合格", filled},
            {"チェック", 9, "SAFE-02", "合格", SheetRowAction::skip_formula},
            {"チェック", 10, "SAFE-03", "合格", SheetRowAction::skip_not_applicable},
            {"チェック", 11, "SAFE-04", "未実施", SheetRowAction::write},
            {"チェック", 12, "SAFE-05", "", filled},
            {"チェック", 13, "SAFE-06", "不合格", SheetRowAction::write},
            {"予備", 2, "LOAD-01", "合格", SheetRowAction::write},
        };
        ASSERT_EQ(p.rows.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(rows[i].id);
            EXPECT_EQ(p.rows[i].sheet, rows[i].sheet);
            EXPECT_EQ(p.rows[i].row, rows[i].row);
            EXPECT_EQ(p.rows[i].id, rows[i].id);
            EXPECT_EQ(p.rows[i].result, rows[i].result);
            EXPECT_EQ(p.rows[i].action, rows[i].action);
        }
        EXPECT_EQ(p.duplicate_ids, std::vector<std::string>{"LOAD-01"});
        EXPECT_EQ(p.missing_ids, (std::vector<std::string>{"LOAD-03", "LOAD-04", "SYS-01"}));
        EXPECT_EQ(p.quarnel_added_ids, (std::vector<std::string>{"CORR-14", "AUTO-09"}));
        EXPECT_EQ(p.reference_ids, std::vector<std::string>{"REF-01"});
        EXPECT_EQ(p.unknown_ids, std::vector<std::string>{"load-03"});

        const SheetFillResult real = fill_test_sheet(book, kRun, {overwrite, true});
        ASSERT_TRUE(real.ok) << real.error;
        EXPECT_EQ(describe_sheet_plan(real.plan), describe_sheet_plan(dry.plan));
    }
}

// A sheet row whose id no catalogue knows is named once (it is never
// written); a catalogue id that this run did not report, a heading in the id
// column and a full-width id are not.
TEST(SheetFill, IdsNoCatalogueKnowsAreNamed) {
    Book b;
    const std::string extra = "<row r=\"14\">" + is("A14", "XXX-99") + "</row><row r=\"15\">" + is("A15", " XXX-99 ") +
                              "</row><row r=\"16\">" + is("A16", "LOAD-17") + "</row><row r=\"17\">" +
                              is("A17", "読み込み") + "</row><row r=\"18\">" + is("A18", "NOTE-2024-01") + "</row>";
    b.check.insert(b.check.find("</sheetData>"), extra);
    const SheetFillResult r = fill_test_sheet(build_book(b), kRun, {false, false});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.plan.unknown_ids, (std::vector<std::string>{"load-03", "XXX-99"}));
    EXPECT_NE(describe_sheet_plan(r.plan).find(
                  "  シートの行の ID で、どのカタログにもないもの（書かない。打ち間違いかもしれない）: 2（load-03、XXX-99）\n"),
              std::string::npos)
        << describe_sheet_plan(r.plan);
}

std::string between(const std::string& text, const std::string& from, const std::string& to) {
    const std::size_t a = text.find(from);
    if (a == std::string::npos) return "(missing " + from + ")";
    return text.substr(a, text.find(to, a) - a + to.size());
}

// The part without the cells of columns C and D in the given rows.
std::string without_cells(std::string doc, const std::set<std::uint32_t>& rows) {
    SharedStrings strings;
    std::string error;
    EXPECT_TRUE(parse_shared_strings(kShared, strings, error));
    WorksheetModel model;
    EXPECT_TRUE(parse_sheet_data(doc, strings, model, error)) << error;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    for (const WorksheetRow& row : model.rows)
        if (rows.count(row.number))
            for (const WorksheetCell& cell : row.cells)
                if (cell.column == 3 || cell.column == 4) spans.emplace_back(cell.start, cell.end);
    std::sort(spans.rbegin(), spans.rend());
    for (const auto& [start, end] : spans) doc.erase(start, end - start);
    return doc;
}

TEST(SheetFill, WritesCellsInPlaceAndKeepsEveryOtherByte) {
    const std::string book = build_book({});
    const SheetFillResult r = fill_test_sheet(book, kRun, {true, true});
    ASSERT_TRUE(r.ok) << r.error;
    const std::string sheet = part(r.output, "xl/worksheets/sheet2.xml");
    const std::string memo = "理由 LOAD-01 / Quarnel 1.0.0・2024-01-02T03:04:05・ハッシュ aaaaaaaaaaaa";
    EXPECT_EQ(between(sheet, "<row r=\"4\">", "</row>"),
              "<row r=\"4\">" + is("A4", "LOAD-01") +
                  "<c r=\"C4\" s=\"9\" t=\"inlineStr\"><is><t xml:space=\"preserve\">合格</t></is></c>"
                  "<c r=\"D4\" s=\"9\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + memo + "</t></is></c></row>");
    // Row 5: new cells between B5 and E5, in column order.
    EXPECT_NE(between(sheet, "<row r=\"5\">", "</row>").find("<c r=\"B5\"/><c r=\"C5\" s=\"9\" t=\"inlineStr\">"),
              std::string::npos);
    EXPECT_NE(between(sheet, "<row r=\"5\">", "</row>").find("</c><c r=\"E5\" s=\"1\"/></row>"), std::string::npos);
    // Overwritten memo keeps its style; the warning clears the old 合格 to an empty cell with its style.
    EXPECT_NE(sheet.find("<c r=\"D8\" s=\"4\" t=\"inlineStr\">"), std::string::npos);
    EXPECT_NE(sheet.find("<c r=\"C12\" s=\"3\"/><c r=\"D12\" s=\"9\" t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                         "警告（結果は人が決める）: 理由 SAFE-05"),
              std::string::npos);
    // Row style of a customFormat row wins over the column style; a crash is 不合格 with its prefix.
    EXPECT_NE(sheet.find("<c r=\"C13\" s=\"6\" t=\"inlineStr\"><is><t xml:space=\"preserve\">不合格</t></is></c>"
                         "<c r=\"D13\" s=\"6\" t=\"inlineStr\"><is><t xml:space=\"preserve\">落ちた: 理由 SAFE-06"),
              std::string::npos);
    // Formula and out-of-scope rows are untouched.
    EXPECT_EQ(between(sheet, "<row r=\"9\">", "</row>"), between(kCheckSheet, "<row r=\"9\">", "</row>"));
    EXPECT_EQ(between(sheet, "<row r=\"10\">", "</row>"), between(kCheckSheet, "<row r=\"10\">", "</row>"));
    EXPECT_NE(sheet.find("<mergeCells count=\"1\"><mergeCell ref=\"A1:D1\"/></mergeCells></worksheet>"), std::string::npos);

    // Every byte outside the edited cells is the user's: without the 結果 and
    // memo cells of the written rows, both parts are the same bytes.
    const std::set<std::uint32_t> written = {4, 5, 8, 11, 12, 13};
    EXPECT_EQ(without_cells(sheet, written), without_cells(kCheckSheet, written));
    std::string error;

    // Untouched entries are copied as raw records, the archive comment stays.
    for (const char* name : {"[Content_Types].xml", "_rels/.rels", "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet1.xml",
                             "xl/sharedStrings.xml", "xl/chartsheets/sheet1.xml"})
        EXPECT_EQ(raw_entry(r.output, name), raw_entry(book, name)) << name;
    ZipArchive out;
    ASSERT_TRUE(read_zip(r.output, out, error)) << error;
    EXPECT_EQ(out.comment, "book comment");
    EXPECT_EQ(part(r.output, "xl/workbook.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<workbook xmlns=\"m\" xmlns:r=\"r\"><sheets>"
              "<sheet name=\"グラフ\" sheetId=\"4\" r:id=\"rId4\"/><sheet name=\"表紙\" sheetId=\"1\" r:id=\"rId1\"/>"
              "<sheet name=\"チェック\" sheetId=\"2\" r:id=\"rId2\"/><sheet name=\"予備\" sheetId=\"3\" r:id=\"rId3\"/>"
              "<sheet name=\"消えた\" sheetId=\"5\" r:id=\"rId9\"/></sheets><calcPr calcId=\"191029\" fullCalcOnLoad=\"1\"/>"
              "</workbook>");
}

TEST(SheetFill, WithoutWritesTheWorkbookStaysAsItWas) {
    Book b;
    b.workbook = "<workbook xmlns=\"m\" xmlns:r=\"r\"><sheets><sheet name=\"表紙\" r:id=\"rId1\"/></sheets></workbook>";
    const std::string book = build_book(b);
    const SheetFillResult r = fill_test_sheet(book, kRun, {false, true});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.plan.sheets.empty());
    EXPECT_EQ(r.plan.missing_ids.size(), 11u);
    EXPECT_EQ(raw_entry(r.output, "xl/workbook.xml"), raw_entry(book, "xl/workbook.xml"));
    EXPECT_NE(describe_sheet_plan(r.plan).find("（確かめるためのシートが見つからない）"), std::string::npos);

    b.workbook = "<workbook xmlns=\"m\" xmlns:r=\"r\"><sheets><sheet name=\"チェック\" r:id=\"rId2\"/></sheets>"
                 "<calcPr fullCalcOnLoad=\"true\"/></workbook>";
    const std::string flagged = build_book(b);
    const SheetFillResult f = fill_test_sheet(flagged, kRun, {false, true});
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_GT(f.plan.written_rows(), 0u);
    EXPECT_EQ(raw_entry(f.output, "xl/workbook.xml"), raw_entry(flagged, "xl/workbook.xml"));
}

TEST(SheetFill, Refusals) {
    struct Case {
        const char* what;
        std::string book;
        std::string document;
        std::string error;
    };
    auto with = [](auto change) {
        Book b;
        change(b);
        return build_book(b);
    };
    std::vector<Case> cases = {
        {"bad result document", build_book({}), "{}", "結果を読めない: "},
        {"not a zip", "PK", kRun, "zip として読めない（.xlsx ではない。パスワードで暗号化した .xlsx と、.xls は読めない）"},
        {"macro workbook", with([](Book& b) { b.extra.push_back(testing::stored("XL/VBAPROJECT.BIN", "x")); }), kRun,
         "マクロ入りのブック（vbaProject.bin がある）は扱わない（.xlsm は書かない）"},
        {"sheet part missing", with([](Book& b) {
             b.rels.insert(b.rels.find("</Relationships>"),
                           "<Relationship Id=\"rId9\" Type=\"x/worksheet\" Target=\"worksheets/gone.xml\"/>");
         }),
         kRun, "シート「消えた」の部品（xl/worksheets/gone.xml）がない"},
        {"broken check sheet", with([](Book& b) { b.check.insert(b.check.find("<row r=\"4\">"), "<row r=\"0\"/>"); }), kRun,
         "シート「チェック」を読めない: 行の番号が正しくない"},
        {"broken workbook", with([](Book& b) { b.workbook += "<x/>"; }), kRun,
         "ブック（xl/workbook.xml）を読めない: いちばん外の要素が 2 つある（"},
        {"workbook relationships broken", with([](Book& b) { b.rels = "<Relationships>"; }), kRun,
         "ブックの関係（xl/_rels/workbook.xml.rels）を読めない: XML が途中で終わっている"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SheetFillResult r = fill_test_sheet(c.book, c.document, {false, true});
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.output.empty());
        EXPECT_TRUE(r.error.starts_with(c.error)) << r.error;
    }
}

TEST(SheetFill, PackageShapeRefusals) {
    struct Case {
        const char* what;
        std::vector<testing::RawEntry> entries;
        std::string error;
    };
    const std::string office = "<Relationships><Relationship Type=\"x/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    const std::vector<Case> cases = {
        {"no package relationships", {testing::stored("a.xml", "<a/>")}, ".xlsx の形ではない（_rels/.rels がない）"},
        {"unreadable package relationships", {testing::stored("_rels/.rels", "<r>")}, "_rels/.rels を読めない: XML が途中で終わっている"},
        {"no office document", {testing::stored("_rels/.rels", "<Relationships/>")}, ".xlsx の形ではない（ブックの部品が見つからない）"},
        {"workbook missing", {testing::stored("_rels/.rels", office)}, ".xlsx の形ではない（xl/workbook.xml がない）"},
        {"workbook relationships missing",
         {testing::stored("_rels/.rels", office), testing::stored("xl/workbook.xml", "<workbook/>")},
         "ブックの関係（xl/_rels/workbook.xml.rels）を読めない"},
        {"shared strings unreadable",
         {testing::stored("_rels/.rels", office), testing::stored("xl/workbook.xml", "<workbook/>"),
          testing::stored("xl/_rels/workbook.xml.rels", "<Relationships><Relationship Type=\"x/sharedStrings\" Target=\"s.xml\"/></Relationships>"),
          testing::stored("xl/s.xml", "<sst><si><t>&x;</t></si></sst>")},
         "共有の文字列（xl/s.xml）を読めない: 共有の文字列に、知らない文字参照がある"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::RawArchive a;
        a.entries = c.entries;
        const SheetFillResult r = fill_test_sheet(testing::build(a), kRun, {false, true});
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.starts_with(c.error)) << r.error;
        if (std::string(c.what) == "workbook relationships missing") EXPECT_EQ(r.error, c.error);
    }
}

TEST(SheetFill, HostileSizes) {
    std::string big(kZipMaxReadBytes + 1, 'P');
    SheetFillResult r = fill_test_sheet(big, kRun, {false, true});
    EXPECT_EQ(r.error, "テストシートのファイルが大きすぎる（268435457 バイト。268435456 バイトまで）");
    big.clear();
    big.shrink_to_fit();

    // A zip bomb: 200 MiB of blanks deflate to a few hundred kilobytes; the
    // part is refused before it is inflated.
    Book b;
    b.check = "<worksheet><sheetData>" + std::string(200u << 20, ' ') + "</sheetData></worksheet>";
    b.deflate_check = true;
    const std::string size = std::to_string(b.check.size());
    const std::string bomb = build_book(b);
    b.check.clear();
    b.check.shrink_to_fit();
    EXPECT_LT(bomb.size(), 2u << 20);
    r = fill_test_sheet(bomb, kRun, {false, true});
    EXPECT_EQ(r.error, "zip の項目「xl/worksheets/sheet2.xml」が大きすぎる（展開すると " + size + " バイト。134217728 バイトまで）");
}

}  // namespace
}  // namespace quarnel::core
