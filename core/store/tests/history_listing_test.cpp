#include "core/store/history_listing.h"

#include "core/store/tests/store_fixture.h"

namespace quarnel::core {
namespace {

HistoryRow row() {
    HistoryRow r;
    r.id = "20240102-030405-abcdef";
    r.started_at = "2024-01-02T03:04:05";
    r.name = "Gain";
    r.vendor = "Quarnel";
    r.version = "1.0";
    r.hash = "0123456789abcdef";
    r.preset = "standard";
    r.count_pass = 3;
    r.count_fail = -1;
    r.count_reference = 2;
    r.exit_code = 1;
    return r;
}

TEST(HistoryListing, Text) {
    EXPECT_EQ(history_list_text({}), "保存してある実行は、ありません。\n");
    HistoryRow bare = row();
    bare.vendor.clear();
    bare.version.clear();
    bare.hash = "abc";
    bare.filtered = true;
    bare.profile = "p";
    bare.cancelled = true;
    bare.exit_code = 2;
    EXPECT_EQ(history_list_text({row(), bare}),
              "20240102-030405-abcdef  2024-01-02T03:04:05  Gain 1.0（Quarnel）\n"
              "    ハッシュ 0123456789ab  段階 standard  合格 3・不合格 -1・落ちた/固まった 0・警告 0・参考 2・未実施 0  終了コード 1\n"
              "20240102-030405-abcdef  2024-01-02T03:04:05  Gain\n"
              "    ハッシュ abc  段階 standard（絞り込みあり）  プロファイル p  合格 3・不合格 -1・落ちた/固まった 0・警告 0・参考 2・未実施 0  "
              "終了コード 2（途中で止めた）\n");
}

TEST(HistoryListing, Json) {
    EXPECT_EQ(history_list_json({}, "", 20),
              "{\n  \"schema\": \"quarnel.history/1\",\n  \"plugin\": null,\n  \"limit\": 20,\n  \"runs\": []\n}\n");
    HistoryRow r = row();
    r.isolation = "contained";
    const std::string text = history_list_json({r}, "ABC", 5);
    const auto doc = json::parse(text);
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["plugin"], "ABC");
    const json::Json& run = (*doc)["runs"][0];
    std::vector<std::string> keys;
    for (auto it = run.begin(); it != run.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "started_at", "plugin", "vendor", "version", "hash", "preset",
                                              "filtered", "profile", "counts", "exit_code", "isolation", "cancelled",
                                              "stop"}));
    EXPECT_TRUE(run["profile"].is_null());
    EXPECT_TRUE(run["stop"].is_null());  // a run that did not stop
    EXPECT_EQ(run["isolation"], "contained");
    EXPECT_EQ(run["hash"], "0123456789abcdef");
    EXPECT_EQ(run["counts"]["fail"], -1);
    // The sheet ids' reference verdicts, as the window's badges show them.
    EXPECT_EQ(run["counts"]["reference"], 2);
    // A stopped run's stop: its cause, the record's words and what it left.
    r.stop = run_model::run_stop_of("system_memory_low", "空きメモリが足りない", 36);
    const auto stopped = json::parse(history_list_json({r}, "", 5));
    ASSERT_TRUE(stopped);
    EXPECT_EQ((*stopped)["runs"][0]["stop"],
              json::Json::parse(R"({"cause":"memory","reason":"空きメモリが足りない","left":36})"));
}

TEST(RunSelector, References) {
    std::vector<std::string> ids;
    for (int i = 11; i >= 0; --i) ids.push_back("20240102-0304" + std::to_string(10 + i) + "-abcdef");
    ids.push_back("20230101-000000-000000");
    const std::string shape =
        "実行の指定の形が違う（実行の ID の全部、前から一致して 1 つに決まるもの、latest のどれかで書く）: ";
    struct Case {
        std::string reference;
        std::string run_id;
        std::string message;
        std::size_t candidates;
    } cases[] = {
        {"latest", ids.front(), "", 0},
        {"20230101-000000-000000", "20230101-000000-000000", "", 0},
        {"2023", "20230101-000000-000000", "", 0},
        {"202401", "", "実行が 1 つに決まらない（12 件に当たる）: 202401", 10},
        {"20240102-030499-abcdef", "", "その実行は、保存されていない: 20240102-030499-abcdef", 0},
        {"2025", "", "その実行は、保存されていない: 2025", 0},
        {"Latest", "", shape + "Latest", 0},
        {"2024010A", "", shape + "2024010A", 0},
        {ids.front() + "0", "", shape + ids.front() + "0", 0},
        {std::string(70, '9'), "", shape + std::string(64, '9'), 0},
        {std::string(21, 'a') + "実行", "", shape + std::string(21, 'a') + "実行", 0},
        {std::string(63, 'a') + "実", "", shape + std::string(63, 'a'), 0},
        {"", "", "実行の指定が空", 0},
    };
    for (const Case& c : cases) {
        const RunSelection s = resolve_run_selector(c.reference, ids);
        EXPECT_EQ(s.run_id, c.run_id) << c.reference;
        EXPECT_EQ(s.message, c.message) << c.reference;
        EXPECT_EQ(s.candidates.size(), c.candidates) << c.reference;
    }
    const RunSelection several = resolve_run_selector("202401", ids);
    EXPECT_EQ(several.candidates.front(), ids.front());
    EXPECT_EQ(several.candidates.back(), ids[9]);
    EXPECT_EQ(resolve_run_selector("latest", {}).message, "保存してある実行がない");
}

}  // namespace
}  // namespace quarnel::core
