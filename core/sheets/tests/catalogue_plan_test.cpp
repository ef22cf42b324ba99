#include <gtest/gtest.h>

#include <map>

#include "core/sheets/sheet_catalogue.h"
#include "core/sheets/sheet_plan.h"

namespace quarnel::core {
namespace {

TEST(SheetCatalogue, BuiltInTextHasEveryItemInOrder) {
    const SheetCatalogue& c = sheet_catalogue();
    EXPECT_EQ(&c, &sheet_catalogue());
    EXPECT_EQ(c.source, "オーディオプラグインテストシート v1.2");
    const std::vector<std::pair<std::string, int>> categories = {
        {"LOAD", 19}, {"SAFE", 10}, {"CORR", 14}, {"STATE", 14}, {"PERF", 7}, {"AUTO", 9}, {"UI", 15},
        {"MIDI", 11}, {"SYS", 19},  {"DIST", 20}, {"LEGAL", 6},  {"HOST", 8}, {"SELL", 13}};
    ASSERT_EQ(c.items.size(), 165u);
    std::size_t i = 0;
    for (const auto& [category, count] : categories) {
        for (int n = 1; n <= count; ++n, ++i) {
            const std::string id = category + (n < 10 ? "-0" : "-") + std::to_string(n);
            EXPECT_EQ(c.items[i].id, id);
            EXPECT_EQ(c.items[i].category, category);
        }
    }
    std::map<std::string, int> importance, how, scope;
    for (const SheetItem& item : c.items) {
        ++importance[item.importance];
        ++how[item.how];
        ++scope[item.scope];
        if (item.category == "HOST") EXPECT_EQ(item.category_name, "DAW での確認");
    }
    EXPECT_EQ(importance, (std::map<std::string, int>{{"必須", 23}, {"条件付き必須", 18}, {"高", 72}, {"中", 43}, {"低", 9}}));
    EXPECT_EQ(how, (std::map<std::string, int>{
                       {"自動", 87}, {"半自動", 16}, {"静的", 9}, {"外部ツール", 3}, {"人", 46}, {"扱わない", 4}}));
    EXPECT_EQ(scope, (std::map<std::string, int>{
                         {"v1", 99}, {"次の版", 7}, {"Mac", 10}, {"ARA", 6}, {"CLAP", 1}, {"—", 42}}));
    struct Row {
        std::size_t index;
        const char* importance;
        const char* text;
        const char* how;
        const char* scope;
    };
    for (const Row& r : std::vector<Row>{
             {0, "必須", "スキャン・読み込み・インスタンス作成・削除でクラッシュやフリーズをしない", "自動", "v1"},
             {1, "高", "pluginval のレベル10に合格する", "外部ツール", "v1"},
             {3, "必須", "auval に合格する（AU VALIDATION SUCCEEDED）", "外部ツール", "Mac"},
             {9, "中", "名前・メーカー・バージョン・カテゴリなどのプラグイン情報が正しい", "半自動", "v1"},
             {10, "高", "clap-validator に合格する", "外部ツール", "CLAP"},
             {11, "低", "VST3 バンドルに moduleinfo.json を含めている", "静的", "v1"},
             {16, "高", "Avid の AAX Validator に合格する", "扱わない", "—"},
             {27, "中", "出力の最後に安全装置（NaN / inf や過大値を検出したら無音にする）を入れている", "人", "—"},
             {40, "高", "DAW で元の音声を移動・コピー・分割・削除・テンポ変更しても、ARA 側の表示と音が正しく追従する", "人", "ARA"},
             {42, "中",
              "無音の印（silenceFlags）を正しく扱う: 入力の無音の印で出力が変わらず、出力に「無音」の印を立てたチャンネルに音を入れない",
              "自動", "v1"},
             {46, "条件付き必須", "古いバージョンで保存したプロジェクトを、新しいバージョンで開ける", "自動", "v1"},
             {72, "中", "処理部から送る出力パラメーター（メーターなど）が、宣言どおりの ID・値の範囲・位置で送られる", "自動", "v1"},
             {78, "高", "ランタイム（WebView2）が無い・古い環境でも落ちずに案内を出す", "自動", "次の版"}}) {
        const SheetItem& item = c.items[r.index];
        SCOPED_TRACE(item.id);
        EXPECT_EQ(item.importance, r.importance);
        EXPECT_EQ(item.text, r.text);
        EXPECT_EQ(item.how, r.how);
        EXPECT_EQ(item.scope, r.scope);
    }
    const std::string_view text = builtin_sheet_catalogue_text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 180);
    EXPECT_EQ(text.find('\r'), std::string_view::npos);
    EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF"));
}

std::vector<std::string> ids(const SheetCatalogue& c) {
    std::vector<std::string> out;
    for (const SheetItem& i : c.items) out.push_back(i.id + "/" + i.category + "/" + i.category_name);
    return out;
}

TEST(SheetCatalogue, ParserRules) {
    struct Case {
        const char* what;
        std::string text;
        std::string source;
        std::vector<std::string> items;
    };
    const std::string list = "## カテゴリごとの一覧\n";
    const std::vector<Case> cases = {
        {"no list heading", "元: S\n### A（a）\n| A-1 | i | t | h | s |\n", "S", {}},
        {"another heading ends the list", list + "### A（a）\n| A-1 | i | t | h | s |\n## 他\n### B（b）\n| B-1 | i | t | h | s |\n",
         "", {"A-1/A/a"}},
        {"rows before a category and under an empty id",
         list + "| A-1 | i | t | h | s |\n### （x）\n| A-2 | i | t | h | s |\n", "", {}},
        {"headings without brackets", list + "### A\n| A-1 | i | t | h | s |\n### B（b\n| B-1 | i | t | h | s |\n", "",
         {"A-1/A/", "B-1/B/"}},
        {"full-width space stays in the id", list + "### 　C（c）\n| C-1 | i | t | h | s |\n", "", {"C-1/　C/c"}},
        {"id forms, cells, duplicates, CRLF",
         list + "### A（a）\r\n| ID | i | t | h | s |\r\n|---|---|---|---|---|\n| a-1 | i | t | h | s |\n| A1 | i | t | h | s |\n"
                "| A- | i | t | h | s |\n| -1 | i | t | h | s |\n| A-1x | i | t | h | s |\n| A-1 | i | t | h |\n"
                "| LOAD-1 | i | t | h | s | six |\n| ABC-12345 | i | t | h | s |\n| LOAD-1 | x | x | x | x |\r\n",
         "", {"LOAD-1/A/a", "ABC-12345/A/a"}},
        {"source cut at slash and bracket", "元: 名前 / 版\n", "名前", {}},
        {"source cut at bracket", "元: 名前（注）\n", "名前", {}},
        {"no source inside the list", list + "元: 中\n", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SheetCatalogue parsed = parse_sheet_catalogue(c.text);
        EXPECT_EQ(parsed.source, c.source);
        EXPECT_EQ(ids(parsed), c.items);
    }
    const SheetCatalogue six = parse_sheet_catalogue(list + "### A（a）\n| A-1 | i | t | h | s | six |\n");
    ASSERT_EQ(six.items.size(), 1u);
    EXPECT_EQ(six.items[0].scope, "s");
    EXPECT_EQ(split_table_row("|"), std::vector<std::string_view>{""});
    EXPECT_EQ(split_table_row("||"), std::vector<std::string_view>{""});
    EXPECT_EQ(split_table_row(" | a |  | b "), (std::vector<std::string_view>{"a", "", "b"}));
    EXPECT_TRUE(split_table_row("a | b").empty());
    for (const char* id : {"corr-14", "CORR-14 ", "CORR-1", "AUTO-9"}) EXPECT_FALSE(is_special_sheet_id(id)) << id;
    EXPECT_TRUE(is_special_sheet_id("CORR-14"));
    EXPECT_TRUE(is_special_sheet_id("AUTO-09"));
}

SheetPlanRow row(const char* id, const char* result, SheetRowAction action) {
    return SheetPlanRow{"チェック", 4, id, result, action};
}

TEST(SheetPlan, TextOfEveryLine) {
    SheetPlan plan;
    plan.overwrite = true;
    for (int i = 0; i < 21; ++i) plan.sheets.push_back("S" + std::to_string(i));
    plan.rows = {row("A-1", "合格", SheetRowAction::write),        row("A-2", "不合格", SheetRowAction::overwrite),
                 row("A-3", "未実施", SheetRowAction::write),      row("A-4", "", SheetRowAction::write),
                 row("A-5", "合格", SheetRowAction::skip_filled), row("A-6", "合格", SheetRowAction::skip_formula),
                 row("A-7", "", SheetRowAction::skip_not_applicable)};
    for (int i = 1; i <= 12; ++i) plan.missing_ids.push_back("M-" + std::to_string(i));
    plan.quarnel_added_ids = {"CORR-14", "AUTO-09"};
    plan.duplicate_ids = {"A-1"};
    plan.reference_ids = {"R-1", "R-2"};
    plan.unknown_ids = {"XXX-99", "load-01"};
    EXPECT_EQ(plan.written_rows(), 4u);
    EXPECT_EQ(describe_sheet_plan(plan),
              "テストシートに書く計画（シート: S0、S1、S2、S3、S4、S5、S6、S7、S8、S9、S10、S11、S12、S13、S14、S15、S16、S17、S18、S19、ほか 1 件）:\n"
              "  書く行: 4（合格 1・不合格 1・未実施 1・警告のメモだけ 1）\n"
              "  そのうち、入っていた行に上書きする: 1\n"
              "  書かない行: 入っている 1・式 1・シートで対象外 1\n"
              "  シートにない ID: 12（M-1、M-2、M-3、M-4、M-5、M-6、M-7、M-8、M-9、M-10、ほか 2 件）\n"
              "  シートの行の ID で、どのカタログにもないもの（書かない。打ち間違いかもしれない）: 2（XXX-99、load-01）\n"
              "  Quarnel で足した ID（元のシートにない項目なので、書かない。新しく作るテストシート（sheet-xlsx）には入る）: 2（CORR-14、AUTO-09）\n"
              "  2 か所以上にある ID（全部に書く）: 1（A-1）\n"
              "  参考の判定（シートに書かない）: 2\n");
    SheetPlan empty;
    EXPECT_EQ(describe_sheet_plan(empty),
              "テストシートに書く計画（確かめるためのシートが見つからない）:\n"
              "  書く行: 0（合格 0・不合格 0・未実施 0・警告のメモだけ 0）\n"
              "  書かない行: 入っている 0・式 0・シートで対象外 0\n"
              "  シートにない ID: 0\n"
              "  参考の判定（シートに書かない）: 0\n");
    EXPECT_EQ(join_ids({}, 3), "");
}

}  // namespace
}  // namespace quarnel::core
