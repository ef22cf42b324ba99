#include "core/sheets/new_sheet_xlsx.h"

#include <gtest/gtest.h>

#include "core/sheets/package_parts.h"
#include "core/sheets/worksheet_model.h"
#include "core/sheets/xml_reader.h"
#include "core/sheets/zip.h"

namespace quarnel::core {
namespace {

ResultDocument document() {
    ResultDocument d;
    RunRecord& r = d.record;
    r.run_id = "20240102-030405-abcdef";
    r.hash = "0123456789abcdef0123";
    r.version = "1.2.3";
    r.file_name = "Gain.vst3";
    r.name = "Gain";
    r.vendor = "Quarnel";
    r.started_at = "2024-01-02T03:04:05";
    r.preset = "standard";
    r.strictness = "normal";
    r.plugin_kind = "auto";
    r.kinds = "エフェクト";
    r.quarnel_version = "1.0.0";
    return d;
}

std::map<std::string, std::string> parts_of(const std::string& bytes, std::vector<std::string>* names = nullptr) {
    ZipArchive archive;
    std::string error;
    EXPECT_TRUE(read_zip(bytes, archive, error)) << error;
    std::map<std::string, std::string> parts;
    for (const ZipEntry& e : archive.entries) {
        if (names) names->push_back(e.name);
        std::string content;
        EXPECT_TRUE(extract_zip_entry(archive, e, kPartMaxBytes, content, error)) << error;
        std::string xml_error;
        XmlReader reader(content);
        XmlEvent ev;
        while (parse_xml(reader, ev)) {
        }
        EXPECT_EQ(reader.error, "") << e.name;
        parts[e.name] = content;
    }
    return parts;
}

// The text of the cell `ref` ("F7") in the worksheet, through our own reader.
std::string cell_text(const std::string& sheet, unsigned row, std::uint32_t column) {
    std::string needle = "<c r=\"" + std::string(1, static_cast<char>('A' + column - 1)) + std::to_string(row) + "\"";
    const std::size_t at = sheet.find(needle);
    if (at == std::string::npos) return "(none)";
    const std::size_t end = sheet.find("</c>", at);
    const std::size_t empty = sheet.find("/>", at);
    if (empty < sheet.find('>', at) + 1 && (end == std::string::npos || empty < end)) return "";
    const std::size_t t = sheet.find("<t xml:space=\"preserve\">", at) + 24;
    std::string out;
    decode_xml_text(sheet.substr(t, sheet.find("</t>", t) - t), out);
    return out;
}

TEST(NewTestSheet, PackageWithTheCatalogueAndResults) {
    const std::vector<SheetExportRow> rows = {{"LOAD-01", "合格", "m1 / stamp"},
                                              {"LOAD-01", "不合格", "second"},
                                              {"ZZZ-1", "", "警告（結果は人が決める）: w & <x>"},
                                              {"ZZZ-1", "合格", "again"},
                                              {"ZZZ-2", "未実施", "line\nbreak"}};
    const std::string bytes = write_test_sheet_xlsx(document(), rows, sheet_catalogue());
    EXPECT_EQ(bytes, write_test_sheet_xlsx(document(), rows, sheet_catalogue()));
    std::vector<std::string> names;
    const auto parts = parts_of(bytes, &names);
    EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                               "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet1.xml", "xl/styles.xml"}));
    const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
    EXPECT_NE(parts.at("xl/workbook.xml").find("<definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"0\" hidden=\"1\">"
                                                 "'テストシート'!$A$5:$G$172</definedName>"),
              std::string::npos);
    EXPECT_NE(sheet.find("<dimension ref=\"A1:G172\"/>"), std::string::npos);
    EXPECT_NE(sheet.find("<autoFilter ref=\"A5:G172\"/>"), std::string::npos);
    EXPECT_NE(sheet.find("sqref=\"F6:F172\"><formula1>\"合格,不合格,対象外,未実施\"</formula1>"), std::string::npos);
    EXPECT_NE(sheet.find("<pane ySplit=\"5\" topLeftCell=\"A6\" activePane=\"bottomLeft\" state=\"frozen\"/>"), std::string::npos);
    EXPECT_EQ(cell_text(sheet, 1, 1), "Plugin Quarnel の結果（オーディオプラグインテストシート v1.2 の項目）");
    EXPECT_EQ(cell_text(sheet, 2, 1), "プラグイン: Gain 1.2.3（Quarnel）・Gain.vst3");
    EXPECT_EQ(cell_text(sheet, 3, 1),
              "実行: 2024-01-02T03:04:05・実行の ID 20240102-030405-abcdef・段階 standard・厳しさ normal・種類 エフェクト"
              "・Quarnel 1.0.0・ハッシュ 0123456789ab");
    EXPECT_EQ(cell_text(sheet, 5, 7), "メモ（理由・証跡）");
    EXPECT_EQ(cell_text(sheet, 6, 5), "自動（v1）");
    EXPECT_EQ(cell_text(sheet, 6, 6), "合格");
    EXPECT_EQ(cell_text(sheet, 6, 7), "m1 / stamp");
    EXPECT_EQ(cell_text(sheet, 7, 6), "");
    EXPECT_NE(sheet.find("<c r=\"F7\" s=\"2\"/>"), std::string::npos);
    EXPECT_EQ(cell_text(sheet, 6 + 27, 5), "人");  // SAFE-09, no scope shown
    EXPECT_EQ(cell_text(sheet, 171, 1), "ZZZ-1");
    EXPECT_EQ(cell_text(sheet, 171, 4), "（項目の一覧にない ID）");
    EXPECT_EQ(cell_text(sheet, 171, 7), "警告（結果は人が決める）: w & <x>");
    EXPECT_NE(sheet.find("w &amp; &lt;x&gt;"), std::string::npos);
    EXPECT_EQ(cell_text(sheet, 172, 7), "line\nbreak");
    EXPECT_EQ(cell_text(sheet, 173, 1), "(none)");
    const std::string& styles = parts.at("xl/styles.xml");
    for (const char* count : {"<fonts count=\"4\">", "<fills count=\"3\">", "<borders count=\"2\">",
                              "<cellStyleXfs count=\"1\">", "<cellXfs count=\"5\">", "<cellStyles count=\"1\">"})
        EXPECT_NE(styles.find(count), std::string::npos) << count;
}

TEST(NewTestSheet, SmallestFormAndTitleLines) {
    ResultDocument d = document();
    d.record.name = "";
    d.record.vendor = "";
    d.record.version = "";
    d.record.plugin_kind = "none";
    d.record.preset = "";
    int last = 0;
    const std::string sheet = sheet1_xml(d, {}, SheetCatalogue{}, last);
    EXPECT_EQ(last, 5);
    EXPECT_EQ(sheet.find("dataValidations"), std::string::npos);
    EXPECT_NE(workbook_xml(last).find("$A$5:$G$5<"), std::string::npos);
    EXPECT_EQ(cell_text(sheet, 1, 1), "Plugin Quarnel の結果（テストシート の項目）");
    EXPECT_EQ(cell_text(sheet, 2, 1), "プラグイン: Gain.vst3");
    EXPECT_NE(cell_text(sheet, 3, 1).find("・段階 ・厳しさ normal・種類の調整なし・Quarnel"), std::string::npos);
    d.record.name = "Gain.vst3";
    sheet1_xml(d, {}, SheetCatalogue{}, last);
    EXPECT_EQ(cell_text(sheet1_xml(d, {}, SheetCatalogue{}, last), 2, 1), "プラグイン: Gain.vst3");
}

TEST(NewTestSheet, ClippingCountsUtf16Units) {
    const std::string exact(32767, 'a');
    EXPECT_EQ(clip_cell_text(exact), exact);
    const std::string over(32768, 'a');
    EXPECT_EQ(clip_cell_text(over), std::string(32766, 'a') + "…");
    // A character outside the BMP straddling the limit is left out whole.
    const std::string emoji = std::string(32765, 'a') + "\xF0\x9F\x98\x80" + "b";
    EXPECT_EQ(clip_cell_text(emoji), std::string(32765, 'a') + "…");
    const std::string broken = std::string(32767, 'a') + "\xE3";
    EXPECT_EQ(clip_cell_text(broken), std::string(32766, 'a') + "…");
    SheetItem item{"X-1", "X", "", "", "", "人", "-"};
    EXPECT_EQ(item_handling_text(item), "人");
    item.scope = "";
    EXPECT_EQ(item_handling_text(item), "人");
    item.scope = "Mac";
    EXPECT_EQ(item_handling_text(item), "人（Mac）");
    EXPECT_EQ(cell_ref('G', 170), "G170");
}

}  // namespace
}  // namespace quarnel::core
