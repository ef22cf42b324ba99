// The HTML report: shared text pieces by tables of cases, the path masks, and
// each panel against a golden file made from a small fixture document
// (QUARNEL_UPDATE_GOLDEN=1 writes the golden files anew; review the diff).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <span>

#include "core/export_writers/html_report.h"
#include "core/export_writers/html_report_detail.h"
#include "core/export_writers/tests/export_fixture.h"
#include "core/export_command/export_format.h"
#include "core/platform/files.h"
#include "core/platform/png.h"
#include "core/platform/sha256.h"
#include "core/platform/text.h"

namespace quarnel::core::html_report_test {
namespace {

using json::Json;
using namespace export_detail;

ResultDocument read_document(const std::string& text) {
    ResultDocument d;
    std::string error;
    EXPECT_TRUE(read_result_document(text, d, error)) << error;
    return d;
}

std::string page_of(const Json& doc, const EvidenceImageReader& reader = {}) {
    return export_html_report(read_document(json::write_indented(doc)), reader);
}

// One panel of a page: from its opening element to the next panel (or the
// footer). "header" is the page header with the counts panel after it.
std::string panel_of(const std::string& page, const std::string& id) {
    const std::string open = id == "header" ? "<header>" : "<div class=\"panel\" id=\"" + id + "\">";
    const std::size_t at = page.find(open);
    if (at == std::string::npos) return {};
    std::size_t end = page.find("<div class=\"panel\" id=", at + open.size());
    if (end == std::string::npos) end = page.find("<footer>", at);
    return page.substr(at, end - at);
}

void expect_golden(const std::string& name, const std::string& text) {
    const std::string path = std::string(QUARNEL_TEST_SOURCE_DIR) + "\\core\\export_writers\\tests\\golden\\" + name + ".html";
    if (std::getenv("QUARNEL_UPDATE_GOLDEN")) {
        std::string error;
        ASSERT_TRUE(platform::write_file(path, text, error)) << error;
        return;
    }
    EXPECT_EQ(testing::read_all(path), text) << "golden file " << name;
}

TEST(HtmlBlocks, TextsOfSizesTimesAndWords) {
    struct Case {
        std::string got, want;
    };
    const Case cases[] = {
        {format_bytes(-1), "—"},
        {format_bytes(1023), "1023 B"},
        {format_bytes(1024), "1.0 KB"},
        {format_bytes(1536), "1.5 KB"},
        {format_bytes(1048575), "1023.9 KB"},
        {format_bytes(5000000), "4.7 MB"},
        {format_bytes(1073741824), "1.0 GB"},
        {elapsed_text(-1), "—"},
        {elapsed_text(5), "0.005 秒"},
        {elapsed_text(59999), "59.999 秒"},
        {elapsed_text(60000), "1 分 0 秒"},
        {elapsed_text(61500), "1 分 1 秒"},
        {elapsed_text(3599999), "59 分 59 秒"},
        {elapsed_text(3600000), "1 時間 0 分"},
        {elapsed_text(3725000), "1 時間 2 分"},
        {date_time_text("2024-01-02T03:04:05"), "2024-01-02 03:04:05"},
        {date_time_text("Test"), " est"},
        {date_time_text("none"), "none"},
        {stop_kind_label("hung"), "固まった"},
        {stop_kind_label("Crashed"), "Crashed"},
        {stop_kind_label("launch_failed"), "launch_failed"},
        {verdict_badge("crashed", ""), "<span class=\"verdict crash\"><span class=\"shape\">‼</span>落ちた・固まった</span>"},
        {verdict_badge("Pass", ""), "<span class=\"verdict notrun\"><span class=\"shape\">–</span>未実施</span>"},
        {verdict_badge("", "<b>x</b>"), "<span class=\"verdict notrun\"><span class=\"shape\">–</span><b>x</b></span>"},
        {containing_folder_text("D:\\data\\runs\\R"), "D:\\data\\runs"},
        {containing_folder_text("E:\\in\\x.vst3\\"), "E:\\in"},
        {containing_folder_text("C:\\x.vst3"), ""},
        {containing_folder_text("x.vst3"), ""},
        {containing_folder_text("\\\\"), ""},
        {std::string(exit_code_text(-1)), "決まりにない値"},
        {consent_label(""), "記録なし"},
        {consent_label("interactive"), "人が「はい」と打った"},
        {consent_label("window"), "人がウィンドウで承諾の欄に印を付けた"},
        {consent_label("flag"), "--yes"},
        {strictness_word_label("strict"), "厳しめ"},
        {strictness_word_label("STRICT"), "STRICT"},
        {outside_behaviour_label("guard"), "落ちた・固まった"},
        {outside_behaviour_label("other"), "other"},
        {std::string(criteria_status_label("")), "確かめていない"},
        {std::string(artifact_kind_label("Image")), "そのほか"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(HtmlBlocks, LenientReadersNeverFail) {
    const Json doc = Json::parse(R"({"i":3,"f":3.0,"s":"3","a":[1,2],"o":{},"b":true,"n":null})");
    EXPECT_EQ(json_number(&doc, "i"), 3);
    for (const char* key : {"f", "s", "a", "o", "b", "n", "missing"}) EXPECT_FALSE(json_number(&doc, key)) << key;
    EXPECT_EQ(array_count(member_view(&doc, "a")), 2u);
    EXPECT_EQ(array_count(member_view(&doc, "o")), 0u);
    EXPECT_EQ(array_count(nullptr), 0u);
    EXPECT_EQ(json_text(&doc, "i"), "");
    const Json exact = std::string(262144, 'x');
    const Json over = std::string(262145, 'x');
    EXPECT_EQ(value_text(&exact).size(), 262144u);
    EXPECT_EQ(value_text(&over), "");
    const Json big = Json(std::vector<int>(250000, 1));
    EXPECT_EQ(array_count(&big), 100000u);
    EXPECT_EQ(value_display_text(nullptr), "null");
    EXPECT_EQ(value_display_text(member_view(&doc, "f")), "3.0");
    EXPECT_EQ(value_display_text(member_view(&doc, "b")), "true");
    EXPECT_EQ(value_display_text(member_view(&doc, "s")), "3");
}

TEST(HtmlBlocks, MeasurementsShowTwelveShortValues) {
    const auto plain = [](std::string_view t) { return std::string(t); };
    Json m = Json::object();
    for (int i = 0; i < 12; ++i) m["m" + std::to_string(i)] = i;
    m["long"] = std::string(81, 'x');
    const std::string twelve = measurements_text(&m, plain);
    EXPECT_TRUE(twelve.starts_with("m0 0、m1 1、m2 2、")) << twelve;
    EXPECT_EQ(twelve.find("…"), std::string::npos);
    m["m12"] = 12;
    EXPECT_TRUE(measurements_text(&m, plain).ends_with("m11 11、…"));
    EXPECT_EQ(measurements_text(nullptr, plain), "—");
    const Json nested = Json::parse(R"({"a":[1],"o":{"x":1}})");
    EXPECT_EQ(measurements_text(&nested, plain), "（詳しい値は、結果の JSON にあります）");
}

// The mask table built from a document's paths.
TEST(HtmlReport, PathMasks) {
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        std::vector<PathMask> want;
    };
    const Case cases[] = {
        {"work folder two levels under data",
         [](Json& d) {
             d["work_folder"] = Json{{"path", "\\\\?\\D:\\data\\runs\\R"}};
             d.erase("input");
         },
         {{"D:\\data\\runs\\R", "<作業フォルダー>"}, {"D:\\data", "<データの場所>"}}},
        {"data folder at a drive root",
         [](Json& d) {
             d["work_folder"] = Json{{"path", "D:\\runs\\R"}};
             d.erase("input");
         },
         {{"D:\\runs\\R", "<作業フォルダー>"}}},
        {"copy without work folder",
         [](Json& d) {
             d["work_folder"] = Json{{"plugin_path", "D:\\w\\plugin\\G.vst3"}};
             d.erase("input");
         },
         {{"D:\\w\\plugin\\G.vst3", "<作業フォルダー>\\plugin\\G.vst3"}}},
        {"input ending in a separator",
         [](Json& d) {
             d.erase("work_folder");
             d["input"] = Json{{"path", "E:\\in\\x.vst3\\"}};
         },
         {{"E:\\in\\x.vst3\\", "<入れた場所>\\"}, {"E:\\in", "<入れた場所>"}}},
        {"input at a drive root",
         [](Json& d) {
             d.erase("work_folder");
             d["input"] = Json{{"path", "C:\\plug.vst3"}};
         },
         {{"C:\\plug.vst3", "<入れた場所>\\plug.vst3"}}},
        {"older without input",
         [](Json& d) {
             d.erase("work_folder");
             d.erase("input");
             d["older"] = Json{{"hash", "x"}};
         },
         {}},
        {"older build",
         [](Json& d) {
             d.erase("work_folder");
             d.erase("input");
             d["older"] = Json{{"input", "F:\\old\\G.vst3"}};
         },
         {{"F:\\old\\G.vst3", "<古い版の場所>\\G.vst3"}, {"F:\\old", "<古い版の場所>"}}},
    };
    // The masks read only the scan's members and the earlier build, so each
    // case edits the document freely and is read without the exports' checks.
    for (const Case& c : cases) {
        Json root = testing::export_document();
        c.edit(root);
        auto run = std::make_shared<run_model::Document>();
        std::string error;
        ASSERT_TRUE(run_model::read_run_document(root, *run, error, run_model::lenient_reading())) << error;
        ResultDocument d;
        d.record.document = run;
        const EvidenceImageReader none;
        Report report(d, none);
        ASSERT_EQ(report.masks().size(), c.want.size()) << c.name;
        for (std::size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_EQ(report.masks()[i].path, c.want[i].path) << c.name;
            EXPECT_EQ(report.masks()[i].placeholder, c.want[i].placeholder) << c.name;
        }
    }
}

// What the page writes of a document text: masked, then escaped.
TEST(HtmlReport, DocumentTextsAreMaskedAndEscaped) {
    Json doc = testing::export_document();
    doc["work_folder"] = Json{{"path", "\\\\?\\C:\\Users\\Ann\\AppData\\Local\\Quarnel\\runs\\20240102-030405-abcdef"}};
    doc["input"]["path"] = "C:\\Users\\Ann\\Desktop\\in\\Gain.vst3";
    doc["tests"][1]["message"] = "C:\\users\\ann\\AppData\\Local\\Quarnel\\runs\\20240102-030405-abcdef\\x.wav と "
                                 "c:/USERS/ann/Desktop/in/Gain.vst3 と C:\\Users\\Ann\\Music と C:\\Users\\Bob\\y "
                                 "<script>alert(1)</script> \"q\" & \r\xC2\x85\xE2\x80\xAE\xC3\x28";
    const std::string page = page_of(doc);
    const std::string tests = panel_of(page, "tests");
    EXPECT_NE(tests.find("&lt;作業フォルダー&gt;\\x.wav と &lt;入れた場所&gt;\\Gain.vst3 と &lt;利用者のフォルダー&gt;\\Music と "
                         "C:\\Users\\&lt;利用者&gt;\\y &lt;script&gt;alert(1)&lt;/script&gt; &quot;q&quot; &amp; "
                         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD("),
              std::string::npos)
        << tests;
    for (const char* hidden : {"Ann", "ann", "Bob", "<script", "\xE2\x80\xAE"})
        EXPECT_EQ(page.find(hidden), std::string::npos) << hidden;
}

TEST(HtmlReport, PageHeadStyleSheetAndFooter) {
    EXPECT_EQ(html_report_style_sheet().size(), 5251u);
    EXPECT_TRUE(html_report_style_sheet().starts_with("\n:root {\n  --bg: #e8edf4;"));
    EXPECT_TRUE(html_report_style_sheet().ends_with("  figure.shot img { max-height: 220px; }\n}\n"));
    Json doc = testing::export_document();
    doc["quarnel"]["version"] = "";
    doc["scan"]["classes"][0]["name"] = "";
    const std::string page = page_of(doc);
    const std::string head =
        "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n<meta http-equiv=\"Content-Security-Policy\" "
        "content=\"default-src 'none'; style-src 'unsafe-inline'; img-src data:; base-uri 'none'; form-action 'none'\">\n"
        "<meta name=\"referrer\" content=\"no-referrer\">\n<meta name=\"viewport\" content=\"width=device-width, "
        "initial-scale=1\">\n<meta name=\"generator\" content=\"Plugin Quarnel \">\n<title>";
    EXPECT_TRUE(page.starts_with(head)) << page.substr(0, 600);
    EXPECT_NE(page.find("<style>" + std::string(html_report_style_sheet()) + "</style>\n</head>\n<body>\n<div class=\"page\">\n<header>"),
              std::string::npos);
    EXPECT_TRUE(page.ends_with("<footer>Plugin Quarnel  が、実行 20240102-030405-abcdef の結果（quarnel.run/1）から書き出した"
                               "レポートです。利用者の名前を含みうるパスは入れていません（証跡は、作業フォルダーからの場所で書いて"
                               "います）。</footer>\n</div>\n</body>\n</html>\n"));
    // The panels in their order.
    std::size_t last = 0;
    for (const char* id : {"<header>", "id=\"compare\"", "id=\"sheets\"", "id=\"tests\"", "id=\"review\"",
                           "id=\"evidence\"", "id=\"environment\"", "id=\"legend\"", "<footer>"}) {
        const std::size_t at = page.find(id);
        EXPECT_NE(at, std::string::npos) << id;
        EXPECT_GT(at, last) << id;
        last = at;
    }
    EXPECT_EQ(page.find("id=\"external\""), std::string::npos);
    EXPECT_EQ(page.find("id=\"pluginval-criteria\""), std::string::npos);
    // The html format of the dispatcher is this page.
    const std::string text = json::write_indented(doc);
    const ExportResult r = render_export(text, ExportFormat::html, {});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.content, page);
}

// A document with almost nothing in it still gives every panel.
TEST(HtmlReport, BareDocumentGivesEveryPanel) {
    Json doc = testing::export_document();
    for (const char* key : {"environment", "input", "static", "thresholds", "profile", "sessions"}) doc.erase(key);
    doc["plan"] = Json{{"planned", true}};
    doc["tests"] = Json::array();
    doc["results"] = Json::array();
    doc["run"].erase("tests");
    const std::string page = page_of(doc);
    expect_golden("bare_header", panel_of(page, "header"));
    EXPECT_NE(panel_of(page, "tests").find("テストはありません。"), std::string::npos);
    EXPECT_NE(panel_of(page, "evidence").find("この実行には、証跡がありません。"), std::string::npos);
    EXPECT_NE(panel_of(page, "review").find("人の確認待ちの項目はありません。"), std::string::npos);
    EXPECT_NE(panel_of(page, "compare").find("比べた記録がありません。"), std::string::npos);
    expect_golden("bare_environment", panel_of(page, "environment"));
    expect_golden("legend", panel_of(page, "legend"));
}

Json header_document() {
    testing::FixtureRun f;
    f.verdicts = {"pass", "fail", "crashed", "warn", "reference", "not_run", "not_run"};
    Json doc = testing::export_document(f);
    doc["tests"][5]["code"] = "cancelled";
    doc["tests"][6]["code"] = "cancelled";
    doc["plan"]["only"] = Json::array({"a", "b"});
    doc["plan"]["class"] = "X";
    doc["plan"]["strictness"] = "strict";
    doc["plan"]["kinds"] = Json::array(
        {Json{{"class_name", "Gain"}, {"kinds", Json::array({"Fx", "Dynamics"})}, {"source", "declared"},
              {"adjustments", Json::array({Json{{"sheet_id", "CORR-03"}, {"change", "warn"}},
                                           Json{{"sheet_id", "CORR-05"}, {"change", "skip"}}})}},
         Json{{"class_name", "Other"}, {"kinds", Json::array({"Fx"})}, {"adjustments", Json::array()}}});
    doc["profile"] = Json{{"file_sha256", std::string(64, 'e')}};
    doc["environment"]["isolation"] =
        Json{{"level", "uncontained"}, {"job_limits_enforced", Json{{"memory", true}, {"processes", true}}}};
    doc["scan"]["outcome"] = Json{{"kind", "hung"}, {"message", "応答なし <b>"}};
    doc["static"]["frameworks"] =
        Json{{"summary", "JUCE"}, {"guesses", Json::array({Json{{"name", "JUCE"}, {"evidence", "juce::"}}})},
             {"note", "推定"}};
    doc["comparison"] = Json{{"status", "compared"},
                             {"baseline", Json{{"run_id", "20240101-000000-aaaaaa"}}},
                             {"changes", Json::array({Json{{"kind", "regressed"}}, Json{{"kind", "regressed"}},
                                                      Json{{"kind", "improved"}}})}};
    doc["pluginval_criteria"] = Json::object();
    doc["run"]["saved"] = true;
    return doc;
}

TEST(HtmlReport, HeaderCountsNoticesAndRunFacts) {
    const std::string page = page_of(header_document());
    expect_golden("header", panel_of(page, "header"));
    EXPECT_NE(page.find("<title>Plugin Quarnel の検査レポート: Gain 1.0.0</title>"), std::string::npos);
}

// A crash or a hang in a test that answers to no sheet id is counted in the
// head's badges beside the sheet ids and named in a notice; the tests' own
// tally follows in words that say it counts tests.
TEST(HtmlReport, HeaderCountsAndNamesAHangNoSheetIdCarries) {
    Json doc = header_document();
    Json hung = doc["tests"][2];
    hung["test"] = "ui.open-once";
    hung["sheet_ids"] = Json::array();
    hung["class_name"] = "Demo";
    hung["verdict"] = "crashed";
    hung["code"] = "hung";
    hung["message"] = "固まった: 呼んでいたもの: IPlugView::removed";
    doc["tests"].push_back(hung);
    const std::string head = panel_of(page_of(doc), "header");
    EXPECT_NE(head.find("落ちた・固まった <b>2</b>"), std::string::npos) << head;
    EXPECT_NE(head.find("数は、シートの ID ごとの判定（7 件）と、シートの ID のないテストで落ちた・固まったもの（1 件）です。"
                        "テストごとに数えると 8 件（合格 1、不合格 1、落ちた・固まった 2、警告 1、参考 1、未実施 2）。"),
              std::string::npos)
        << head;
    EXPECT_NE(head.find("<div class=\"notice fail\"><span class=\"shape\">‼</span><div>シートの ID のないテストで、"
                        "実行役が止まりました: ui.open-once（Demo）: 固まった（固まった: 呼んでいたもの: IPlugView::removed）"
                        "</div></div>"),
              std::string::npos)
        << head;
}

// A stopped run's notice counts from where the stop came: the tests left then
// are those the stop left unrun and those never given to a runner for a
// reason of their own; a test unrun in a runner's session came before it.
TEST(HtmlReport, AStopIsCountedFromWhereItCame) {
    Json doc = header_document();
    Json own = doc["tests"][5];
    own["code"] = "no_desktop";
    own["message"] = "エディターを開けない";
    own["session"] = nullptr;
    doc["tests"].push_back(own);
    Json in_session = own;
    in_session["code"] = "runner_error";
    in_session["session"] = 1;
    doc["tests"].push_back(in_session);
    doc["exit_code"] = 2;
    const std::string page = page_of(doc);
    const std::string head = panel_of(page, "header");
    // The exit code of the user's stop reads as the command line's history
    // reads it, in the counts' line and in the facts.
    EXPECT_NE(head.find("終了コード 2（途中で止めた）。"), std::string::npos) << head;
    EXPECT_NE(page.find("<dt>終了コード</dt><dd>2（途中で止めた）"), std::string::npos);
    EXPECT_NE(head.find("使う人が途中で止めた実行です。6 件目のあとで止め、残りの 3 件のうち、2 件は「未実施（使う人が止めた）」、"
                        "1 件はそれぞれの理由で「未実施」です。"),
              std::string::npos)
        << head;
}

// A run that stopped for any other reason says so at the head, with its
// cause and the record's reason: the memory guard, the run's time limit, our
// own copy changed, and a run whose scan started no runner, which holds no
// test. A run that did not stop has no such notice.
TEST(HtmlReport, AStoppedRunsHeadNamesTheStopAndWhy) {
    struct Case {
        const char* what;
        const char* code;       // the tests the stop left unrun; empty for none
        Json scan;              // the scan's outcome
        const char* notice;     // empty for none
    };
    const Case cases[] = {
        {"the memory guard", "system_memory_low", Json{{"kind", "completed"}},
         "<div class=\"notice\"><span class=\"shape\">■</span><div>PC の空きメモリが歯止めを切ったので、途中で止まった実行です。"
         "理由の言葉 &lt;b&gt;。残りの 2 件は「未実施」です。</div></div>"},
        {"the run's time limit", "time_limit", Json{{"kind", "completed"}},
         "<div class=\"notice\"><span class=\"shape\">■</span><div>1 回の実行の時間の上限で、途中で止まった実行です。"
         "理由の言葉 &lt;b&gt;。残りの 2 件は「未実施」です。</div></div>"},
        {"our copy changed", "copy_changed", Json{{"kind", "completed"}},
         "<div class=\"notice\"><span class=\"shape\">■</span><div>プラグインの写しが変わったので、途中で止めた実行です。"
         "理由の言葉 &lt;b&gt;。残りの 2 件は「未実施」です。</div></div>"},
        {"no runner for the scan", "",
         Json{{"kind", "launch_failed"}, {"code", "system_memory_low"}, {"message", "実行役を起動しなかった"}},
         "<div class=\"notice\"><span class=\"shape\">■</span><div>PC の空きメモリが歯止めを切ったので、途中で止まった実行です。"
         "実行役を起動しなかった。</div></div>"},
        {"a whole run", "", Json{{"kind", "completed"}}, ""},
    };
    for (const Case& c : cases) {
        testing::FixtureRun f;
        f.verdicts = std::string(c.code).empty() && c.scan["kind"] != "completed"
                         ? std::vector<std::string>{}
                         : std::vector<std::string>{"pass", "not_run", "not_run"};
        Json doc = testing::export_document(f);
        for (std::size_t i = 1; i < doc["tests"].size() && *c.code; ++i) {
            doc["tests"][i]["code"] = c.code;
            doc["tests"][i]["message"] = "理由の言葉 <b>";
        }
        doc["scan"]["outcome"] = c.scan;
        doc["exit_code"] = 2;
        const std::string head = panel_of(page_of(doc), "header");
        if (*c.notice) EXPECT_NE(head.find(c.notice), std::string::npos) << c.what << ": " << head;
        else EXPECT_EQ(head.find("<span class=\"shape\">■</span>"), std::string::npos) << c.what << ": " << head;
    }
}

// A run outside the AppContainer is said to have kept only the Job limits
// its PC was seen to enforce; a record without that look-up claims none.
TEST(HtmlReport, TheGuardsOfAnUncontainedRunAreThoseThePcEnforced) {
    struct Case {
        Json isolation;
        std::vector<std::string> present, absent;
    };
    const Case cases[] = {
        {Json{{"level", "uncontained"}, {"job_limits_enforced", Json{{"memory", false}, {"processes", false}}}},
         {"（時間・生存の合図の歯止めは、そのまま効いていました。Job Object のメモリとプロセスの数の上限は、この PC の OS "
          "が守らせていませんでした）",
          "、Job Object と外せない歯止め（Job Object のメモリとプロセスの数の上限は、この PC の OS が守らせていなかった）"},
         {"Job Object と外せない歯止めは、そのまま効いていました"}},
        {Json{{"level", "uncontained"}, {"job_limits_enforced", Json{{"memory", true}, {"processes", false}}}},
         {"（メモリ・時間・生存の合図の歯止めは、そのまま効いていました。Job Object のプロセスの数の上限は、"},
         {"そのまま効いていました）"}},
        {Json{{"level", "uncontained"}},
         {"（Job Object の中で動いていました。どの上限を OS が守らせたかは、この結果に記録がありません）"},
         {"そのまま効いていました"}},
    };
    for (const Case& c : cases) {
        Json doc = header_document();
        doc["environment"]["isolation"] = c.isolation;
        const std::string header = panel_of(page_of(doc), "header");
        for (const std::string& words : c.present) EXPECT_NE(header.find(words), std::string::npos) << words;
        for (const std::string& words : c.absent) EXPECT_EQ(header.find(words), std::string::npos) << words;
    }
}

// A kind name that is no text keeps its place, as the document listed it,
// though the record keeps only the names that are texts.
TEST(HtmlReport, KindNamesAsTheDocumentListedThem) {
    Json doc = header_document();
    doc["plan"]["kinds"][0]["kinds"] = Json::array({"Fx", 3, "Dynamics"});
    EXPECT_NE(panel_of(page_of(doc), "header").find("<dd>Gain: Fx・・Dynamics（申告。CORR-03 warn、CORR-05 skip）</dd>"),
              std::string::npos);
}

TEST(HtmlReport, ComparisonPanels) {
    Json doc = testing::export_document();
    doc["comparison"] = Json{
        {"status", "compared"},
        {"baseline", Json{{"version", "0.9"}, {"run_id", "20240101-000000-aaaaaa"}, {"started_at", "2024-01-01T00:00:00"}}},
        {"changes",
         Json::array({Json{{"kind", "improved"}, {"id", "load.t9"}, {"before", Json{{"verdict", "fail"}}},
                           {"after", Json{{"verdict", "pass"}}}, {"message", "直った"}},
                      Json{{"kind", "regressed"}, {"id", "load.t1"}, {"class_name", "Gain"},
                           {"before", Json{{"verdict", "Pass"}}}, {"after", Json::object()}, {"message", "<壊れた>"}},
                      Json{{"kind", "regressed"}, {"id", "load.t2"}, {"before", Json{{"verdict", "pass"}}},
                           {"after", Json{{"verdict", "crashed"}}}},
                      Json{{"kind", "regressed"}, {"id", "load.t3"}},
                      Json{{"kind", "mystery"}, {"id", "hidden.one"}},
                      Json{{"kind", "regressed"}, {"scope", "test"}, {"id", "load.t1"},
                           {"class", "0123456789ABCDEF0123456789ABCDEF"}, {"before", Json{{"verdict", "pass"}}}}})},
        {"changes_listed", false},
        {"measurements", Json::array({Json{{"name", "latency"}, {"before", 12}, {"after", true}},
                                      Json{{"name", "peak"}, {"after", 1.5}}})},
        {"notes", Json::array({Json{{"message", "CPU が違う"}}})}};
    const std::string page = page_of(doc);
    expect_golden("compare", panel_of(page, "compare"));
    // The test detail names the earlier build's verdict of the same test and class.
    const std::string tests = panel_of(page, "tests");
    EXPECT_NE(tests.find("<dt>前の版</dt><dd>合格</dd>"), std::string::npos);

    struct Case {
        Json comparison;
        std::string shown;
    };
    const Case cases[] = {
        {Json{{"status", "none"}}, "<div class=\"muted\">前の版とは比べていません: 理由が記録されていない</div>"},
        {Json{{"status", "none"}, {"reason", Json{{"message", "前の版がない"}}}}, "前の版とは比べていません: 前の版がない"},
        {Json{{"status", "compared"}, {"changes", Json::array()}}, "判定の変化はありません。"},
        {Json{{"status", "compared"}, {"changes_listed", "false"}}, "<div class=\"small muted\">基準: （実行 、）</div>"},
    };
    for (const Case& c : cases) {
        doc["comparison"] = c.comparison;
        const std::string panel = panel_of(page_of(doc), "compare");
        EXPECT_NE(panel.find(c.shown), std::string::npos) << panel;
        EXPECT_EQ(panel.find("全部は載っていません"), std::string::npos);
        EXPECT_EQ(panel.find("計測値の大きな変化"), std::string::npos);
    }
}

TEST(HtmlReport, PluginvalCriteriaPanel) {
    Json doc = testing::export_document();
    doc["pluginval_criteria"] = Json{
        {"level", 3},
        {"max_level", 7},
        {"note", "参考の見積もり。"},
        {"excluded", "GUI"},
        {"basis", "load.*"},
        {"aspects",
         Json::array({Json{{"number", 1}, {"level", 1}, {"title", "読み込み"}, {"pluginval_names", "Open plugin"},
                           {"status", "ok"},
                           {"refs", Json::array({Json{{"ref", "load.speed"}, {"status", "ok"}, {"code", "x"}},
                                                 Json{{"ref", "load.t1"}, {"status", "warn"}, {"code", "slow"}}})}},
                      Json{{"number", 20}, {"level", 3.0}, {"title", "範囲外"}, {"out_of_spec", true}, {"status", "outside"},
                           {"refs", Json::array({Json{{"ref", "ref.oversized-block"}, {"status", "outside"},
                                                 {"code", "hung"}}})}},
                      Json{{"number", -2}, {"title", "独自"}, {"status", "problem"}, {"out_of_spec", "true"}}})}};
    doc["tests"].push_back(testing::test_entry("external.pluginval", "G12", "fail"));
    doc["tests"].back()["message"] = "終わりのコード 1";
    doc["tests"].push_back(testing::test_entry("external.pluginval", "G12", "not_run"));
    const std::string page = page_of(doc);
    expect_golden("pluginval", panel_of(page, "pluginval-criteria"));
    EXPECT_NE(page.find("<a href=\"#pluginval-criteria\">"), std::string::npos);
    doc["pluginval_criteria"] = Json::object();
    const std::string empty = panel_of(page_of(doc), "pluginval-criteria");
    EXPECT_NE(empty.find("<p><b>レベル 1 相当の観点に、問題か、確かめていないものがある</b>（上は 0。"), std::string::npos);
    EXPECT_EQ(empty.find("仕様の外の呼び方"), std::string::npos);
}

Json tests_document() {
    Json doc = testing::export_document();
    Json tests = Json::array();
    const auto add = [&](const std::string& id, const std::string& group, const std::string& verdict) -> Json& {
        tests.push_back(testing::test_entry(id, group, verdict));
        return tests.back();
    };
    Json& warned = add("corr.a", "G03", "warn");
    warned["sheet_ids"] = Json::array({"CORR-01", "CORR-02"});
    warned["class_name"] = "Gain";
    warned["measurements"] = Json{{"peak_db", -0.5}, {"C:\\Users\\Ann\\x", "<v>"}, {"list", Json::array({1})}};
    warned["sources"] = Json::array({Json{{"title", "VST 3"}, {"url", "https://example.org/a?b=1&c=2"},
                                          {"section", "3.1"}, {"checked_on", "2024-01-01"}},
                                     Json{{"title", "平文"}, {"url", "http://example.org/"}},
                                     Json{{"title", "大文字"}, {"url", "HTTPS://example.org/"}},
                                     Json{{"title", "題だけ"}, {"url", ""}}});
    add("load.a", "G01", "pass")["reference"] = true;
    Json& crashed = add("corr.b", "G03", "crashed");
    crashed["class"] = "0123456789ABCDEF0123456789ABCDEF";
    crashed["stop"] = Json{{"kind", "crashed"},
                           {"phase", "unload"},
                           {"call", "terminate"},
                           {"message", "書き込み違反"},
                           {"limit", 5000},
                           {"observed", 5001},
                           {"crash", Json{{"exception_code", "0xC0000005"},
                                          {"location", "plugin"},
                                          {"module", "C:\\w\\plugin\\Faults.vst3\\Contents\\x86_64-win\\Faults.vst3"},
                                          {"access", "write"},
                                          {"access_address", "<0x0>"},
                                          {"dump", "C:\\w\\dumps\\crash-1.dmp"}}}};
    Json& hung = add("corr.c", "G03", "fail");
    hung["stop"] = Json{{"kind", "hung"}, {"phase", "test"}, {"limit", 1.5}, {"observed", 2}};
    hung["reference"] = true;
    add("ref.a", "G13", "reference")["reference"] = true;
    add("nogroup", "", "not_run");
    doc["tests"] = tests;
    doc["run"]["tests"] = Json::array({Json{{"duration_ms", 1234}}, Json{{"duration_ms", 0}}, Json{{"duration_ms", 1.5}},
                                       Json::object(), Json{{"duration_ms", 61500}}});
    doc["results"] = Json::array(
        {Json{{"sheet_id", "A-1"}, {"verdict", "pass"}, {"code", "ok"}, {"message", "m"}, {"from", Json::array()}},
         Json{{"sheet_id", "A-2"}, {"verdict", "crashed"}, {"code", "ok"}, {"message", "m"},
              {"from", Json::array({Json{{"source", "scan"}, {"verdict", "pass"}}, Json{{"source", "corr.b"}, {"verdict", "crashed"}}})}},
         Json{{"sheet_id", "A-3"}, {"verdict", "reference"}, {"code", "ok"}, {"message", "m"}, {"from", Json::array()}},
         Json{{"sheet_id", "A-4"}, {"verdict", "warn"}, {"code", "ok"}, {"message", "m"}, {"from", Json::array()},
              {"sources", Json::array({Json{{"title", "出典"}, {"url", "https://example.org/"}}})}},
         Json{{"sheet_id", "A-5"}, {"verdict", "crashed"}, {"code", "ok"}, {"message", "m"}, {"from", Json::array()}}});
    return doc;
}

TEST(HtmlReport, SheetsAndTestsPanels) {
    const std::string page = page_of(tests_document());
    expect_golden("sheets", panel_of(page, "sheets"));
    expect_golden("tests", panel_of(page, "tests"));
}

TEST(HtmlReport, ReviewPanel) {
    Json doc = testing::export_document();
    doc["tests"][0]["code"] = "human_check";
    doc["tests"][0]["sheet_ids"] = Json::array({"UI-04", "UI-07"});
    doc["tests"][0]["message"] = "名前を見てください";
    doc["tests"].push_back(testing::test_entry("ui.names", "G08", "not_run"));
    doc["tests"].back()["code"] = "human_check";
    doc["results"] = Json::array(
        {Json{{"sheet_id", "UI-04"}, {"verdict", "not_run"}, {"code", "human_check"}, {"message", "m"}, {"from", Json::array()}},
         Json{{"sheet_id", "UI-14"}, {"verdict", "not_run"}, {"code", "human_check"}, {"message", "表示"}, {"from", Json::array()}},
         Json{{"sheet_id", "UI-14"}, {"verdict", "not_run"}, {"code", "human_check"}, {"message", "again"}, {"from", Json::array()}}});
    expect_golden("review", panel_of(page_of(doc), "review"));
}

TEST(HtmlReport, EnvironmentAndToolsPanels) {
    Json doc = testing::export_document();
    doc["environment"] = Json{
        {"os_name", "Windows 11"},
        {"os_display_version", "24H2"},
        {"os_version", "10.0.26100"},
        {"os_edition", "Pro"},
        {"cpu", "Ryzen"},
        {"logical_processors", 16},
        {"total_memory_bytes", 34359738368},
        {"is_admin", true},
        {"desktop", Json{{"available", false}}},
        {"gpus", Json::array({Json{{"name", "GPU A"}, {"driver_version", "31.0"}}, Json{{"name", "GPU B"}}})},
        {"monitors", Json::array({Json{{"width", 2560}, {"height", 1440}, {"scale_percent", 150}, {"primary", true}},
                                  Json{{"width", 1920.0}}})},
        {"observation", Json::object()},
        {"isolation", Json{{"level", "uncontained"}, {"token", Json{{"checked", true}, {"integrity", "medium"}}},
                           {"pseudo_vm", true}}}};
    doc["thresholds"] = Json{{"load_speed_limit_us", 2000000}, {"load_speed_fail_us", 0}, {"render_check_difference_cdb", "1"}};
    doc["profile"] = Json{{"values", Json{{"counts", Json{{"instances", 8}, {"lifecycle_repeats", -1}}}}}};
    doc["external_tools"] = Json::array(
        {Json{{"tool", "pluginval"}, {"version", "1.0.4"}, {"license", "GPL-3.0"}, {"file_name", "pluginval.exe"},
              {"sha256", std::string(64, 'c')}, {"signature", "unsigned"}, {"launched", true}, {"stop", "none"},
              {"exit_code", 1}, {"arguments", Json::array({"--strictness-level", 5, "C:\\Users\\Ann\\G.vst3"})},
              {"log", Json{{"file", "evidence/pluginval.log"}, {"truncated", true}}},
              {"isolation", Json{{"app_container", true}}}},
         Json{{"tool", "pluginval"}, {"launched", true}, {"stop", "none"}},
         Json{{"tool", "pluginval"}, {"launched", true}, {"stop", "time_limit"}},
         Json{{"tool", "pluginval"}, {"launched", false}, {"stop", "none"}, {"exit_code", 0}}});
    const std::string page = page_of(doc);
    expect_golden("environment", panel_of(page, "environment"));
    expect_golden("tools", panel_of(page, "external"));
}

// A PNG of the project's own writer, as an editor screenshot would be.
std::string png_bytes(std::uint32_t side) {
    const std::string path = std::string(QUARNEL_TEST_TMP_DIR) + "\\html-shot.png";
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side * 4, 0x80);
    std::string error;
    EXPECT_TRUE(platform::write_png(path, side, side, pixels, error)) << error;
    return testing::read_all(path);
}

Json image_entry(const std::string& file, const std::string& bytes) {
    return Json{{"kind", "image"}, {"file", file}, {"sha256", *platform::sha256_hex(bytes)},
                {"bytes", static_cast<std::int64_t>(bytes.size())}};
}

TEST(HtmlReport, EvidenceAndEmbeddedImages) {
    const std::string png = png_bytes(4);
    Json doc = testing::export_document();
    // The failed test and a later warned one name the same screenshot; a
    // passed test names a second one and a refused one.
    doc["tests"][1]["evidence"] = Json::array({image_entry("evidence/a.png", png),
                                               Json{{"kind", "state"}, {"file", "evidence/s.bin"}, {"hazardous", true},
                                                    {"sha256", std::string(64, 'd')}, {"bytes", 2048}}});
    doc["tests"].push_back(testing::test_entry("corr.w", "G03", "warn"));
    doc["tests"].back()["evidence"] = Json::array({image_entry("evidence/a.png", png)});
    doc["tests"][0]["evidence"] = Json::array({image_entry("evidence/b.png", png), image_entry("evidence/big.png", png),
                                               Json{{"kind", "image"}, {"file", "evidence/c.png"}, {"bytes", 4},
                                                    {"sha256", std::string(63, 'a')}},
                                               Json{{"kind", "odd"}, {"file", "evidence/x.txt"}}});
    doc["tests"][0]["evidence"][1]["bytes"] = kImageMaxBytes + 1;
    int reads = 0;
    const EvidenceImageReader reader = [&](std::string_view file, std::uint64_t, std::string_view, std::string& data,
                                           std::string& error) {
        ++reads;
        if (file == "evidence/b.png") {
            error = "ハッシュが記録と違う";
            return false;
        }
        data = png;
        return true;
    };
    const std::string page = page_of(doc, reader);
    EXPECT_EQ(reads, 2);  // a.png once, b.png once; the others are refused unread
    expect_golden("evidence", panel_of(page, "evidence"));
    const std::string tests = panel_of(page, "tests");
    const std::size_t figure = tests.find("<figure class=\"shot\" id=\"img-1\"><img src=\"data:image/png;base64,");
    EXPECT_NE(figure, std::string::npos);
    EXPECT_NE(tests.find("<a href=\"#img-1\">画像 evidence/a.png（上に入れたもの）</a>", figure), std::string::npos);
    EXPECT_EQ(page.find("id=\"img-2\""), std::string::npos);

    // Without a reader no image is read; every test that names it says why,
    // and the evidence panel does not repeat it.
    const std::string unread = page_of(doc);
    EXPECT_EQ(unread.find("data:image"), std::string::npos);
    const std::string line = "画像 evidence/a.png: 画像は入れていない（この書き出しでは、画像を読まない）";
    const std::string unread_tests = panel_of(unread, "tests");
    const std::size_t first = unread_tests.find(line);
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(unread_tests.find(line, first + 1), std::string::npos);
    EXPECT_EQ(panel_of(unread, "evidence").find(line), std::string::npos);
    EXPECT_EQ(panel_of(unread, "evidence").find("画像</a>"), std::string::npos);
}

// Each picture's data URI lands in its own figure, in reading order, and a
// document text that looks like the page's inner mark for a picture stays
// text.
TEST(HtmlReport, EmbeddedImagesKeepTheirPlaces) {
    const std::string first = png_bytes(3);
    const std::string second = png_bytes(5);
    ASSERT_NE(first, second);
    Json doc = testing::export_document();
    doc["tests"][1]["evidence"] = Json::array({image_entry("evidence/one.png", first)});
    doc["tests"][1]["message"] = "\x01" "0\x01 \x01" "1\x01 \x01" "9\x01";
    doc["tests"].push_back(testing::test_entry("corr.w", "G03", "warn"));
    doc["tests"].back()["evidence"] = Json::array({image_entry("evidence/two.png", second)});
    const EvidenceImageReader reader = [&](std::string_view file, std::uint64_t, std::string_view, std::string& data,
                                           std::string&) {
        data = file == "evidence/one.png" ? first : second;
        return true;
    };
    const std::string page = page_of(doc, reader);
    auto bytes_of = [](const std::string& s) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    const std::size_t one = page.find("id=\"img-1\"><img src=\"" + to_data_uri("image/png", bytes_of(first)) + "\"");
    const std::size_t two = page.find("id=\"img-2\"><img src=\"" + to_data_uri("image/png", bytes_of(second)) + "\"");
    EXPECT_NE(one, std::string::npos);
    EXPECT_NE(two, std::string::npos);
    EXPECT_LT(one, two);
    std::size_t uris = 0;
    for (std::size_t at = page.find("data:image"); at != std::string::npos; at = page.find("data:image", at + 1)) ++uris;
    EXPECT_EQ(uris, 2u);
    EXPECT_EQ(page.find('\x01'), std::string::npos);
}

// The size limits: 16 MiB each, 32 MiB per report, both inclusive; a file
// whose bytes are not the recorded size or no PNG is refused after reading.
TEST(HtmlReport, ImageLimits) {
    const std::string png = png_bytes(2);
    std::string big = png;
    big.resize(static_cast<std::size_t>(kImageMaxBytes), '\0');
    Json doc = testing::export_document();
    doc["tests"][1]["evidence"] = Json::array(
        {image_entry("evidence/1.png", big), image_entry("evidence/2.png", big), image_entry("evidence/3.png", png),
         Json{{"kind", "image"}, {"file", "evidence/4.png"}, {"bytes", 0}, {"sha256", std::string(64, 'a')}},
         Json{{"kind", "image"}, {"file", "evidence/5.png"}, {"bytes", "4"}, {"sha256", std::string(64, 'a')}},
         Json{{"kind", "image"}, {"file", "../x.png"}, {"bytes", 4}, {"sha256", std::string(64, 'a')}}});
    std::vector<std::string> asked;
    const EvidenceImageReader reader = [&](std::string_view file, std::uint64_t bytes, std::string_view, std::string& data,
                                           std::string&) {
        asked.emplace_back(file);
        data = bytes == big.size() ? big : std::string();
        return true;
    };
    const std::string detail = panel_of(page_of(doc, reader), "tests");
    EXPECT_EQ(asked, (std::vector<std::string>{"evidence/1.png", "evidence/2.png", "evidence/4.png"}));
    EXPECT_NE(detail.find("id=\"img-2\""), std::string::npos);
    EXPECT_NE(detail.find("画像 evidence/3.png: レポートに入れる画像の合計の上限（32 MB）を超えるので、入れていない"),
              std::string::npos);
    EXPECT_NE(detail.find("画像 evidence/4.png: PNG の形ではないので、入れていない"), std::string::npos);
    EXPECT_NE(detail.find("画像 evidence/5.png: 記録の形が正しくないので、入れていない"), std::string::npos);
    EXPECT_NE(detail.find("画像 ../x.png: 記録の形が正しくないので、入れていない"), std::string::npos);

    // Serials count embedded pictures only; a size other than the record's is no PNG.
    doc["tests"][1]["evidence"] = Json::array({image_entry("evidence/big.png", png), image_entry("evidence/ok.png", png)});
    doc["tests"][1]["evidence"][0]["bytes"] = kImageMaxBytes + 1;
    const EvidenceImageReader short_reader = [&](std::string_view, std::uint64_t, std::string_view, std::string& data,
                                                 std::string&) {
        data = png;
        return true;
    };
    const std::string second = panel_of(page_of(doc, short_reader), "tests");
    EXPECT_NE(second.find("画像 evidence/big.png: 大きすぎるので、入れていない（16 MB を超える）"), std::string::npos);
    EXPECT_NE(second.find("<figure class=\"shot\" id=\"img-1\"><img src=\"data:image/png;base64,"), std::string::npos);
    doc["tests"][1]["evidence"][1]["bytes"] = static_cast<std::int64_t>(png.size()) + 1;
    EXPECT_NE(panel_of(page_of(doc, short_reader), "tests").find("画像 evidence/ok.png: PNG の形ではないので、入れていない"),
              std::string::npos);
}

}  // namespace
}  // namespace quarnel::core::html_report_test
