#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "ui/model.h"
#include "core/suite_driver/pluginval_estimate.h"
#include "ui/results/criteria_texts.h"
#include "ui/results/evidence_rows.h"
#include "ui/results/history_texts.h"
#include "ui/results/result_dialog_texts.h"
#include "ui/results/run_summaries.h"
#include "ui/results/sheet_rows.h"
#include "ui/results/verdict_words.h"
#include "ui/view/export_notices.h"

using namespace quarnel::ui;

namespace {

Value parse_doc(const std::string& text) {
    auto v = quarnel::json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : Value();
}

using quarnel::core::run_model::Document;
using quarnel::core::run_model::SheetResult;
// Inside a TEST, `Test` names GoogleTest's own class.
using RunTest = quarnel::core::run_model::Test;

// A document read as the result screen reads the one a message brings.
Document read_doc(const std::string& text) { return read_shown_document(parse_doc(text)); }

RunDocument run_of(const std::string& document) {
    RunDocument r;
    r.run_id = "20250131-123456-abcd";
    take_document(r, read_doc(document));
    return r;
}

// One entry of a document's lists, read as it is read there.
RunTest test_of(const std::string& test) { return read_doc(R"({"tests":[)" + test + "]}").tests.at(0); }
SheetResult result_of(const std::string& result) { return read_doc(R"({"results":[)" + result + "]}").results.at(0); }
quarnel::core::SheetSource source_of(const std::string& source) {
    return test_of(R"({"sources":[)" + source + "]}").sources.at(0);
}

std::vector<std::string> labels(const std::vector<quarnel::ui::widgets::Choice>& choices) {
    std::vector<std::string> out;
    for (const auto& c : choices) out.push_back(c.value + "=" + c.label);
    return out;
}

}  // namespace

TEST(RunSummaries, TallyPipelineAndProblems) {
    const Document doc = read_doc(R"({"input":{"shape":"bundle"},"plan":{"preset":"quick"},"tests":[
        {"verdict":"crashed","sheet_ids":["A"]},{"verdict":"fail"},{"verdict":"fail"},{"verdict":"pass"},
        {"verdict":"not_run","code":"cancelled"},{"verdict":"odd"},{"code":"cancelled"},{"verdict":"reference"}],
        "results":[{"sheet_id":"A","verdict":"crashed"},{"sheet_id":"B","verdict":"fail"},
                   {"sheet_id":"C","verdict":"fail"},{"sheet_id":"D","verdict":"pass"}]})");
    const DocumentTally t = tally_document(doc);
    EXPECT_EQ(t.crashed, 1);
    EXPECT_EQ(t.fail, 2);
    EXPECT_EQ(t.pass, 1);
    EXPECT_EQ(t.not_run, 1);
    EXPECT_EQ(t.reference, 1);
    EXPECT_EQ(t.warn, 0);
    EXPECT_EQ(t.cancelled, 2);
    EXPECT_EQ(problem_counts_text(t), "落ちた 1、不合格 2");
    const Pipeline p = document_pipeline(doc);
    EXPECT_EQ(p[0].detail, "バンドル（.vst3 のフォルダー）");
    EXPECT_EQ(p[2].detail, "かんたん確認、8 件");
    EXPECT_EQ(p[3].state, widgets::pipeline_stopped);
    // The step a test crashed in names the crash, also in a stopped run.
    EXPECT_EQ(p[3].detail, "止めた、落ちた 1");
    EXPECT_EQ(p[4].detail, "途中で止めた、落ちた 1、不合格 2");

    // Without tests: nothing counted, the run step reads 0 / 0.
    for (const char* empty : {"{}", R"({"tests":{}})", "[]"}) {
        const Document none = read_doc(empty);
        const Pipeline q = document_pipeline(none);
        EXPECT_EQ(q[3].state, widgets::pipeline_done) << empty;
        EXPECT_EQ(q[3].detail, "0 / 0 件") << empty;
        EXPECT_EQ(q[4].detail, "不合格なし") << empty;
        EXPECT_EQ(q[2].detail, "標準、0 件") << empty;
        EXPECT_TRUE(review_items(none).empty());
    }
    EXPECT_EQ(problem_counts_text(DocumentTally{0, 0, 0, 3}), "警告 3");
}

// The sheet ids' verdicts are what the exit code and the history count; the
// result step is marked by them and by the exit code, never with a tick for
// a run that failed or was stopped.
TEST(RunSummaries, SheetItemsMarkTheResultStep) {
    const Document doc = read_doc(R"({"tests":[{"verdict":"pass"},{"verdict":"not_run","code":"cancelled"}],"results":[
        {"sheet_id":"A","verdict":"fail"},{"sheet_id":"B","verdict":"crashed"},{"sheet_id":"C","verdict":"pass"},
        {"sheet_id":"D","verdict":"reference"},{"sheet_id":"E","verdict":"not_run"},{"sheet_id":"F","verdict":"warn"},
        {"sheet_id":"G","verdict":"odd"}]})");
    const DocumentTally t = tally_sheet_items(doc);
    EXPECT_EQ((std::vector<std::int64_t>{t.pass, t.fail, t.crashed, t.warn, t.reference, t.not_run, t.cancelled}),
              (std::vector<std::int64_t>{1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(tally_document(doc).fail, 0) << "the tests alone passed";

    // A stopped run's step, or one of a run that did not come through, never
    // reads "不合格なし".
    struct Case { const char* doc; std::int32_t result_state; std::int32_t check_state; const char* detail; };
    const Case cases[] = {
        {R"({"exit_code":0,"results":[{"sheet_id":"S","verdict":"pass"}]})", widgets::pipeline_done, widgets::pipeline_done,
         "不合格なし"},
        {R"({"exit_code":1,"results":[{"sheet_id":"S","verdict":"fail","from":[{"source":"safe.nan"}]}]})", widgets::pipeline_failed,
         widgets::pipeline_done, "不合格 1"},
        {R"({"exit_code":1,"results":[{"sheet_id":"S","verdict":"crashed","from":[{"source":"t"},{"source":"scan"}]}]})",
         widgets::pipeline_failed, widgets::pipeline_failed, "落ちた 1"},
        {R"({"exit_code":2,"tests":[{"code":"cancelled"}],"results":[{"sheet_id":"S","verdict":"not_run"}]})", widgets::pipeline_stopped,
         widgets::pipeline_done, "途中で止めた"},
        {R"({"exit_code":2,"tests":[{"code":"cancelled"}],"results":[{"sheet_id":"S","verdict":"warn"}]})", widgets::pipeline_stopped,
         widgets::pipeline_done, "途中で止めた、警告 1"},
        {R"({"exit_code":2,"results":[]})", widgets::pipeline_stopped, widgets::pipeline_done, "途中で止まった"},
        {R"({"exit_code":3})", widgets::pipeline_failed, widgets::pipeline_done, "入力やツールの誤り"},
    };
    for (const Case& c : cases) {
        const Pipeline p = document_pipeline(read_doc(c.doc));
        EXPECT_EQ(p[4].state, c.result_state) << c.doc;
        EXPECT_EQ(p[1].state, c.check_state) << c.doc;
        EXPECT_EQ(p[4].detail, c.detail) << c.doc;
    }
}

// The run step counts the tests that ran: one no runner took and no time
// was spent on (the runner kept stopping, or a reason of its own) did not,
// though it is judged; one unrun in a runner's session or after its time did.
TEST(RunSummaries, TheRunStepCountsTheTestsThatRan) {
    struct Case { const char* tests; const char* detail; };
    const Case cases[] = {
        {R"([{"verdict":"pass","session":1},{"verdict":"fail","session":1}])", "2 / 2 件"},
        {R"([{"verdict":"pass","session":1},{"verdict":"not_run","code":"runner_kept_stopping"},
            {"verdict":"not_run","code":"runner_kept_stopping"}])", "1 / 3 件"},
        {R"([{"verdict":"pass","session":1},{"verdict":"not_run","code":"runner_error","session":2},
            {"verdict":"not_run","code":"no_desktop"}])", "2 / 3 件"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(document_pipeline(read_doc(std::string(R"({"exit_code":2,"tests":)") + c.tests + "}"))[3].detail, c.detail)
            << c.tests;
}

// A crash or a hang in a test that answers to no sheet id is in the
// headline: counted as crashed, named in the run and result steps, and named
// under the sheet ids' table, which has no row for it.
TEST(RunSummaries, CrashOrHangWithoutSheetIdIsInTheHeadline) {
    const std::string tests_and_results = R"("tests":[
        {"test":"safe.x","sheet_ids":["SAFE-01"],"verdict":"pass","code":"ok"},
        {"test":"ui.open-once","class_name":"Demo","verdict":"crashed","code":"hung",
         "message":"固まった: 作業が上限（5000 ミリ秒）を超えた。呼んでいたもの: IPlugView::removed"}],
      "results":[{"sheet_id":"LOAD-01","verdict":"fail","from":[{"source":"scan","verdict":"fail"}]},
                 {"sheet_id":"SAFE-01","verdict":"pass","from":[{"source":"safe.x","verdict":"pass"}]}])";
    RunDocument run = run_of(R"({"exit_code":2,)" + tests_and_results + "}");
    const DocumentTally& t = run.digest.counts;
    EXPECT_EQ((std::vector<std::int64_t>{t.pass, t.fail, t.crashed, t.warn, t.reference, t.not_run}),
              (std::vector<std::int64_t>{1, 1, 1, 0, 0, 0}));
    const Pipeline& p = run.digest.pipeline;
    EXPECT_EQ(p[3].state, widgets::pipeline_failed);
    EXPECT_EQ(p[3].detail, "2 / 2 件、固まった 1");
    EXPECT_EQ(p[4].state, widgets::pipeline_failed);
    EXPECT_EQ(p[4].detail, "固まった 1、不合格 1");

    // The table that leaves a count out says so in its own words.
    struct Case { const char* mode; const char* chip; const char* expected; };
    const Case cases[] = {
        {"sheet", "all", "シートの ID のないテストで落ちた・固まったものは、この表にはありませんが、上の数に入っています: "
                         "ui.open-once（Demo）: 固まった（テストごとの表で見られます）。"},
        {"sheet", "crashed", "ui.open-once（Demo）: 固まった"},
        {"sheet", "fail", ""},
        {"test", "crashed", ""},
        {"test", "all", ""},
        {"test", "fail", "この表はテストを 1 件ずつ数えます（不合格 0 件）。上の数はシートの ID ごとの判定で（不合格 1 件）、"
                         "スキャン（静的チェック）の判定も入り、参考のテストは入りません。"},
    };
    for (const Case& c : cases) {
        run.sheet_mode = c.mode;
        run.verdict_filter = c.chip;
        const std::string note = counting_note(run);
        if (std::string_view(c.expected).empty()) EXPECT_EQ(note, "") << c.mode << " " << c.chip;
        else EXPECT_NE(note.find(c.expected), std::string::npos) << c.mode << " " << c.chip << ": " << note;
    }

    // A crash the sheet id carries is counted once, by its sheet id.
    const RunDocument carried = run_of(R"({"exit_code":2,"tests":[
        {"test":"ui.open-close","sheet_ids":["UI-01"],"verdict":"crashed","code":"crashed"}],
        "results":[{"sheet_id":"UI-01","verdict":"crashed","code":"crashed"}]})");
    EXPECT_EQ(carried.digest.counts.crashed, 1);
    EXPECT_EQ(carried.digest.pipeline[3].detail, "1 / 1 件、落ちた 1");
    EXPECT_TRUE(carried.digest.crashed_apart.empty());

    // Two classes crash and a third hangs, all in one sheet id's test: one
    // crashed sheet id, named by both words on the result page as in the
    // pipeline.
    const RunDocument mixed = run_of(R"({"exit_code":2,"tests":[
        {"test":"safe.nan-inf.signals","class":"A","sheet_ids":["SAFE-01"],"verdict":"crashed","code":"crashed"},
        {"test":"safe.nan-inf.signals","class":"B","sheet_ids":["SAFE-01"],"verdict":"crashed","code":"crashed"},
        {"test":"safe.nan-inf.signals","class":"C","sheet_ids":["SAFE-01"],"verdict":"crashed","code":"hung"}],
        "results":[{"sheet_id":"SAFE-01","verdict":"crashed","code":"crashed",
                    "from":[{"source":"safe.nan-inf.signals","verdict":"crashed"}]}]})");
    EXPECT_EQ(mixed.digest.counts.crashed, 1);
    EXPECT_EQ(mixed.digest.pipeline[3].detail, "3 / 3 件、落ちた・固まった 3");
    EXPECT_EQ(mixed.digest.pipeline[4].detail, "落ちた・固まった 1");
    // A hang the scan alone gave is named as one.
    const RunDocument scan_hang = run_of(R"({"exit_code":2,"tests":[],
        "results":[{"sheet_id":"LOAD-01","verdict":"crashed","code":"hung","from":[{"source":"scan","verdict":"crashed"}]}]})");
    EXPECT_EQ(scan_hang.digest.pipeline[4].detail, "固まった 1");
}

TEST(RunSummaries, Subtitle) {
    struct Case { const char* plan; const char* kinds; };
    const Case cases[] = {
        {R"({"preset":"deep","strictness":"strict","plugin_kind":"none","kinds":[{"kinds":["instrument"],"adjustments":[1]}]})",
         "・種類の調整なし"},
        {R"({"kinds":[{"kinds":["fx","eq"],"adjustments":[1]},{"kinds":["fx","eq"],"adjustments":[2]},
            {"kinds":["synth"],"adjustments":[]},{"kinds":["dyn"],"adjustments":[1]},{"kinds":[],"adjustments":[1]}]})",
         "・種類 fx・eq／dyn"},
        {R"({"kinds":"x"})", ""},
    };
    for (const auto& c : cases) {
        const RunDocument run = run_of(std::string(R"({"scan":{"classes":[{"name":"Gain","version":"1.0"}]},"plan":)") +
                                       c.plan + R"(,"run":{"started_at":"2025-01-31T12:34:56"}})");
        const std::string plan = c.plan;
        const std::string preset = plan.find("deep") != std::string::npos ? "詳しく・厳しめ" : "標準・ふつう";
        EXPECT_EQ(result_subtitle(run), "Gain 1.0、" + preset + c.kinds + "、2025-01-31 12:34、実行 20250131-123456-abcd");
    }
    EXPECT_EQ(result_subtitle(run_of("{}")), "（名前なし）、標準・ふつう、、実行 20250131-123456-abcd");
}

TEST(RunSummaries, RegressionHeadline) {
    std::int64_t n = -1;
    EXPECT_EQ(regression_headline(read_doc("{}"), n), "");
    EXPECT_EQ(n, 0);
    const Document doc = read_doc(R"({"comparison":{"baseline":{"run_id":"R1"},"changes":[
        {"kind":"regressed","id":"a","before":{"verdict":"pass"},"after":{"verdict":"fail"}},
        {"kind":"improved","id":"x"},
        {"kind":"regressed","id":"b","after":{"verdict":"crashed"}},
        {"kind":"regressed","id":"c","before":{"verdict":"odd"},"after":{}},
        {"kind":"regressed","id":"d"},{"kind":"regressed","id":"e"}]}})");
    EXPECT_EQ(regression_headline(doc, n),
              "前の版（R1）より悪くなった項目が 5 つあります。 a: 合格 → 不合格、b: なし → 落ちた・固まった、c: odd → ");
    EXPECT_EQ(n, 5);
    const Document versioned = read_doc(R"({"comparison":{"baseline":{"run_id":"R1","version":"1.1"},"changes":[{"kind":"regressed","id":"a"}]}})");
    EXPECT_EQ(regression_headline(versioned, n), "前の版（1.1）より悪くなった項目が 1 つあります。 a: なし → なし");
}

TEST(RunSummaries, ReviewItems) {
    const Document doc = read_doc(R"({"tests":[
        {"test":"ui.names","code":"human_check","sheet_ids":["UI-01","UI-04"],"message":"m1",
         "evidence":[{"file":"evidence/a.png","kind":"image"},{"file":"evidence/b.wav","kind":"audio"},{"file":"evidence/c.png","kind":"Image"}]},
        {"test":"ui.single","code":"human_check","sheet_ids":["UI-02"],"message":"m2"},
        {"test":"ui.bare","code":"human_check","evidence":{}},
        {"test":"other","code":"pass"}],
      "results":[{"sheet_id":"UI-01","code":"human_check","message":"r1"},{"sheet_id":"UI-02","code":"human_check"},
        {"sheet_id":"UI-09","code":"human_check","message":"r9"},{"sheet_id":"UI-09","code":"human_check"},{"sheet_id":"X","code":"fail"}]})");
    const auto items = review_items(doc);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].label, "UI-01・UI-04");
    EXPECT_EQ(items[0].images, (std::vector<std::string>{"evidence/a.png"}));
    EXPECT_EQ(items[1].label, "UI-02");
    EXPECT_EQ(items[2].label, "ui.bare");
    EXPECT_TRUE(items[2].images.empty());
    EXPECT_EQ(items[3].label, "UI-01");
    EXPECT_EQ(items[3].test, "");
    EXPECT_EQ(items[3].message, "r1");
    EXPECT_EQ(items[4].label, "UI-09");
    EXPECT_EQ(items[4].message, "r9");
}

TEST(VerdictWords, WordsAndKinds) {
    EXPECT_EQ(verdict_word("crashed"), "落ちた・固まった");
    EXPECT_EQ(verdict_word("filtered_out"), "filtered_out");
    EXPECT_EQ(result_verdict_text(parse_doc(R"("pass")")), "なし");
    EXPECT_EQ(result_verdict_text(parse_doc("{}")), "");
    EXPECT_EQ(result_verdict_text(parse_doc(R"({"verdict":"warn"})")), "警告");
    ASSERT_EQ(change_kinds().size(), 7u);
    EXPECT_EQ(change_kinds().front().kind, "regressed");
    EXPECT_EQ(change_kinds().back().label, "比べられない");
}

TEST(SheetRows, FilterGroupAndChips) {
    RunDocument run = run_of(R"({"tests":[
        {"test":"load.speed","title":"Loads fast","verdict":"pass","group":"G01","sheet_ids":["LOAD-01"]},
        {"test":"safe.nan","title":"No NaN","verdict":"fail","group":"G02","class_name":"GainProcessor"},
        {"test":"corr.x","message":"ｗｉｄｅ text","verdict":"reference","group":"G03","sheet_ids":["CORR-07"]},
        {"test":"g.none","group":"G01"},
        {"test":"warn.one","verdict":"warn","group":"G02"}],
      "results":[{"sheet_id":"LOAD-01","verdict":"pass","from":[{"source":"load.speed"}]},
        {"sheet_id":"SCAN-01","verdict":"fail","from":[{"source":"scan"}]},
        {"sheet_id":"SAFE-02","verdict":"fail","message":"nan seen","from":[{"source":"scan"},{"source":"safe.nan"}]},
        {"sheet_id":"X-1","verdict":"warn"}]})");
    struct Case { const char* filter; const char* group; const char* chip; std::vector<std::uint64_t> tests, sheets; };
    const Case cases[] = {
        {"", "", "all", {1, 4, 2, 0, 3}, {2, 1, 3, 0}},
        {"LOAD", "", "all", {0}, {0}},                // capitals fold to the id's lower case
        {"load-01", "", "all", {0}, {0}},             // by a sheet id listed on the test
        {"loads", "", "all", {0}, {}},                // by title
        {"gainproc", "", "all", {1}, {}},             // by class name
        {"ｗｉｄｅ", "", "all", {2}, {}},              // full-width letters match only themselves
        {"ＷＩＤＥ", "", "all", {}, {}},
        {"fail", "", "all", {}, {}},                  // never by verdict
        {"g01", "", "all", {}, {}},                   // nor by group code
        {"", "G02", "all", {1, 4}, {2}},              // a sheet row takes its group from the first non-scan source
        {"", "G09", "all", {}, {}},
        {"", "", "reference", {2}, {}},
        {"", "", "warn", {4}, {3}},
        {"", "G01", "pass", {0}, {0}},
    };
    for (const auto& c : cases) {
        run.sheet_filter = c.filter;
        run.sheet_group = c.group;
        run.verdict_filter = c.chip;
        EXPECT_EQ(visible_test_rows(run), c.tests) << c.filter << "|" << c.group << "|" << c.chip;
        EXPECT_EQ(visible_sheet_rows(run), c.sheets) << c.filter << "|" << c.group << "|" << c.chip;
    }
    // A document without arrays, or not an object at all, shows no rows.
    for (const char* doc : {"{}", R"({"tests":{},"results":"x"})", "[1,2]"}) {
        RunDocument empty = run_of(doc);
        EXPECT_TRUE(visible_test_rows(empty).empty());
        EXPECT_TRUE(visible_sheet_rows(empty).empty());
    }
    EXPECT_EQ(labels(verdict_chips()).front(), "all=全部");
}

TEST(SheetRows, TextIndexFindsWhatEachTextContains) {
    struct Case { std::vector<std::vector<std::string>> rows; const char* needle; std::vector<bool> hit; };
    const std::string long_text = std::string(40, 'x') + "needle" + std::string(7, 'y');
    const Case cases[] = {
        {{{"ab", "cd"}, {"bc"}}, "bc", {false, true}},           // never across two texts
        {{{"Load-01"}, {"x"}}, "load", {true, false}},          // the texts' capitals fold
        {{{"a"}, {}, {""}}, "a", {true, false, false}},
        {{{long_text}, {long_text.substr(0, 45)}}, "needle", {true, false}},
        {{{long_text}}, "y", {true}},                           // in the last bytes
        {{{"ab"}}, "abc", {false}},                             // longer than every text
        {{{"テスト名"}, {"テ"}}, "スト", {true, false}},
        {{{"x"}, {"y"}}, "", {true, true}},                     // no filter text keeps every row
    };
    for (const Case& c : cases) {
        RowTextIndex index;
        for (const auto& texts : c.rows) index.add_row(texts);
        EXPECT_EQ(index.rows_containing(c.needle), c.hit) << c.needle;
    }
    // Against the plain search, over texts of a small alphabet so that most
    // needles match somewhere, at every offset of the 16-byte steps.
    std::mt19937 rng(3);
    const std::string alphabet = "abAB-\xe3";
    auto random_text = [&](std::size_t most) {
        std::string t(rng() % (most + 1), ' ');
        for (char& ch : t) ch = alphabet[rng() % alphabet.size()];
        return t;
    };
    for (int round = 0; round < 20; ++round) {
        RowTextIndex index;
        std::vector<std::vector<std::string>> rows(60);
        for (auto& texts : rows) {
            texts.resize(rng() % 4);
            for (std::string& t : texts) t = random_text(40);
            index.add_row(texts);
        }
        for (int k = 0; k < 20; ++k) {
            std::string needle = ascii_lower(random_text(18));
            if (needle.empty()) needle = "a";
            const std::vector<bool> hit = index.rows_containing(needle);
            ASSERT_EQ(hit.size(), rows.size());
            for (std::size_t r = 0; r < rows.size(); ++r)
                EXPECT_EQ(hit[r], any_text_contains(rows[r], needle)) << "row " << r << " needle " << needle;
        }
    }
}

TEST(SheetRows, MeasurementsText) {
    auto numbered = [](int n, const std::string& tail) {
        std::string s = "{";
        for (int i = 0; i < n; ++i) s += (i ? "," : "") + ("\"m" + std::to_string(i) + "\":" + std::to_string(i));
        return s + tail + "}";
    };
    EXPECT_EQ(measurements_text(parse_doc(numbered(13, ""))).substr(measurements_text(parse_doc(numbered(13, ""))).size() - 3), "…");
    EXPECT_EQ(measurements_text(parse_doc(numbered(12, R"(,"o":{})"))), measurements_text(parse_doc(numbered(12, ""))) + "、…");
    EXPECT_EQ(measurements_text(parse_doc(numbered(12, ""))).find("…"), std::string::npos);
    EXPECT_EQ(measurements_text(parse_doc(R"({"a":{},"b":[1],"c":null})")), "（詳しい値は、書き出した JSON にあります）");
    EXPECT_EQ(measurements_text(Value()), "—");
    const std::string s80(80, 'x'), s81(81, 'y');
    EXPECT_EQ(measurements_text(parse_doc(R"({"peak":0.5,"ok":true,"n":3,"long":")" + s81 + R"(","short":")" + s80 + "\"}")),
              "peak 0.5、ok true、n 3、short " + s80);
}

TEST(SheetRows, PreviousBuildEvidenceAndSources) {
    const RunTest row = test_of(R"({"test":"t1","class":"C1"})");
    EXPECT_EQ(previous_build_text(read_doc("{}"), row), "比べていない");
    EXPECT_EQ(previous_build_text(read_doc(R"({"comparison":{"baseline":{"version":"1.0"},"changes":[
        {"scope":"test","id":"t1","class":"C2","before":{"verdict":"pass"}}]}})"), row), "変わっていない");
    EXPECT_EQ(previous_build_text(read_doc(R"({"comparison":{"baseline":{"run_id":"R0"},"changes":[
        {"scope":"test","id":"t1","class":"C1"}]}})"), row), "R0 では なし");
    EXPECT_EQ(previous_build_text(read_doc(R"({"comparison":{"baseline":{"version":"1.0","run_id":"R0"},"changes":[
        {"scope":"sheet","id":"t1"},{"scope":"test","id":"t1","class":"C1","before":{"verdict":"fail"}}]}})"), row),
              "1.0 では 不合格");
    // Outside the test scope the class does not matter.
    EXPECT_TRUE(find_change(read_doc(R"({"comparison":{"changes":[{"scope":"sheet","id":"S","class":"q"}]}})"), "sheet", "S", ""));

    const RunTest test = test_of(R"({"evidence":[{"file":"evidence/a.wav","kind":"audio"},
        {"file":"evidence/s.bin","kind":"state","hazardous":true},{"file":"shots/p.png","kind":"image"}]})");
    EXPECT_EQ(evidence_files_text(test), "a.wav、s.bin（読ませると落ちるかもしれない）、shots/p.png");
    EXPECT_EQ(labels(evidence_images(test)), (std::vector<std::string>{"shots/p.png="}));
    EXPECT_EQ(source_link_text(source_of(R"({"title":"VST 3 docs"})")), "VST 3 docs（確認日 ） 開く ↗");
    EXPECT_EQ(sheet_sources_text(result_of(R"({"from":[{"source":"scan"},{"source":"load.speed"}]})")), "スキャン・load.speed");
    EXPECT_EQ(sheet_sources_text(result_of(R"({"from":{}})")), "");
    // One test per class contributes to the id once per class.
    EXPECT_EQ(sheet_sources_text(result_of(
                  R"({"from":[{"source":"safe.nan-inf.signals"},{"source":"scan"},{"source":"safe.nan-inf.signals"}]})")),
              "safe.nan-inf.signals（2 回）・スキャン");
}

// The record reads a number written as a float as absent and keeps an
// element of another type in a list of texts as an empty text; what the
// screens show of such a document is what they always showed.
TEST(RunDigest, OddMembersShowAsTheScreensAlwaysShowedThem) {
    const RunDocument run = run_of(R"({"exit_code":3.9,"tests":[{"test":"a","code":"human_check",
        "sheet_ids":["S-1",7,"","S-2"],"evidence":[{"file":"evidence/x.png","kind":"image","bytes":2048.7},
        {"file":"evidence/y.wav","kind":"audio","bytes":1e300},{"file":"evidence/z.bin","bytes":"9"}]}]})");
    EXPECT_EQ(run.document.exit_code, 3);
    EXPECT_EQ(run.digest.pipeline[4].state, widgets::pipeline_failed);
    ASSERT_EQ(run.digest.review.size(), 1u);
    EXPECT_EQ(run.digest.review[0].label, "S-1・・S-2");
    ASSERT_EQ(run.digest.evidence.size(), 3u);
    EXPECT_EQ(run.digest.evidence[0].sheet_ids, "S-1・・S-2");
    EXPECT_EQ(run.digest.evidence[0].bytes, 2048);
    EXPECT_EQ(run.digest.evidence[1].bytes, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(run.digest.evidence[2].bytes, 0);
}

TEST(EvidenceRows, RowsImagesAndLabels) {
    const Document doc = read_doc(R"({"tests":[
        {"test":"ed.shot","sheet_ids":["LOAD-01","LOAD-07"],"evidence":[{"file":"evidence/ed.png","kind":"image","bytes":2048,"sha256":"abc"}]},
        {"test":"st.x","evidence":[{"file":"evidence/s.bin","kind":"state","hazardous":true},{"file":"evidence/q.png","kind":"image"},
                                   {"file":"evidence/r.png","kind":"IMAGE"}]},
        {"test":"none"},{"test":"odd","evidence":"x"}]})");
    const auto rows = evidence_rows(doc);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].sheet_ids, "LOAD-01・LOAD-07");
    EXPECT_EQ(rows[0].bytes, 2048);
    EXPECT_TRUE(rows[1].hazardous);
    EXPECT_FALSE(rows[2].hazardous);
    EXPECT_EQ(labels(evidence_image_list(rows)),
              (std::vector<std::string>{"evidence/ed.png=LOAD-01・LOAD-07", "evidence/q.png=st.x"}));
    EXPECT_EQ(evidence_kind_label("IMAGE"), "IMAGE");
    EXPECT_EQ(evidence_kind_label("preset"), "プリセット");
    EXPECT_EQ(evidence_display_name("evidence/a.png"), "a.png");
    EXPECT_EQ(evidence_display_name("Evidence/a.png"), "Evidence/a.png");
    EXPECT_EQ(short_sha256("abc"), "abc…");
    EXPECT_EQ(short_sha256(""), "…");
    EXPECT_EQ(short_sha256("0123456789abcdef"), "0123456789ab…");
    EXPECT_TRUE(evidence_rows(read_doc("[]")).empty());
}

TEST(ResultDialogs, ExportChoicesAndSheetPlanRows) {
    std::vector<std::string> copyable;
    for (const auto& f : export_formats())
        if (f.copyable) copyable.push_back(f.format);
    EXPECT_EQ(copyable, (std::vector<std::string>{"json", "junit", "csv", "sheet-csv"}));
    EXPECT_EQ(export_formats().back().format, "xlsx");

    EXPECT_EQ(labels(sheet_plan_rows(parse_doc("{}"))),
              (std::vector<std::string>{"書く行=0（合格 0・不合格 0・未実施 0・警告のメモだけ 0）",
                                        "書かない行=入っている 0・式 0・シートで対象外 0", "シートにない ID=0",
                                        "参考の判定（書かない）=0"}));
    const Value full = parse_doc(R"({"overwrite":true,"plan":{"counts":{"write":9,"pass":5,"fail":2,"not_run":1,"memo_only":1,
        "overwrite":3,"skip_filled":4,"skip_formula":1,"skip_not_applicable":2,"missing":11,"quarnel_added":2,"duplicate":1,"reference":6,"unknown":1},
        "missing_ids":["A1","A2","A3","A4","A5","A6","A7","A8","A9","A10","A11"],"quarnel_added_ids":["Q1","Q2"],
        "unknown_ids":["XXX-99"]}})");
    EXPECT_EQ(labels(sheet_plan_rows(full)),
              (std::vector<std::string>{"書く行=9（合格 5・不合格 2・未実施 1・警告のメモだけ 1）", "そのうち上書きする行=3",
                                        "書かない行=入っている 4・式 1・シートで対象外 2",
                                        "シートにない ID=11（A1、A2、A3、A4、A5、A6、A7、A8、A9、A10、ほか）",
                                        "どのカタログにもない ID（書かない。打ち間違いかもしれない）=1（XXX-99）",
                                        "Quarnel で足した ID（元のシートにないので書かない）=2（Q1、Q2）",
                                        "2 か所以上にある ID（全部に書く）=1", "参考の判定（書かない）=6"}));
    const Value ten = parse_doc(R"({"plan":{"counts":{"missing":10},"missing_ids":["1","2","3","4","5","6","7","8","9","10"]}})");
    EXPECT_EQ(sheet_plan_rows(ten)[2].label, "10（1、2、3、4、5、6、7、8、9、10）");

    EXPECT_EQ(export_summary_text(read_doc(R"({"tests":[1,2],"results":{}})"), "R"),
              "テスト 2 件・シートの ID 0 件を書き出します（実行 R）。JSON・XML・CSV はクリップボードにもコピーできます。");
}

TEST(CriteriaTexts, StatusRefsAndHeadline) {
    struct Case { const char* status; const char* label; const char* verdict; };
    const Case cases[] = {{"ok", "問題なし", "pass"},           {"warn", "警告あり", "warn"},
                          {"problem", "問題あり", "fail"},       {"unchecked", "確かめていない", "not_run"},
                          {"outside", "記録だけ", "reference"}, {"weird", "weird", "not_run"}};
    for (const auto& c : cases) {
        EXPECT_EQ(criteria_status_label(c.status), c.label);
        EXPECT_EQ(criteria_status_verdict(c.status), c.verdict);
    }
    struct RefCase { const char* ref; const char* text; };
    const RefCase refs[] = {
        // Codes in the window's words; one without words is not shown raw.
        {R"({"status":"problem","code":"non_finite"})", "問題あり（NaN・inf が出た）"},
        {R"({"status":"unchecked","code":"not_planned"})", "確かめていない（この回の計画になかった）"},
        {R"({"status":"problem","code":"some_new_code"})", "問題あり"},
        {R"({"status":"ok","code":"anything"})", "問題なし"},
        {R"({"status":"warn"})", "警告あり"},
        {R"({"status":"outside","code":"hung"})", "落ちた・固まった"},
        {R"({"status":"outside","code":"ok"})", "落ちず、NaN・inf も出なかった"},
        {R"({"status":"outside","code":"new_code"})", "new_code"},
        {R"({"status":"ok","code":"human_check"})", "人の確認待ち"},
    };
    for (const auto& r : refs) EXPECT_EQ(criteria_ref_text(parse_doc(r.ref)), r.text) << r.ref;
    EXPECT_EQ(criteria_headline(parse_doc("{}")), "pluginval 基準（参考）: レベル 1 相当の観点に、問題か、確かめていないものがある");
    EXPECT_EQ(criteria_headline(parse_doc(R"({"level":5})")), "pluginval 基準（参考）: レベル 5 相当の観点まで問題なし");
    EXPECT_EQ(criteria_headline(parse_doc(R"({"level":7,"not_observable":[4,9]})")),
              "pluginval 基準（参考）: レベル 7 相当の観点まで問題なし（#4・#9 は、この PC では測れない値があって確かめきれていないので、"
              "レベルの判定から外した。プラグインの問題とは限らない）");
    EXPECT_EQ(criteria_status_label("not_observable"), "この PC では測れない");
    EXPECT_EQ(criteria_explanation(parse_doc("{}")),
              " 含まない観点: 。もとにした観察: （上はレベル 7。8〜10 は出しません）。合否・終了コード・シートへの書き込みには入れていません。");
    EXPECT_NE(criteria_explanation(parse_doc(R"({"max_level":5})")).find("（上はレベル 5。"), std::string::npos);

    // The estimate excuses a test that waits for a person; the aspect then
    // says so instead of showing the bare pass mark.
    const std::string estimated = quarnel::core::pluginval_levels_json(quarnel::core::estimate_pluginval_levels(
        {{"LOAD-01", quarnel::core::Verdict::pass, "ok"}, {"LOAD-10", quarnel::core::Verdict::not_run, "human_check"}}));
    const Value levels = parse_doc(estimated);
    const Value& aspects = member_view(levels, "aspects");
    ASSERT_TRUE(aspects.is_array() && aspects.size() >= 2);
    EXPECT_EQ(member_string(aspects[1], "status"), "ok");
    EXPECT_TRUE(criteria_awaits_person(aspects[1]));
    EXPECT_FALSE(criteria_awaits_person(aspects[0]));

    const Document doc = read_doc(R"({"tests":[{"test":"external.pluginval","verdict":"not_run"},
        {"test":"external.pluginval","verdict":"fail","message":"first"},{"test":"external.pluginval","verdict":"pass"}]})");
    const RunTest* real = real_pluginval_test(doc);
    ASSERT_TRUE(real);
    EXPECT_EQ(real->message, "first");
    EXPECT_FALSE(real_pluginval_test(read_doc(R"({"tests":[{"test":"external.pluginval","verdict":"not_run"}]})")));
}

TEST(HistoryTexts, BadgesTrendRowsAndComparedRuns) {
    struct Case { const char* run; std::vector<std::string> badges; };
    const Case cases[] = {
        {"{}", {"pass=不合格なし"}},
        {R"({"cancelled":true,"counts":{"fail":2,"warn":1}})", {"stopped=途中で止めた", "fail=不合格 2", "warn=警告 1"}},
        {R"({"counts":{"crashed":1,"warn":0}})", {"crashed=落ちた 1"}},
        {R"({"counts":{"warn":3.7}})", {"pass=不合格なし", "warn=警告 3"}},
        {R"({"cancelled":true})", {"stopped=途中で止めた"}},
        // The pass mark only for a run that ended with 0.
        {R"({"cancelled":true,"exit_code":2})", {"stopped=途中で止めた"}},
        {R"({"exit_code":2})", {"stopped=途中で止まった"}},
        {R"({"exit_code":2,"counts":{"crashed":1}})", {"crashed=落ちた 1"}},
        // A hang is named as one where the listing counts the hangs.
        {R"({"exit_code":2,"counts":{"crashed":1,"hung":1}})", {"crashed=固まった 1"}},
        {R"({"exit_code":2,"counts":{"crashed":3,"hung":1,"crashes":2}})", {"crashed=落ちた・固まった 3"}},
        // The word names the stops, not the sheet ids they fell in: two
        // classes crashed and a third hung in one sheet id's test.
        {R"({"exit_code":2,"counts":{"crashed":1,"hung":1,"crashes":2}})", {"crashed=落ちた・固まった 1"}},
        {R"({"exit_code":2,"counts":{"crashed":1,"hung":3}})", {"crashed=固まった 1"}},
        {R"({"exit_code":2,"counts":{"crashed":2,"crashes":2}})", {"crashed=落ちた 2"}},
        {R"({"exit_code":3})", {"stopped=入力やツールの誤り"}},
        {R"({"exit_code":1})", {"fail=不合格あり"}},
        {R"({"exit_code":1,"counts":{"fail":1}})", {"fail=不合格 1"}},
    };
    for (const auto& c : cases) EXPECT_EQ(labels(run_summary_badges(parse_doc(c.run))), c.badges) << c.run;

    EXPECT_TRUE(trend_sheet_ids(parse_doc(R"({"runs":{}})")).empty());
    EXPECT_EQ(trend_sheet_ids(parse_doc(R"({"runs":[{"sheets":{"Z-1":"warn","A-1":"pass"}},{"sheets":"x"},
        {"sheets":{"B-2":"fail","Z-1":"crashed","C-3":1}},{"id":"x"}]})")),
              (std::vector<std::string>{"B-2", "Z-1"}));
    EXPECT_EQ(compared_runs_text(parse_doc(R"({"baseline":"R1","current":"R2","result":{"current":{"version":"2.0","run_id":"R2"}}})")),
              "基準 R1 → 相手 2.0（実行 R2）");
    EXPECT_EQ(compared_runs_text(parse_doc(R"({"baseline":"R1","current":"R2","result":{"relation":"different_plugins"}})")),
              "基準 R1 → 相手 R2（別のプラグインの実行どうし。前の版との比べではないので、悪くなったかどうかは判定していません）");
    EXPECT_EQ(compared_runs_text(parse_doc(R"({"baseline":"R1","current":"R1","result":{"relation":"one_run"}})")),
              "基準 R1 → 相手 R1（同じ実行どうし。変わったところは出ません）");
    EXPECT_EQ(compared_runs_text(parse_doc(R"({"baseline":"R1","current":"R2","result":{"relation":"builds_of_one_plugin"}})")),
              "基準 R1 → 相手 R2");
}

TEST(ExportNotices, CopiedAndExported) {
    struct Case { const char* payload; bool copied; int level; const char* text; };
    const Case cases[] = {
        {R"({"ok":true,"format":"json","characters":999})", true, 0, "クリップボードにコピーしました（JSON・999 文字）"},
        {R"({"ok":true,"format":"sheet-csv","characters":1000})", true, 0, "クリップボードにコピーしました（シート用の CSV・1,000 文字）"},
        {R"({"ok":true,"format":"yaml"})", true, 0, "クリップボードにコピーしました（yaml・0 文字）"},
        {R"({"format":"json","message":"busy"})", true, 2, "クリップボードにコピーできませんでした: busy"},
        {R"({"ok":true,"format":"csv","path":"C:\\o.csv"})", false, 0, "書き出しました: C:\\o.csv"},
        {R"({"ok":false,"format":"xlsx","message":"locked"})", false, 2, "テストシートに書けませんでした: locked"},
        {R"({})", false, 2, "書き出せませんでした: "},
    };
    for (const auto& c : cases) {
        const Notice n = c.copied ? copied_notice(parse_doc(c.payload)) : exported_notice(parse_doc(c.payload));
        EXPECT_EQ(n.level, c.level) << c.payload;
        EXPECT_EQ(n.text, c.text) << c.payload;
    }
}
