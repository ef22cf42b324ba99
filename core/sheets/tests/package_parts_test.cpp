#include "core/sheets/package_parts.h"

#include <gtest/gtest.h>

#include "core/sheets/tests/zip_builder.h"

namespace quarnel::core {
namespace {

TEST(PackageParts, PathsAndTargets) {
    EXPECT_EQ(rels_path_of("xl/workbook.xml"), "xl/_rels/workbook.xml.rels");
    EXPECT_EQ(rels_path_of(""), "_rels/.rels");
    EXPECT_EQ(part_directory("xl/worksheets/sheet1.xml"), "xl/worksheets/");
    EXPECT_EQ(part_directory("book.xml"), "");
    EXPECT_EQ(resolve_part_target("xl/", "worksheets/sheet1.xml"), "xl/worksheets/sheet1.xml");
    EXPECT_EQ(resolve_part_target("xl/", "/xl/styles.xml"), "xl/styles.xml");
    EXPECT_EQ(resolve_part_target("xl/", "../docProps/app.xml"), "docProps/app.xml");
    EXPECT_EQ(resolve_part_target("xl/", "../../../a.xml"), "a.xml");
    EXPECT_EQ(resolve_part_target("xl/", "./x//y.xml"), "xl/x/y.xml");
    EXPECT_EQ(resolve_part_target("", "C:\\evil\\..\\a.xml"), "C:\\evil\\..\\a.xml");
}

TEST(PackageParts, RelationshipsWithPrefixesAndExternalTargets) {
    std::vector<Relationship> rels;
    std::string error;
    ASSERT_TRUE(parse_relationships(
        "<p:Relationships xmlns:p=\"x\"><p:Relationship Id=\"rId1\" Type=\"t/worksheet\" Target=\"worksheets/s&amp;1.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"t/hyperlink\" Target=\"http://x\" TargetMode=\"External\"/>"
        "<Relationship Id=\"rId3\" Type=\"t\"/></p:Relationships>",
        "xl/", rels, error))
        << error;
    ASSERT_EQ(rels.size(), 3u);
    EXPECT_EQ(rels[0].target, "xl/worksheets/s&1.xml");
    EXPECT_EQ(rels[1].id, "rId2");
    EXPECT_EQ(rels[1].target, "");
    EXPECT_EQ(rels[2].target, "xl");
    EXPECT_FALSE(parse_relationships("<Relationships>", "", rels, error));
    EXPECT_EQ(error, "XML が途中で終わっている（「Relationships」が閉じていない）（15 バイトめのあたり）");
}

TEST(PackageParts, SharedStringsJoinRunsAndSkipPhonetics) {
    SharedStrings strings;
    std::string error;
    ASSERT_TRUE(parse_shared_strings(
        "<x:sst xmlns:x=\"m\"><x:si><x:t>ID</x:t></x:si><si/><si><r><t>合</t></r><r><rPr/><t xml:space=\"preserve\"> 格 </t></r>"
        "<rPh sb=\"0\" eb=\"1\"><t>ゴウ</t></rPh></si><si><t><![CDATA[a&b]]>&amp;</t></si><si><phoneticPr/></si></x:sst>",
        strings, error))
        << error;
    ASSERT_EQ(strings.size(), 5u);
    EXPECT_EQ(strings[0], "ID");
    EXPECT_EQ(strings[1], "");
    EXPECT_EQ(strings[2], "合 格 ");
    EXPECT_EQ(strings[3], "a&b&");
    EXPECT_EQ(strings[4], "");
    SharedStrings bad;
    EXPECT_FALSE(parse_shared_strings("<sst><si><t>&nbsp;</t></si></sst>", bad, error));
    EXPECT_EQ(error, "共有の文字列に、知らない文字参照がある");
}

TEST(PackageParts, WorkbookSheetsPrefixAndCalcPrPlace) {
    struct Case {
        std::string doc;
        bool has_calc;
        std::string insert_before;  // text at calc_pr_insert_at
        std::string prefix;
    };
    const std::vector<Case> cases = {
        {"<workbook><sheets/><calcPr calcId=\"1\" fullCalcOnLoad=\"true\"/><extLst/></workbook>", true, "<extLst/>", ""},
        {"<workbook><sheets/><extLst/></workbook>", false, "<extLst/>", ""},
        {"<x:workbook xmlns:x=\"m\"><x:sheets/></x:workbook>", false, "</x:workbook>", "x:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doc);
        WorkbookInfo info;
        std::string error;
        ASSERT_TRUE(read_workbook(c.doc, info, error)) << error;
        EXPECT_EQ(info.has_calc_pr, c.has_calc);
        EXPECT_EQ(info.full_calc_on_load, c.has_calc);
        EXPECT_EQ(c.doc.substr(info.calc_pr_insert_at, c.insert_before.size()), c.insert_before);
        EXPECT_EQ(info.root_prefix, c.prefix);
    }
    WorkbookInfo info;
    std::string error;
    ASSERT_TRUE(read_workbook("<workbook xmlns:r=\"r\" xmlns:q=\"r\"><sheets><sheet name=\"表&amp;1\" id=\"no\" r:id=\"rId3\"/>"
                              "<sheet name=\"b\" q:id=\"rId4\"/><sheet/></sheets></workbook>",
                              info, error));
    ASSERT_EQ(info.sheets.size(), 3u);
    EXPECT_EQ(info.sheets[0].name, "表&1");
    EXPECT_EQ(info.sheets[0].relationship_id, "rId3");
    EXPECT_EQ(info.sheets[1].relationship_id, "rId4");
    EXPECT_EQ(info.sheets[2].relationship_id, "");
    WorkbookInfo empty;
    ASSERT_TRUE(read_workbook("<workbook/>", empty, error));
    EXPECT_EQ(empty.calc_pr_insert_at, 0u);
}

TEST(PackageParts, ExtractionBudgetHoldsForTheWholeJob) {
    testing::RawArchive a;
    a.entries = {testing::deflated("a.xml", std::string(1000, 'a'))};
    const std::string bytes = testing::build(a);
    ZipArchive archive;
    std::string error;
    ASSERT_TRUE(read_zip(bytes, archive, error));
    std::string content;
    bool found = true;
    PartExtractor missing{&archive, 0};
    ASSERT_TRUE(extract_part(missing, "b.xml", content, found, error));
    EXPECT_FALSE(found);
    EXPECT_EQ(missing.extracted_total, 0u);

    PartExtractor exact{&archive, kPartsMaxTotalBytes - 1000};
    ASSERT_TRUE(extract_part(exact, "A.XML", content, found, error)) << error;
    EXPECT_TRUE(found);
    EXPECT_EQ(exact.extracted_total, kPartsMaxTotalBytes);
    PartExtractor over{&archive, kPartsMaxTotalBytes - 999};
    EXPECT_FALSE(extract_part(over, "a.xml", content, found, error));
    EXPECT_EQ(error, "展開する部品の合計が大きすぎる（536870912 バイトまで）");
    EXPECT_TRUE(content.empty());
}

}  // namespace
}  // namespace quarnel::core
