#include <gtest/gtest.h>

#include "core/sheets/cell_edits.h"
#include "core/sheets/worksheet_model.h"

namespace quarnel::core {
namespace {

std::string sheet(std::string_view rows, std::string_view before = "") {
    return "<worksheet xmlns=\"m\">" + std::string(before) + "<sheetData>" + std::string(rows) + "</sheetData></worksheet>";
}

std::string inline_cell(std::string_view ref, std::string_view text) {
    return "<c r=\"" + std::string(ref) + "\" t=\"inlineStr\"><is><t>" + std::string(text) + "</t></is></c>";
}

const std::string kHeader3 = "<row r=\"3\">" + inline_cell("A3", "ID") + inline_cell("B3", "結果") + inline_cell("C3", "メモ") + "</row>";

WorksheetModel model_of(const std::string& doc, const SharedStrings& strings = {}) {
    WorksheetModel model;
    std::string error;
    EXPECT_TRUE(parse_sheet_data(doc, strings, model, error)) << error;
    return model;
}

std::string error_of(const std::string& doc) {
    WorksheetModel model;
    std::string error;
    EXPECT_FALSE(parse_sheet_data(doc, {}, model, error));
    return error;
}

TEST(WorksheetModel, HeaderSearch) {
    struct Case {
        const char* what;
        std::string doc;
        bool found;
        std::uint32_t row, id, result, memo, scope;
    };
    const std::string memo_both = "<row r=\"2\">" + inline_cell("A2", " ID ") + inline_cell("B2", "メモ") + inline_cell("C2", "結果") +
                                  inline_cell("D2", "メモ（理由・証跡）") + inline_cell("E2", "対象") + "</row>";
    const std::vector<Case> cases = {
        {"header in row 3", sheet(kHeader3), true, 3, 1, 2, 3, 0},
        {"both memo words, blanks around ID", sheet(memo_both), true, 2, 1, 3, 4, 5},
        {"header in row 10", sheet("<row r=\"10\">" + inline_cell("A10", "ID") + inline_cell("B10", "結果") + inline_cell("C10", "メモ") + "</row>"),
         true, 10, 1, 2, 3, 0},
        {"header in row 11", sheet("<row r=\"11\">" + inline_cell("A11", "ID") + inline_cell("B11", "結果") + inline_cell("C11", "メモ") + "</row>"),
         false, 0, 0, 0, 0, 0},
        {"no 結果", sheet("<row r=\"1\">" + inline_cell("A1", "ID") + inline_cell("B1", "メモ（理由・証跡）") + "</row>"), false, 0, 0, 0, 0, 0},
        {"first complete row wins",
         sheet("<row r=\"1\">" + inline_cell("A1", "ID") + "</row>" + kHeader3 + "<row r=\"4\">" + inline_cell("C4", "ID") + inline_cell("D4", "結果") +
               inline_cell("E4", "メモ") + "</row>"),
         true, 3, 1, 2, 3, 0},
        {"full-width ＩＤ is no header", sheet("<row r=\"1\">" + inline_cell("A1", "ＩＤ") + inline_cell("B1", "結果") + inline_cell("C1", "メモ") + "</row>"),
         false, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WorksheetModel m = model_of(c.doc);
        EXPECT_EQ(m.header_found, c.found);
        if (!c.found) continue;
        EXPECT_EQ(m.header_row, c.row);
        EXPECT_EQ(m.id_column, c.id);
        EXPECT_EQ(m.result_column, c.result);
        EXPECT_EQ(m.memo_column, c.memo);
        EXPECT_EQ(m.scope_column, c.scope);
    }
}

TEST(WorksheetModel, SharedStringsReferencesAndCellTexts) {
    SharedStrings strings;
    for (const char* s : {"ID", "結果", "メモ", "LOAD-01", "x", "y", "z"}) strings.push_back(s);
    const std::string doc = sheet(
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v> 0 </v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\" t=\"s\"><v>2</v></c></row>"
        "<row><c t=\"s\"><v>3</v></c><c r=\"B2\" t=\"s\"><v>6</v></c><c r=\"C2\" t=\"str\"><f>A1</f><v>cached</v></c></row>"
        "<row r=\"3\"><c r=\"a3\" t=\"inlineStr\"><is><r><t>LOAD</t></r><r><t>-02</t></r><rPh><t>ロード</t></rPh></is></c>"
        "<c t=\"s\"><v></v></c><c s=\"5\"/></row>"
        "<row r=\"4\"/>"
        "<row r=\"5\"><c r=\"B5\"><v>1</v></c></row>");
    const WorksheetModel m = model_of(doc, strings);
    ASSERT_TRUE(m.header_found);
    ASSERT_EQ(m.rows.size(), 2u);  // rows 4 and 5 have no ID cell
    const WorksheetRow& r2 = m.rows[0];
    EXPECT_EQ(r2.number, 2u);
    EXPECT_EQ(row_cell(r2, 1)->text, "LOAD-01");
    EXPECT_EQ(row_cell(r2, 2)->text, "z");
    EXPECT_TRUE(row_cell(r2, 3)->has_formula);
    EXPECT_EQ(row_cell(r2, 3)->text, "cached");
    const WorksheetRow& r3 = m.rows[1];
    EXPECT_EQ(row_cell(r3, 1)->text, "LOAD-02");
    EXPECT_EQ(row_cell(r3, 2)->text, "");
    const WorksheetCell* c3 = row_cell(r3, 3);
    ASSERT_NE(c3, nullptr);
    EXPECT_EQ(c3->style, "5");
    EXPECT_EQ(doc.substr(c3->start, c3->end - c3->start), "<c s=\"5\"/>");
    EXPECT_EQ(doc.substr(r3.end_offset, 6), "</row>");
}

TEST(WorksheetModel, BadReferencesRowNumbersAndLateFaults) {
    EXPECT_EQ(error_of(sheet("<row r=\"0\"/>")), "行の番号が正しくない: 0");
    // References are read as the format defines them: a row number that is
    // not a positive number in range, and a cell whose row part is not its
    // row's number, are refused with the reference, never read past.
    const std::pair<std::string, std::string> broken[] = {
        {"<row r=\"-1\">" + inline_cell("A-1", "LOAD-01") + "</row>", "行の番号が正しくない: -1"},
        {"<row r=\"4x\"/>", "行の番号が正しくない: 4x"},
        {"<row r=\" 4\"/>", "行の番号が正しくない:  4"},
        {"<row>" + inline_cell("A-1", "LOAD-01") + "</row>", "セルの参照「A-1」を読めない"},
        {"<row r=\"4\">" + inline_cell("A4x", "LOAD-01") + "</row>", "セルの参照「A4x」を読めない"},
        {"<row r=\"5\">" + inline_cell("B7", "LOAD-01") + "</row>", "セルの参照「B7」が、その行（5）と合わない"},
        {"<row r=\"4\">" + inline_cell("A0", "LOAD-01") + "</row>", "セルの参照「A0」が、その行（4）と合わない"},
    };
    for (const auto& [rows, message] : broken) {
        SCOPED_TRACE(rows);
        EXPECT_EQ(error_of(sheet(kHeader3 + rows)), message);
    }
    // A cell whose reference gives only its column, or its own row, is read.
    const WorksheetModel given = model_of(sheet(kHeader3 + "<row r=\"4\">" + inline_cell("A", "LOAD-01") +
                                                inline_cell("b4", "x") + "</row>"));
    ASSERT_EQ(given.rows.size(), 1u);
    EXPECT_EQ(row_cell(given.rows[0], 2)->text, "x");
    EXPECT_EQ(error_of(sheet("<row><c r=\"XFE1\"/></row>")), "セルの参照「XFE1」を読めない");
    EXPECT_EQ(error_of(sheet("<row><c r=\"12\"/></row>")), "セルの参照「12」を読めない");
    std::string wide = "<row>";
    for (int i = 0; i <= 16384; ++i) wide += "<c/>";
    EXPECT_EQ(error_of(sheet(wide + "</row>")), "セルの参照「」を読めない");
    EXPECT_EQ(error_of(sheet(kHeader3 + "<row><c><v>&bad;</v></c></row>")), "セルの値に、知らない文字参照がある");
    EXPECT_EQ(error_of(sheet(kHeader3 + "<row>" + inline_cell("A4", "&bad;") + "</row>")), "セルの文字に、知らない文字参照がある");
    EXPECT_EQ(error_of(sheet("<row><c></row>")), "終わりのタグ「row」が、開始のタグと合わない（40 バイトめのあたり）");
    WorksheetModel none = model_of("<worksheet><sheetData/></worksheet>");
    EXPECT_FALSE(none.header_found);
}

// A shared-string cell names an item of the workbook's table: one that names
// none makes a sheet no reader opens, so it is refused with its cell, in any
// column, in the header search and in the rows of a sheet without a header.
TEST(WorksheetModel, SharedStringsTheTableDoesNotHoldAreRefused) {
    SharedStrings three;
    for (const char* s : {"ID", "結果", "メモ"}) three.push_back(s);
    const std::string header = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                               "<c r=\"C1\" t=\"s\"><v>2</v></c></row>";
    struct Case {
        const char* what;
        std::string doc;
        SharedStrings strings;
        std::string error;
    };
    const Case cases[] = {
        {"ID cell at 2^32", sheet(header + "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>4294967296</v></c></row>"), three,
         "セル「A2」の共有の文字列の番号「4294967296」が、共有の文字列の表（3 個、0〜2 番）の外にある"},
        {"one past the table, in a column nobody reads",
         sheet(header + "<row r=\"2\">" + inline_cell("A2", "LOAD-01") + "<c r=\"Z2\" t=\"s\"><v> 3 </v></c></row>"), three,
         "セル「Z2」の共有の文字列の番号「3」が、共有の文字列の表（3 個、0〜2 番）の外にある"},
        {"no table at all, a header cell without r",
         sheet("<row><c t=\"s\"><v>0</v></c></row>"), {},
         "セル「A1」の共有の文字列の番号「0」が指す先がない（ブックに共有の文字列が 1 つもない）"},
        {"not a number", sheet(header + "<row r=\"2\"><c r=\"B2\" t=\"s\"><v>-1</v></c></row>"), three,
         "セル「B2」の共有の文字列の番号「-1」が、番号ではない"},
        {"a long value, shown in part", sheet(header + "<row r=\"2\"><c r=\"B2\" t=\"s\"><v>" + std::string(5000, '9') + "</v></c></row>"),
         three, "セル「B2」の共有の文字列の番号「" + std::string(40, '9') + "…」が、共有の文字列の表（3 個、0〜2 番）の外にある"},
        {"past the header search of a sheet without a header",
         sheet("<row r=\"11\"/><row r=\"500\"><c r=\"D500\" t=\"s\"><v>9</v></c></row>"), three,
         "セル「D500」の共有の文字列の番号「9」が、共有の文字列の表（3 個、0〜2 番）の外にある"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorksheetModel model;
        std::string error;
        EXPECT_FALSE(parse_sheet_data(c.doc, c.strings, model, error));
        EXPECT_EQ(error, c.error);
    }
    // An empty value names nothing and reads as an empty cell; the last item
    // of the table is still one; a row out of order after row 11 does not
    // start the header search again.
    const WorksheetModel fine = model_of(
        sheet(header + "<row r=\"2\">" + inline_cell("A2", "LOAD-01") + "<c r=\"B2\" t=\"s\"><v></v></c>"
              "<c r=\"C2\" t=\"s\"><v>2</v></c></row>"),
        three);
    ASSERT_EQ(fine.rows.size(), 1u);
    EXPECT_EQ(row_cell(fine.rows[0], 2)->text, "");
    EXPECT_EQ(row_cell(fine.rows[0], 3)->text, "メモ");
    EXPECT_FALSE(model_of(sheet("<row r=\"11\"/>" + header), three).header_found);
}

// The rows that matter end the reading of cells, not of the part: damage
// anywhere in it is refused, and so is a header the sheet cannot have.
TEST(WorksheetModel, DamageAnywhereInThePartIsRefused) {
    struct Case {
        const char* what;
        std::string doc;
        std::string error_start;
    };
    const std::string header = "<row r=\"1\">" + inline_cell("A1", "ID") + inline_cell("B1", "結果");
    const Case cases[] = {
        {"ill-formed after sheetData", sheet(kHeader3).substr(0, sheet(kHeader3).size() - 12) + "<broken</worksheet>",
         "タグ「broken」"},
        {"a second root after the part", sheet(kHeader3) + "<broken", "いちばん外の要素が 2 つある"},
        {"ill-formed after row 11 without a header", sheet("<row r=\"11\"/><row r=\"12\"><c></row>"),
         "終わりのタグ「row」が、開始のタグと合わない"},
        {"NUL in a header cell", sheet(header + inline_cell("C1", std::string("メモ\0", 7)) + "</row>"),
         "XML に使えない制御文字（NUL など）がある"},
        {"invalid UTF-8 in a header cell", sheet(header + inline_cell("C1", "メモ\xff") + "</row>"),
         "UTF-8 として正しくないバイトがある"},
        {"row past the last", sheet(kHeader3 + "<row r=\"1048577\"/>"), "行の番号が正しくない"},
        {"row past the last, counted on", sheet(kHeader3 + "<row r=\"1048576\"/><row/>"), "行の番号が正しくない"},
        // Numbers are read in full width: ten digits and more neither wrap
        // round at 32 bits nor count as absent (which would number the row
        // on from the last one).
        {"row 2^32 + 1", sheet(kHeader3 + "<row r=\"4294967297\"/>"), "行の番号が正しくない"},
        {"row past 64 bits", sheet(kHeader3 + "<row r=\"99999999999999999999999\"/>"), "行の番号が正しくない"},
        {"row 0 in ten digits", sheet(kHeader3 + "<row r=\"0000000000\"/>"), "行の番号が正しくない"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(error_of(c.doc).rfind(c.error_start, 0), 0u) << error_of(c.doc);
    }
    // Leading zeros past nine digits still give the row's own number.
    const WorksheetModel zeros = model_of(sheet(kHeader3 + "<row r=\"00000000004\">" + inline_cell("A4", "LOAD-01") + "</row>"));
    ASSERT_EQ(zeros.rows.size(), 1u);
    EXPECT_EQ(zeros.rows[0].number, 4u);
    // The last row a sheet can have is still a row.
    EXPECT_EQ(model_of(sheet(kHeader3 + "<row r=\"1048576\">" + inline_cell("A1048576", "LOAD-01") + "</row>")).rows.size(), 1u);
}

TEST(WorksheetModel, RowsOutOfOrderBomPrefixAndColumnStyles) {
    const std::string doc = "\xEF\xBB\xBF<x:worksheet xmlns:x=\"m\"><x:cols><x:col min=\"1\" max=\"3\" style=\"4\"/>"
                            "<x:col min=\"2\" max=\"1\" style=\"9\"/><x:col min=\"4\" max=\"4\"/></x:cols><x:sheetData>"
                            "<x:row r=\"5\"><x:c r=\"A5\" t=\"inlineStr\"><x:is><x:t>ID</x:t></x:is></x:c>"
                            "<x:c r=\"B5\" t=\"inlineStr\"><x:is><x:t>結果</x:t></x:is></x:c>"
                            "<x:c r=\"C5\" t=\"inlineStr\"><x:is><x:t>メモ</x:t></x:is></x:c></x:row>"
                            "<x:row r=\"3\"><x:c r=\"A3\"><x:v>1</x:v></x:c></x:row>"
                            "<x:row r=\"6\" s=\"7\" customFormat=\"1\"><x:c r=\"A6\"><x:v>2</x:v></x:c></x:row>"
                            "</x:sheetData></x:worksheet>";
    const WorksheetModel m = model_of(doc);
    EXPECT_EQ(m.element_prefix, "x:");
    ASSERT_EQ(m.column_styles.size(), 1u);
    EXPECT_EQ(m.column_styles[0].style, "4");
    ASSERT_EQ(m.rows.size(), 1u);
    EXPECT_EQ(m.rows[0].number, 6u);
    EXPECT_EQ(m.rows[0].style, "7");
    EXPECT_EQ(doc.substr(row_cell(m.rows[0], 1)->start, 6), "<x:c r");
}

// Applies the edits of one row to `doc`.
std::string edit_row(const std::string& doc, std::uint32_t row_number,
                     const std::vector<std::pair<std::uint32_t, std::string>>& writes) {
    SharedStrings strings;
    strings.push_back("old");
    const WorksheetModel m = model_of(doc, strings);
    std::vector<CellEdit> edits;
    for (const WorksheetRow& row : m.rows)
        if (row.number == row_number)
            for (const auto& [column, text] : writes) write_row_cell(m, row, column, text, edits);
    return apply_cell_edits(doc, edits);
}

std::string header_with(std::string_view result, std::string_view memo) {
    return "<row r=\"1\">" + inline_cell("A1", "ID") + inline_cell(std::string(result) + "1", "結果") + inline_cell(std::string(memo) + "1", "メモ") +
           "</row>";
}

TEST(CellEdits, InsertionsKeepColumnOrderAndEveryOtherByte) {
    struct Case {
        const char* what;
        std::string header_result, header_memo, row;
        std::vector<std::pair<std::uint32_t, std::string>> writes;
        std::string expected_row;
    };
    const std::vector<Case> cases = {
        {"C and D before E", "C", "D", "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\"/><c r=\"E2\"/></row>",
         {{3, "合格"}, {4, "m"}},
         "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\"/><c r=\"C2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">合格</t>"
         "</is></c><c r=\"D2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">m</t></is></c><c r=\"E2\"/></row>"},
        {"D before the end tag", "D", "E", "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\"/></row>", {{4, "x"}},
         "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\"/><c r=\"D2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">x</t>"
         "</is></c></row>"},
        {"new B, then replaced D", "B", "D", "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"D2\" s=\"3\"><v>9</v></c><c r=\"F2\"/></row>",
         {{2, "b"}, {4, "d&<\r\n"}},
         "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">b</t></is></c>"
         "<c r=\"D2\" s=\"3\" t=\"inlineStr\"><is><t xml:space=\"preserve\">d&amp;&lt;&#13;\n</t></is></c><c r=\"F2\"/></row>"},
        {"empty text keeps reference and style", "B", "C", "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\" s=\"3\" t=\"s\"><v>0</v></c></row>",
         {{2, ""}}, "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\" s=\"3\"/></row>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = "<worksheet><sheetData>" + header_with(c.header_result, c.header_memo);
        const std::string after = "</sheetData><extra a='1'/></worksheet>";
        const std::string out = edit_row(before + c.row + after, 2, c.writes);
        EXPECT_EQ(out, before + c.expected_row + after);
    }
}

TEST(CellEdits, StylesOfNewCellsAndPrefixes) {
    const std::string cols = "<cols><col min=\"2\" max=\"3\" style=\"5\"/><col min=\"1\" max=\"9\" style='a\"b'/></cols>";
    const std::string base = "<worksheet>" + cols + "<sheetData>" + header_with("B", "D");
    const std::string custom = base + "<row r=\"2\" s=\"7\" customFormat=\"1\"><c r=\"A2\"><v>1</v></c></row></sheetData></worksheet>";
    EXPECT_NE(edit_row(custom, 2, {{2, "x"}}).find("<c r=\"B2\" s=\"7\" t=\"inlineStr\">"), std::string::npos);
    const std::string plain = base + "<row r=\"2\" s=\"7\"><c r=\"A2\"><v>1</v></c></row></sheetData></worksheet>";
    EXPECT_NE(edit_row(plain, 2, {{2, "x"}}).find("<c r=\"B2\" s=\"5\" t=\"inlineStr\">"), std::string::npos);
    // A raw style holding a double quote goes between single quotes, so the
    // part stays well-formed.
    const std::string quoted = edit_row(plain, 2, {{4, "y"}});
    EXPECT_NE(quoted.find("<c r=\"D2\" s='a\"b' t=\"inlineStr\">"), std::string::npos);
    EXPECT_TRUE(model_of(quoted).header_found);

    EXPECT_EQ(write_inline_string_cell("x:", 16384, 7, "", "t"),
              "<x:c r=\"XFD7\" t=\"inlineStr\"><x:is><x:t xml:space=\"preserve\">t</x:t></x:is></x:c>");
    EXPECT_EQ(column_letters(703), "AAA");
    EXPECT_EQ(column_letters(26), "Z");
    EXPECT_EQ(column_letters(27), "AA");
    EXPECT_EQ(write_inline_string_cell("", 1, 1, "3", "=SUM(A1)"),
              "<c r=\"A1\" s=\"3\" t=\"inlineStr\"><is><t xml:space=\"preserve\">=SUM(A1)</t></is></c>");
}

TEST(CellEdits, FullCalcOnLoad) {
    auto info_of = [](const std::string& doc) {
        WorkbookInfo info;
        std::string error;
        EXPECT_TRUE(read_workbook(doc, info, error)) << error;
        return info;
    };
    const std::string with = "<workbook><sheets/><calcPr calcId=\"191029\" fullCalcOnLoad=\"0\" x='say \"hi\"'/></workbook>";
    EXPECT_EQ(set_full_calc_on_load(with, info_of(with)),
              "<workbook><sheets/><calcPr calcId=\"191029\" x='say \"hi\"' fullCalcOnLoad=\"1\"/></workbook>");
    const std::string open = "<x:workbook xmlns:x=\"m\"><x:calcPr calcId='1'><x:e/></x:calcPr></x:workbook>";
    EXPECT_EQ(set_full_calc_on_load(open, info_of(open)),
              "<x:workbook xmlns:x=\"m\"><x:calcPr calcId=\"1\" fullCalcOnLoad=\"1\"><x:e/></x:calcPr></x:workbook>");
    const std::string before_ext = "<workbook><sheets/><extLst/></workbook>";
    EXPECT_EQ(set_full_calc_on_load(before_ext, info_of(before_ext)),
              "<workbook><sheets/><calcPr fullCalcOnLoad=\"1\"/><extLst/></workbook>");
    const std::string none = "<workbook><sheets/></workbook>";
    EXPECT_EQ(set_full_calc_on_load(none, info_of(none)), "<workbook><sheets/><calcPr fullCalcOnLoad=\"1\"/></workbook>");
    const std::string done = "<workbook><calcPr fullCalcOnLoad=\"true\"/></workbook>";
    EXPECT_EQ(set_full_calc_on_load(done, info_of(done)), done);

    std::vector<CellEdit> past{{100, 100, 1, "x"}};
    EXPECT_THROW(apply_cell_edits("short", past), std::out_of_range);
}

}  // namespace
}  // namespace quarnel::core
