#include <gtest/gtest.h>

#include "core/export_writers/csv.h"
#include "core/export_writers/junit.h"
#include "core/export_writers/sheet_rows.h"
#include "core/export_writers/tests/export_fixture.h"

namespace quarnel::core {
namespace {

using json::Json;

// Six tests in two groups that are not adjacent, each ending a testcase its
// own way, and four sheet verdicts with and without a scan source.
Json golden_document() {
    testing::FixtureRun f;
    f.classes = {{"0123456789ABCDEF0123456789ABCDEF", "Gain", ""}, {"FEDCBA9876543210FEDCBA9876543210", "Gain2", ""}};
    Json doc = testing::export_document(f);
    auto entry = [](const char* id, const char* group, const char* verdict, const char* message) {
        Json t = testing::test_entry(id, group, verdict);
        t["message"] = message;
        t["class_name"] = "Gain";
        return t;
    };
    Json t0 = entry("load.a", "G01", "fail", "参照");
    t0["reference"] = true;
    t0["sheet_ids"] = Json::array({"LOAD-02"});
    Json t1 = entry("safe.b", "G02", "crashed", "落ち\tた\n<x>");
    t1["code"] = "crash";
    t1["sheet_ids"] = Json::array({"SAFE-01", "SAFE-02"});
    t1["stop"] = Json{{"kind", "crash"}, {"phase", "process"}, {"call", "process()"},
                      {"crash", Json{{"location", "x.dll+0x1"}, {"module", "x.dll"}, {"dump", "dumps/a.dmp"}}}};
    t1["evidence"] = Json::array({Json{{"file", "evidence/a.wav"}}});
    t1["sources"] = Json::array({Json{{"title", "VST"}, {"url", "https://a"}, {"section", "S"}, {"checked_on", "2024-01-01"}}});
    Json t2 = entry("load.c", "G01", "warn", "w");
    t2["sources"] = Json::array({Json{{"title", "T"}, {"url", "https://b"}, {"checked_on", "2024"}},
                                 Json{{"title", "U"}, {"url", "https://c"}, {"section", "§2"}},
                                 Json{{"title", "V"}, {"url", "https://d"}}});
    Json t3 = entry("load.d", "G01", "crashed", "止まった");
    t3["code"] = "hung";
    t3["class_name"] = "";
    t3["stop"] = Json{{"kind", ""}, {"phase", "idle"}};
    Json t4 = entry("load.e", "G01", "pass", "ok");
    Json t5 = entry("load.f", "G01", "not_run", "未実施の理由");
    doc["tests"] = Json::array({t0, t1, t2, t3, t4, t5});
    doc["run"]["tests"] = Json::array({Json{{"duration_ms", 0}}, Json{{"duration_ms", 1234}}, Json::object(),
                                       Json::object(), Json{{"duration_ms", 5}}});
    auto from = [](const char* source, const char* verdict) { return Json{{"source", source}, {"verdict", verdict}}; };
    doc["results"] = Json::array({
        Json{{"sheet_id", "LOAD-01"}, {"verdict", "crashed"}, {"code", "crash"}, {"message", "落ちた"},
             {"from", Json::array({from("scan", "crashed")})}},
        Json{{"sheet_id", "LOAD-02"}, {"verdict", "fail"}, {"code", "c"}, {"message", "m2"},
             {"from", Json::array({from("scan", "pass"), from("load.a", "fail")})}},
        Json{{"sheet_id", "SAFE-01"}, {"verdict", "warn"}, {"code", "w"}, {"message", "m3"},
             {"from", Json::array({from("scan", "bogus"), from("scan", "fail"), from("safe.b", "warn"),
                                   from("load.c", "warn")})}},
        Json{{"sheet_id", "SAFE-02"}, {"verdict", "crashed"}, {"code", "hung"}, {"message", "m4"},
             {"from", Json::array({from("safe.b", "crashed")})}},
        Json{{"sheet_id", "REF-01"}, {"verdict", "reference"}, {"code", "r"}, {"message", "m5"},
             {"from", Json::array()}},
        Json{{"sheet_id", "LOAD-03"}, {"verdict", "not_run"}, {"code", "n"}, {"message", "=SUM(A1)"},
             {"from", Json::array({from("scan", "not_run")})}},
    });
    doc["scan"]["outcome"] = Json{{"kind", "crashed"}, {"phase", "load"}};
    doc["scan"]["crash"] = Json{{"location", "Gain.vst3+0x20"}, {"module", "Gain.vst3"}, {"dump", "dumps/s.dmp"}};
    return doc;
}

ResultDocument read(const Json& doc) {
    ResultDocument d;
    std::string error;
    EXPECT_TRUE(read_result_document(json::write_compact(doc), d, error)) << error;
    return d;
}

const char* kProperties =
    "    <properties>\n"
    "      <property name=\"quarnel.version\" value=\"1.0.0\"/>\n"
    "      <property name=\"quarnel.run_id\" value=\"20240102-030405-abcdef\"/>\n"
    "      <property name=\"quarnel.hash\" value=\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"/>\n"
    "      <property name=\"quarnel.preset\" value=\"standard\"/>\n"
    "      <property name=\"quarnel.strictness\" value=\"normal\"/>\n"
    "      <property name=\"quarnel.seed\" value=\"1\"/>\n"
    "    </properties>\n";

TEST(JunitExport, GoldenDocument) {
    const std::string p = kProperties;
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<testsuites name=\"Plugin Quarnel: Gain 1.0.0\" tests=\"10\" failures=\"1\" errors=\"3\" skipped=\"3\" "
        "time=\"1.500\">\n"
        "  <testsuite name=\"静的チェックとスキャン\" tests=\"4\" failures=\"1\" errors=\"1\" skipped=\"1\" time=\"0.000\" "
        "timestamp=\"2024-01-02T03:04:05\">\n" + p +
        "    <testcase classname=\"quarnel.scan\" name=\"scan [LOAD-01]\" time=\"0.000\">\n"
        "      <error type=\"crashed\" message=\"落ちた\">落ちた\n止まった所: load\n落ちた場所: Gain.vst3+0x20\n"
        "モジュール: Gain.vst3\nダンプ: dumps/s.dmp\n</error>\n    </testcase>\n"
        "    <testcase classname=\"quarnel.scan\" name=\"scan [LOAD-02]\" time=\"0.000\"/>\n"
        "    <testcase classname=\"quarnel.scan\" name=\"scan [SAFE-01]\" time=\"0.000\">\n"
        "      <failure type=\"fail\" message=\"静的チェック・スキャンでは「不合格」（シートの ID ごとの判定は、テストのほうの「警告」）\">"
        "静的チェック・スキャンでは「不合格」（シートの ID ごとの判定は、テストのほうの「警告」）\n</failure>\n    </testcase>\n"
        "    <testcase classname=\"quarnel.scan\" name=\"scan [LOAD-03]\" time=\"0.000\">\n"
        "      <skipped message=\"=SUM(A1)\"/>\n    </testcase>\n"
        "  </testsuite>\n"
        "  <testsuite name=\"G01 読み込み\" tests=\"5\" failures=\"0\" errors=\"1\" skipped=\"2\" time=\"0.005\" "
        "timestamp=\"2024-01-02T03:04:05\">\n" + p +
        "    <testcase classname=\"quarnel.G01\" name=\"load.a [LOAD-02] (Gain)\" time=\"0.000\">\n"
        "      <skipped message=\"参考（合否に入れない）: 参照\"/>\n    </testcase>\n"
        "    <testcase classname=\"quarnel.G01\" name=\"load.c (Gain)\" time=\"0.000\">\n"
        "      <system-out>警告: w\n出典: T https://b（確認日 2024）\n出典: U https://c（§2）\n出典: V https://d\n"
        "</system-out>\n    </testcase>\n"
        "    <testcase classname=\"quarnel.G01\" name=\"load.d\" time=\"0.000\">\n"
        "      <error type=\"hung\" message=\"止まった\">止まった\n止まった所: idle\n</error>\n    </testcase>\n"
        "    <testcase classname=\"quarnel.G01\" name=\"load.e (Gain)\" time=\"0.005\"/>\n"
        "    <testcase classname=\"quarnel.G01\" name=\"load.f (Gain)\" time=\"0.000\">\n"
        "      <skipped message=\"未実施の理由\"/>\n    </testcase>\n"
        "  </testsuite>\n"
        "  <testsuite name=\"G02 音の安全\" tests=\"1\" failures=\"0\" errors=\"1\" skipped=\"0\" time=\"1.234\" "
        "timestamp=\"2024-01-02T03:04:05\">\n" + p +
        "    <testcase classname=\"quarnel.G02\" name=\"safe.b [SAFE-01, SAFE-02] (Gain)\" time=\"1.234\">\n"
        "      <error type=\"crash\" message=\"落ち&#9;た&#10;&lt;x&gt;\">落ち\tた\n&lt;x&gt;\n止まった所: process\n"
        "呼んでいたもの: process()\n落ちた場所: x.dll+0x1\nモジュール: x.dll\nダンプ: dumps/a.dmp\n証跡: evidence/a.wav\n"
        "出典: VST https://a（S。確認日 2024-01-01）\n</error>\n    </testcase>\n"
        "  </testsuite>\n"
        "</testsuites>\n";
    EXPECT_EQ(write_junit(read(golden_document())), expected);
}

TEST(JunitExport, EmptyRunKindsAndTimes) {
    Json doc = testing::export_document();
    doc["tests"] = Json::array();
    doc["results"] = Json::array();
    doc["run"]["duration_ms"] = -4;
    doc["plan"]["plugin_kind"] = "effect";
    doc["plan"]["seed"] = -7;
    const std::string out = write_junit(read(doc));
    EXPECT_EQ(out,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<testsuites name=\"Plugin Quarnel: Gain 1.0.0\" tests=\"0\" failures=\"0\" errors=\"0\" skipped=\"0\" "
              "time=\"0.000\">\n"
              "  <testsuite name=\"静的チェックとスキャン\" tests=\"0\" failures=\"0\" errors=\"0\" skipped=\"0\" "
              "time=\"0.000\" timestamp=\"2024-01-02T03:04:05\">\n"
              "    <properties>\n"
              "      <property name=\"quarnel.version\" value=\"1.0.0\"/>\n"
              "      <property name=\"quarnel.run_id\" value=\"20240102-030405-abcdef\"/>\n"
              "      <property name=\"quarnel.hash\" "
              "value=\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"/>\n"
              "      <property name=\"quarnel.preset\" value=\"standard\"/>\n"
              "      <property name=\"quarnel.strictness\" value=\"normal\"/>\n"
              "      <property name=\"quarnel.plugin_kind\" value=\"effect\"/>\n"
              "      <property name=\"quarnel.kinds\" value=\"\"/>\n"
              "      <property name=\"quarnel.seed\" value=\"-7\"/>\n"
              "    </properties>\n"
              "  </testsuite>\n"
              "</testsuites>\n");
    for (auto [ms, text] : {std::pair<std::uint64_t, const char*>{0, "0.000"}, {5, "0.005"}, {999, "0.999"},
                            {1234, "1.234"}, {60000, "60.000"}})
        EXPECT_EQ(seconds_text(ms), text);
}

TEST(CsvExport, GoldenDocument) {
    const std::string run = "\"20240102-030405-abcdef\",\"Gain\",\"1.0.0\",\"" + std::string(64, 'a') + "\",";
    const std::string expected =
        "\xEF\xBB\xBF\"run_id\",\"plugin\",\"version\",\"hash\",\"test\",\"title\",\"group\",\"sheet_ids\",\"class\","
        "\"class_name\",\"verdict\",\"code\",\"message\",\"reference\",\"duration_ms\",\"evidence\"\r\n" +
        run + "\"scan\",\"静的チェックとスキャン\",\"scan\",\"LOAD-01\",\"\",\"\",\"crashed\",\"crash\",\"落ちた\",\"false\",\"0\",\"\"\r\n" +
        run + "\"scan\",\"静的チェックとスキャン\",\"scan\",\"LOAD-02\",\"\",\"\",\"pass\",\"ok\",\"\",\"false\",\"0\",\"\"\r\n" +
        run + "\"scan\",\"静的チェックとスキャン\",\"scan\",\"SAFE-01\",\"\",\"\",\"fail\",\"fail\","
              "\"静的チェック・スキャンでは「不合格」（シートの ID ごとの判定は、テストのほうの「警告」）\",\"false\",\"0\",\"\"\r\n" +
        run + "\"scan\",\"静的チェックとスキャン\",\"scan\",\"LOAD-03\",\"\",\"\",\"not_run\",\"n\",\"'=SUM(A1)\",\"false\",\"0\",\"\"\r\n" +
        run + "\"load.a\",\"題\",\"G01\",\"LOAD-02\",\"\",\"Gain\",\"fail\",\"c\",\"参照\",\"true\",\"0\",\"\"\r\n" +
        run + "\"safe.b\",\"題\",\"G02\",\"SAFE-01;SAFE-02\",\"\",\"Gain\",\"crashed\",\"crash\",\"落ち\tた\n<x>\",\"false\","
              "\"1234\",\"evidence/a.wav\"\r\n" +
        run + "\"load.c\",\"題\",\"G01\",\"\",\"\",\"Gain\",\"warn\",\"c\",\"w\",\"false\",\"0\",\"\"\r\n" +
        run + "\"load.d\",\"題\",\"G01\",\"\",\"\",\"\",\"crashed\",\"hung\",\"止まった\",\"false\",\"0\",\"\"\r\n" +
        run + "\"load.e\",\"題\",\"G01\",\"\",\"\",\"Gain\",\"pass\",\"c\",\"ok\",\"false\",\"5\",\"\"\r\n" +
        run + "\"load.f\",\"題\",\"G01\",\"\",\"\",\"Gain\",\"not_run\",\"c\",\"未実施の理由\",\"false\",\"0\",\"\"\r\n";
    EXPECT_EQ(write_csv(read(golden_document())), expected);

    const std::string stamp = " / Quarnel 1.0.0・2024-01-02T03:04:05・ハッシュ aaaaaaaaaaaa";
    const std::string sheet =
        "\xEF\xBB\xBF\"ID\",\"結果\",\"メモ\"\r\n"
        "\"LOAD-01\",\"不合格\",\"落ちた: 落ちた（もと: 静的チェック・スキャン）" + stamp + "\"\r\n"
        "\"LOAD-02\",\"不合格\",\"m2（もと: load.a）" + stamp + "\"\r\n"
        "\"SAFE-01\",\"\",\"警告（結果は人が決める）: m3（もと: safe.b、load.c）" + stamp + "\"\r\n"
        "\"SAFE-02\",\"不合格\",\"固まった: m4（もと: safe.b）" + stamp + "\"\r\n"
        "\"LOAD-03\",\"未実施\",\"'=SUM(A1)（もと: 静的チェック・スキャン）" + stamp + "\"\r\n";
    EXPECT_EQ(write_sheet_csv(read(golden_document())), sheet);
}

TEST(CsvExport, EmptyRunAndReferenceOnlySheets) {
    Json doc = testing::export_document();
    doc["tests"] = Json::array();
    for (Json& r : doc["results"]) r["verdict"] = "reference";
    const ResultDocument d = read(doc);
    EXPECT_EQ(write_sheet_csv(d), "\xEF\xBB\xBF\"ID\",\"結果\",\"メモ\"\r\n");
    doc["results"] = Json::array();
    EXPECT_EQ(write_csv(read(doc)),
              "\xEF\xBB\xBF\"run_id\",\"plugin\",\"version\",\"hash\",\"test\",\"title\",\"group\",\"sheet_ids\","
              "\"class\",\"class_name\",\"verdict\",\"code\",\"message\",\"reference\",\"duration_ms\",\"evidence\"\r\n");
    const SheetRowsResult rows = read_sheet_rows(json::write_compact(testing::export_document()));
    EXPECT_TRUE(rows.ok);
    EXPECT_EQ(rows.rows.size(), 2u);
    Json ref = testing::export_document();
    ref["results"][1]["verdict"] = "reference";
    EXPECT_EQ(read_sheet_rows(json::write_compact(ref)).reference_ids, std::vector<std::string>{"LOAD-01"});
    const SheetRowsResult bad = read_sheet_rows("[]");
    EXPECT_FALSE(bad.ok);
    EXPECT_FALSE(bad.error.empty());
    EXPECT_TRUE(bad.rows.empty());
    EXPECT_EQ(join_list({"", "a"}, ","), "a");
    EXPECT_EQ(join_list({"a", "", "b"}, ","), "a,,b");
}

// The memo's word names every stop behind a crashed sheet id, read from the
// tests (or the scan) that gave it: the result itself keeps one code.
TEST(SheetExport, MemoWordNamesEveryStopOfTheId) {
    struct Case {
        const char* name;
        std::vector<const char*> codes;  // one test entry per class; "scan:" + how the scan's session stopped
        const char* result_code;
        const char* word;
    };
    const Case cases[] = {
        {"only hangs", {"hung", "hung"}, "hung", "固まった: "},
        {"only crashes", {"crashed", "guard"}, "crashed", "落ちた: "},
        {"a hang, then two crashes", {"hung", "crashed", "crashed"}, "crashed", "落ちた・固まった: "},
        {"a crash, then a hang", {"crashed", "hung"}, "crashed", "落ちた・固まった: "},
        {"the scan hung, a test crashed", {"scan:hung", "crashed"}, "crashed", "落ちた・固まった: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json doc = testing::export_document();
        Json tests = Json::array();
        Json from = Json::array();
        int n = 0;
        for (std::string code : c.codes) {
            if (code.starts_with("scan:")) {
                doc["scan"]["outcome"] = Json{{"kind", code.substr(5)}, {"phase", "load"}};
                from.push_back(Json{{"source", "scan"}, {"verdict", "crashed"}});
                continue;
            }
            Json t = testing::test_entry("safe.n", "G02", "crashed");
            t["code"] = code;
            t["class_name"] = "C" + std::to_string(++n);
            t["sheet_ids"] = Json::array({"SAFE-01"});
            tests.push_back(std::move(t));
            from.push_back(Json{{"source", "safe.n"}, {"verdict", "crashed"}});
        }
        // A test of the same id that passed for another class is no stop.
        Json passed = testing::test_entry("safe.n", "G02", "pass");
        passed["sheet_ids"] = Json::array({"SAFE-01"});
        tests.push_back(passed);
        from.push_back(Json{{"source", "safe.n"}, {"verdict", "pass"}});
        doc["tests"] = tests;
        doc["run"]["tests"] = Json::array();
        doc["results"] = Json::array({Json{{"sheet_id", "SAFE-01"}, {"verdict", "crashed"}, {"code", c.result_code},
                                           {"message", "m"}, {"from", from}}});
        const std::vector<SheetExportRow> rows = sheet_rows(read(doc));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].result, "不合格");
        EXPECT_TRUE(rows[0].memo.starts_with(std::string(c.word) + "m（もと: ")) << rows[0].memo;
    }
}

}  // namespace
}  // namespace quarnel::core
