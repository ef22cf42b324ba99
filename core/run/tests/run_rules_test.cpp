// The small rules of a run: conditions and limits of a test, stop phrases,
// per-sheet folding, the settings in layers and the exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/attribution/attribution.h"
#include "core/catalogue/profile.h"
#include "core/catalogue/strictness.h"
#include "core/catalogue/catalogue_ids.h"
#include "core/run/run_conditions.h"
#include "core/run/run_judging.h"
#include "core/run/run_profile.h"
#include "core/run/sheet_results.h"
#include "core/run/stop_texts.h"
#include "core/judge/stop_phrases.h"

namespace quarnel::core {
namespace {

const TestDefinition& rule_def(std::string_view id) {
    const TestDefinition* d = find_test_definition(id);
    EXPECT_NE(d, nullptr) << id;
    return *d;
}

TEST(RunConditions, TextForm) {
    PluginRunOptions o;
    const std::string counts = counts_json(o.counts);
    EXPECT_EQ(runner_plan_json(o, "", {}, {}, nullptr),
              "{\"seed\": 1, \"only_class\": \"\", \"preset\": \"standard\", \"counts\": " + counts + "}");
    PluginKindDecision kind;
    kind.tail_factor = 1;
    EXPECT_EQ(runner_plan_json(o, "", {}, {}, &kind).find("tail_wait_factor"), std::string::npos);
    // A limit other than the built-in one travels, so the runner keeps the
    // evidence its judge will describe.
    o.thresholds.null_limit_cdb = -10000;
    EXPECT_NE(runner_plan_json(o, "", {}, {}, nullptr).find(", \"null_limit_cdb\": -10000}"), std::string::npos);
    o.thresholds.null_limit_cdb = default_thresholds().null_limit_cdb;
    // So does a silence line other than the built-in one, which a recovery
    // the runner follows is read against.
    o.thresholds.silence_cdb = -12000;
    EXPECT_NE(runner_plan_json(o, "", {}, {}, nullptr).find(", \"silence_cdb\": -12000}"), std::string::npos);
    o.thresholds.silence_cdb = default_thresholds().silence_cdb;
    kind.tail_factor = 3;
    o.seed = 9007199254740993ull;  // above 2^53: written as 2^53
    o.skip_parameters.ids = {7};
    o.skip_parameters.titles = {"Gain"};
    EXPECT_EQ(runner_plan_json(o, "0123456789ABCDEF0123456789ABCDEF", {7, 3}, {{"a", "b"}}, &kind),
              "{\"seed\": 9007199254740992, \"only_class\": \"0123456789ABCDEF0123456789ABCDEF\", \"preset\": "
              "\"standard\", \"counts\": " + counts +
                  ", \"skip_parameters\": [7,\"Gain\"], \"tail_wait_factor\": 3, \"skip\": [3, 7], \"inputs\": "
                  "{\"a\":\"b\"}}");
    RandomCallPlan plan;
    plan.caps.editor = true;
    plan.caps.movable = 2;
    // The random-call capabilities come last, after every other member.
    RunConditions conditions = run_conditions_for(o, "", {7, 3}, {{"a", "b"}}, nullptr);
    add_random_calls(conditions, plan);
    const std::string written = write_run_conditions(conditions);
    EXPECT_NE(written.find(", \"skip\": [3, 7], \"inputs\": {\"a\":\"b\"}, \"random_calls\": {\"editor\": true, \"bypass\": false, "
                           "\"program_steps\": 0, \"movable\": 2}}"),
              std::string::npos)
        << written;
    EXPECT_EQ(written.rfind("}}"), written.size() - 2);
}

TEST(RunConditions, TestLimits) {
    struct Case {
        Preset preset;
        std::optional<std::uint32_t> cli_limit;
        std::uint64_t budget;
        std::uint32_t expected;
    };
    // deep.random-calls has a 60 s own limit and the random_calls_budget_ms budget.
    const Case cases[] = {
        {Preset::standard, std::nullopt, 180000, 60000},
        {Preset::deep, std::nullopt, 180000, 360000},
        {Preset::deep, std::nullopt, 300000, 600000},  // twice the budget, capped
        {Preset::deep, 10000, 300000, 10000},         // --test-limit-s only shortens
    };
    for (const Case& c : cases) {
        PluginRunOptions o;
        PluginRunReport r;
        o.selection.preset = c.preset;
        o.counts.random_calls_budget_ms = c.budget;
        if (c.cli_limit) {
            o.limits.test_limit_ms = *c.cli_limit;
            r.scan.session.limits.test_limit_ms = *c.cli_limit;
        }
        EXPECT_EQ(test_limit_for(o, r, rule_def("deep.random-calls"), ""), c.expected) << c.budget;
    }
}

// The work of load.instances.many grows with the parameters of the audio
// classes it plays (all of them, or the one the run is narrowed to): its
// limit grows with it, the user's limit too.
TEST(RunConditions, LimitGrowsWithTheParametersPlayed) {
    PluginRunReport r;
    r.scan.session.limits.test_limit_ms = 60000;
    const auto add_class = [&](std::uint32_t index, const char* cid, const char* category, std::uint32_t parameters) {
        ScanClass c;
        c.index = index;
        c.cid = cid;
        c.category = category;
        r.scan.scan.classes.push_back(c);
        ClassDetail d;
        d.class_index = index;
        d.parameter_count = parameters;
        r.scan.scan.details.push_back(d);
    };
    add_class(0, "A", "Audio Module Class", 1040);
    add_class(1, "C", "Component Controller Class", 50000);
    add_class(2, "B", "Audio Module Class", 1040);
    PluginRunOptions o;
    EXPECT_EQ(parameters_played(r, ""), 2080u);
    EXPECT_EQ(test_limit_for(o, r, rule_def("load.instances.many"), ""), 121875u);
    EXPECT_EQ(test_limit_for(o, r, rule_def("load.speed"), ""), 60000u);
    r.selection.class_id = "B";
    EXPECT_EQ(parameters_played(r, ""), 1040u);
    EXPECT_EQ(test_limit_for(o, r, rule_def("load.instances.many"), ""), 60938u);
    o.limits.test_limit_ms = 2000;
    r.scan.session.limits.test_limit_ms = 2000;
    EXPECT_EQ(test_limit_for(o, r, rule_def("load.instances.many"), ""), 2032u);
}

TEST(StopTexts, Phrases) {
    struct Case {
        const char* test;
        const char* label;
        std::uint64_t index;
        const char* phrase;
        std::uint64_t total = 0;
    };
    const Case cases[] = {
        {"ui.content-scale", "scale-0150", 1, "拡大率 0150% で開いている途中で、"},
        {"ui.content-scale", "scale-12345", 1, ""},
        {"ui.content-scale", "scale-", 1, ""},
        {"ui.content-scale", "live-200", 1, "開いたまま拡大率を 100% から 200% に変えている途中で、"},
        {"ui.many-editors", "open", 4, "4 個目のエディターを開いている途中で、"},
        // A stop while closing is named as closing: removed hangs there.
        {"ui.many-editors", "close-3", 3, "3 個目のエディターを閉じている途中で（8 個を開いたあと、あとから開いたほうから閉じていた）、", 8},
        {"ui.many-editors", "release-2", 2, "エディターを閉じたあと、2 個目のインスタンスを片づけている途中で、", 8},
        {"deep.lifecycle.reconfigure", "reactivate", 3, "再設定の繰り返しの 3 回め（無効化 → 有効化）の途中で、"},
        {"deep.lifecycle.reconfigure", "restart", 2, "再設定の繰り返しの 2 回め（処理の停止 → 開始）の途中で、"},
        {"deep.lifecycle.reconfigure", "rate-48000-512-64", 5,
         "再設定の繰り返しの 5 回め（準備のし直し: 48000 Hz・最大ブロック長 512・64 ビット）の途中で、"},
        {"deep.lifecycle.reconfigure", "rate-48000-512-16", 5, "再設定の繰り返しの 5 回めの途中で、"},
        {"deep.lifecycle.reconfigure", "rate-1234567-512-32", 5, "再設定の繰り返しの 5 回めの途中で、"},
        {"ref.out-of-range-values", "plus-inf", 1, "範囲の外のパラメーターの値（+無限大）を渡している途中で、"},
        {"ref.oversized-block", "block-4096", 1, "準備した最大より大きいブロック（4096 サンプル）を渡している途中で、"},
        {"ref.oversized-block", "block-1234567", 1, ""},
        {"vst3.parameter-flags", "program-name-12", 1, "プログラム一覧の 12 番（0 から数えて）の名前を聞いている途中で、"},
        {"vst3.process-context", "tempo-zero", 1, "おかしな再生位置・テンポ（テンポ 0）で処理している途中で、"},
        {"vst3.process-context", "no-such-case", 1, ""},
        {"vst3.editor.contract", "scale-150", 1, "エディターを開いたまま、拡大率を 150% に変えている途中で、"},
        {"vst3.editor.contract", "Open", 1, ""},
        {"compat.old-state", "default", 1, "前の版の既定の状態を読ませている途中で、"},
        {"compat.new-state-in-old", "values", 1, "新しい版の値を入れた状態を、古い版（--older）に読ませている途中で、"},
        {"safe.dc-offset", "anything", 1, ""},
        {"load.instances.many", "set-3", 35, "3 個目のインスタンスに値を入れて、処理している途中で、", 96},
        {"load.instances.many", "c2-check-31", 93, "2 個目のクラスの、31 個目のインスタンスの値と状態を、確かめている途中で、", 96},
        {"load.instances.many", "c2-open-1", 1, ""},
    };
    for (const Case& c : cases) {
        RunnerTestProgress step;
        step.test = c.test;
        step.label = c.label;
        step.index = c.index;
        step.total = c.total;
        EXPECT_EQ(test_phase_context(c.test, step), c.phrase) << c.test << " " << c.label;
    }
    EXPECT_EQ(test_phase_context("compat.old-state", std::nullopt), "前の版の記録した状態を読ませている途中で、");
    EXPECT_EQ(test_phase_context("ui.content-scale", std::nullopt), "");
    // How far a test its time cut got, in words, never with the step's own label.
    struct Progress {
        const char* test;
        const char* label;
        const char* words;
    };
    const Progress progress[] = {
        {"load.instances.many", "set-3", "3 個目のインスタンスに値を入れて、処理している途中で、時間が切れた（全体の 96 段階のうち 35 段階め）"},
        {"safe.nan-inf.signals", "r44100-sine-random-2", "全体の 96 段階のうち 35 段階め（44.1 kHz・正弦波 1 kHz・でたらめなパラメーターの 2 組め）の途中で、時間が切れた"},
        {"safe.nan-inf.signals", "pink-default", "全体の 96 段階のうち 35 段階め（ピンクノイズ・パラメーターは既定値）の途中で、時間が切れた"},
        {"corr.sample-rates", "r96000-multitone", "全体の 96 段階のうち 35 段階め（96 kHz・複数の正弦波）の途中で、時間が切れた"},
        {"safe.dc-offset", "sine-set-3", "全体の 96 段階のうち 35 段階めの途中で、時間が切れた"},
        {"safe.dc-offset", "", "全体の 96 段階のうち 35 段階めの途中で、時間が切れた"},
    };
    for (const Progress& p : progress) {
        RunnerTestProgress step;
        step.test = p.test;
        step.label = p.label;
        step.index = 35;
        step.total = 96;
        EXPECT_EQ(progress_words(p.test, step), p.words) << p.test << " " << p.label;
    }
    EXPECT_TRUE(stopped_by_plugin(SessionOutcome::guard));
    EXPECT_FALSE(stopped_by_plugin(SessionOutcome::runner_error));
    EXPECT_FALSE(stopped_by_plugin(SessionOutcome::cancelled));
}

TEST(StopTexts, LastStepWinsAndUnreadableOnesAreSkipped) {
    SessionResult s;
    const std::string cls = "0123456789ABCDEF0123456789ABCDEF";
    auto step = [&](std::string_view test, std::uint64_t index, std::string_view label) {
        return DataEntry{"test_step", "{\"test\": \"" + std::string(test) + "\", \"class\": \"" + cls +
                                          "\", \"index\": " + std::to_string(index) + ", \"total\": 9, \"label\": \"" +
                                          std::string(label) + "\"}"};
    };
    s.data = {step("ui.many-editors", 5, "a"), step("ui.many-editors", 2, "b"), step("other.test", 7, "c"),
              DataEntry{"test_step", "{broken"}, step("ui.many-editors", 3, "BAD")};
    auto last = last_test_step(s, "ui.many-editors", cls);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->index, 2u);
    EXPECT_EQ(last->label, "b");
    EXPECT_FALSE(last_test_step(s, "ui.many-editors", ""));
}

TEST(SheetResults, Folding) {
    SheetResult scan_pass;
    scan_pass.sheet_id = "LOAD-01";
    scan_pass.verdict = Verdict::pass;
    scan_pass.code = "ok";
    auto test = [](std::string_view id, Verdict v, std::string code, std::string cls = {}) {
        TestResult t;
        t.definition = &rule_def(id);
        t.verdict = v;
        t.code = code;
        t.message = code + " の説明";
        t.class_name = cls;
        return t;
    };
    std::vector<TestResult> tests = {
        test("load.lifecycle.repeat", Verdict::fail, "crashed_in_cycle", "Gain"),
        test("load.block-sizes", Verdict::warn, "first_warn"),
        test("load.bus-arrangements", Verdict::pass, "ok"),
        test("ref.locale", Verdict::fail, "locale_changed"),  // reference: never folded
    };
    tests.push_back(test("deep.lifecycle.reconfigure", Verdict::not_run, "runner_error"));
    TestResult own = test("vst3.parameter-flags", Verdict::fail, "whole");
    own.sheet_verdicts = {SheetVerdict{"PARAM-99", Verdict::warn, "own_code", "own"},
                          SheetVerdict{"PARAM-98", Verdict::reference, "ref", "skipped"}};
    tests.push_back(own);
    const auto results = sheet_results({scan_pass}, tests);
    std::vector<std::string> ids;
    for (const auto& r : results) ids.push_back(r.sheet_id);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    auto find = [&](std::string_view id) -> const RunSheetResult* {
        for (const auto& r : results)
            if (r.sheet_id == id) return &r;
        return nullptr;
    };
    const RunSheetResult* load01 = find("LOAD-01");
    ASSERT_TRUE(load01);
    EXPECT_EQ(load01->verdict, Verdict::fail);
    EXPECT_EQ(load01->message, "「Gain」: crashed_in_cycle の説明");
    ASSERT_EQ(load01->from.size(), 3u);  // scan, lifecycle, reconfigure
    EXPECT_EQ(load01->from[0].source, "scan");
    const RunSheetResult* load07 = find("LOAD-07");  // warn of block-sizes, not_run of reconfigure
    ASSERT_TRUE(load07);
    EXPECT_EQ(load07->verdict, Verdict::warn);
    EXPECT_EQ(load07->code, "first_warn");
    const RunSheetResult* load08 = find("LOAD-08");
    ASSERT_TRUE(load08);
    EXPECT_EQ(load08->verdict, Verdict::pass);
    ASSERT_TRUE(find("PARAM-99"));
    EXPECT_EQ(find("PARAM-99")->code, "own_code");
    // A reference verdict keeps its sheet id's place in the run.
    ASSERT_TRUE(find("PARAM-98"));
    EXPECT_EQ(find("PARAM-98")->verdict, Verdict::reference);
    for (const auto& id : rule_def("vst3.parameter-flags").sheet_ids) EXPECT_FALSE(find(id)) << id;
    for (const auto& id : rule_def("ref.locale").sheet_ids) EXPECT_FALSE(find(id)) << id;
    // A judge that names the class itself (the editor judges do) gets no
    // second name in front in the memo.
    TestResult editor = test("ui.open-close.repeat", Verdict::pass, "ok", "Gain");
    editor.message = "「Gain」: 慣らし 2 回のあと";
    const auto named = sheet_results({}, {editor});
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].message, "「Gain」: 慣らし 2 回のあと");
    // not_run ranks above pass.
    std::vector<RunSheetResult> fold;
    add_sheet_contribution(fold, "X-1", "a", Verdict::pass, "ok", "", {});
    add_sheet_contribution(fold, "X-1", "b", Verdict::not_run, "later", "", {});
    EXPECT_EQ(fold[0].code, "later");
    // A reference verdict is listed but decides only where nothing else does.
    add_sheet_contribution(fold, "X-2", "a", Verdict::reference, "ref", "", {});
    ASSERT_EQ(fold.size(), 2u);
    EXPECT_EQ(fold[1].verdict, Verdict::reference);
    add_sheet_contribution(fold, "X-2", "b", Verdict::pass, "ok", "", {});
    EXPECT_EQ(fold[1].verdict, Verdict::pass);
    add_sheet_contribution(fold, "X-1", "c", Verdict::reference, "ref", "", {});
    EXPECT_EQ(fold[0].verdict, Verdict::not_run);
    EXPECT_EQ(fold[0].from.size(), 3u);

    // While a run goes, only the tests judged so far count beside the scan.
    TestResult waiting = test("load.block-sizes", Verdict::not_run, "");
    const auto so_far = sheet_results_so_far({scan_pass}, {waiting, test("load.bus-arrangements", Verdict::pass, "ok")});
    std::vector<std::string> so_far_ids;
    for (const auto& r : so_far) so_far_ids.push_back(r.sheet_id);
    EXPECT_EQ(so_far_ids, (std::vector<std::string>{"LOAD-01", "LOAD-08"}));
}

// Stops of one sheet id, as the run folds them: the result's code names a
// crash wherever one happened, and its message, that of the first crash (or
// of the first hang where none crashed), counts every other stop by what it
// was: none is left out of the words that the counts hold.
TEST(SheetResults, StopsOfOneIdAreNamedByWhatTheyWere) {
    struct Case {
        const char* name;
        std::vector<const char*> codes;  // one stopped test per class, in report order
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"one crash", {"crashed"}, "crashed", "「C1」: crashed で止まった"},
        {"one hang", {"hung"}, "hung", "「C1」: hung で止まった"},
        {"only hangs", {"hung", "hung"}, "hung", "「C1」: hung で止まった（ほかに 1 件が固まった）"},
        {"only crashes", {"crashed", "guard"}, "crashed", "「C1」: crashed で止まった（ほかに 1 件が落ちた）"},
        {"a hang, then two crashes", {"hung", "crashed", "crashed"}, "crashed",
         "「C2」: crashed で止まった（ほかに 1 件が落ち、1 件が固まった）"},
        {"two crashes, then a hang", {"crashed", "crashed", "hung"}, "crashed",
         "「C1」: crashed で止まった（ほかに 1 件が落ち、1 件が固まった）"},
        {"a crash, then two hangs", {"crashed", "hung", "hung"}, "crashed",
         "「C1」: crashed で止まった（ほかに 2 件が固まった）"},
        {"a hang between a guard and a crash", {"guard", "hung", "crashed"}, "guard",
         "「C1」: guard で止まった（ほかに 1 件が落ち、1 件が固まった）"},
    };
    const TestDefinition& def = rule_def(test_id::kSafeNanInfSignals);
    ASSERT_FALSE(def.sheet_ids.empty());
    const std::string& id = def.sheet_ids.front();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TestResult> tests;
        for (const char* code : c.codes) {
            TestResult t;
            t.definition = &def;
            t.verdict = Verdict::crashed;
            t.code = code;
            t.message = std::string(code) + " で止まった";
            t.class_name = "C" + std::to_string(tests.size() + 1);
            tests.push_back(std::move(t));
        }
        for (const auto& results : {sheet_results({}, tests), sheet_results_so_far({}, tests)}) {
            const auto r = std::find_if(results.begin(), results.end(), [&](const RunSheetResult& x) { return x.sheet_id == id; });
            ASSERT_NE(r, results.end());
            EXPECT_EQ(r->verdict, Verdict::crashed);
            EXPECT_EQ(r->code, c.code);
            EXPECT_EQ(r->message, c.message);
            EXPECT_EQ(r->from.size(), c.codes.size());
        }
    }
}

TEST(RunProfile, LayersKeepTheCommandLine) {
    PluginRunOptions o;
    apply_strictness(Strictness::strict, o);
    EXPECT_EQ(o.thresholds.silence_cdb, strictness_thresholds(Strictness::strict).silence_cdb);
    o.seed = 42;
    o.limits.max_processes = 4;
    Profile p;
    p.name = "mine";
    p.seed = 7;
    p.preset = Preset::deep;
    p.strictness = Strictness::lenient;
    p.limits.max_processes = 9;
    p.limits.job_memory_max_bytes = 1ull << 30;
    p.thresholds_written = {"silence_cdb"};
    p.thresholds.silence_cdb = -12345;
    apply_profile(p, "ab", false, true, o, true);
    EXPECT_EQ(o.profile_name, "mine");
    EXPECT_EQ(o.seed, 42u);
    EXPECT_EQ(o.selection.preset, Preset::deep);
    EXPECT_EQ(o.strictness, Strictness::strict);
    EXPECT_EQ(o.thresholds.silence_cdb, -12345);
    EXPECT_EQ(o.normal_thresholds.silence_cdb, -12345);
    EXPECT_EQ(*o.limits.max_processes, 4u);
    EXPECT_EQ(*o.limits.job_memory_max_bytes, 1ull << 30);
    EXPECT_FALSE(o.limits.test_limit_ms);
    EXPECT_EQ(ascii_upper("0123456789abcdefé"), "0123456789ABCDEFé");
}

TEST(RunProfile, ExitCodes) {
    auto stopped_test = [](std::string_view id) {
        TestResult t;
        t.definition = &rule_def(id);
        t.has_stop = true;
        return t;
    };
    auto base = [] {
        PluginRunReport r;
        r.scan.session_attempted = true;
        r.scan.inspection.shape = PluginShape::bundle;
        return r;
    };
    struct Case {
        const char* name;
        std::function<void(PluginRunReport&)> change;
        int code;
    };
    const Case cases[] = {
        {"nothing failed", [](PluginRunReport&) {}, 0},
        {"settings errors win over cancel", [](PluginRunReport& r) { r.errors = {"x"}, r.stopped = true; }, 3},
        {"stopped", [](PluginRunReport& r) { r.stopped = true; }, 2},
        {"no contained scan: the scan's code (a refused input)", [](PluginRunReport& r) { r.scan.session_attempted = false; }, 3},
        {"plain folder tests nothing",
         [](PluginRunReport& r) {
             r.scan.session_attempted = false;
             r.scan.inspection.shape = PluginShape::plain_folder;
         },
         3},
        {"test session without memory",
         [](PluginRunReport& r) {
             r.sessions.resize(1);
             r.sessions[0].outcome = SessionOutcome::launch_failed;
             r.sessions[0].code = "system_memory_low";
         },
         2},
        {"test session not started",
         [](PluginRunReport& r) {
             r.sessions.resize(1);
             r.sessions[0].outcome = SessionOutcome::launch_failed;
             r.sessions[0].code = "launch_failed";
         },
         3},
        {"scan stopped midway", [](PluginRunReport& r) { r.scan.session.outcome = SessionOutcome::crashed; }, 2},
        {"stop in a normal test", [&](PluginRunReport& r) { r.tests.push_back(stopped_test("load.block-sizes")); }, 2},
        {"stop in a reference test alone", [&](PluginRunReport& r) { r.tests.push_back(stopped_test("ref.locale")); }, 0},
        {"a sheet failed",
         [](PluginRunReport& r) {
             r.sheet_results.resize(1);
             r.sheet_results[0].verdict = Verdict::crashed;
         },
         1},
        // A run that could not be kept did not do all it was asked: a tool
        // failure, but one that hides neither a failed test nor a stop.
        {"history save failed", [](PluginRunReport& r) { r.save_error = "x"; }, 3},
        {"history save failed beside a failed sheet",
         [](PluginRunReport& r) {
             r.save_error = "x";
             r.sheet_results.resize(1);
             r.sheet_results[0].verdict = Verdict::fail;
         },
         1},
        {"history save failed in a stopped run",
         [](PluginRunReport& r) {
             r.save_error = "x";
             r.stopped = true;
         },
         2},
    };
    for (const Case& c : cases) {
        PluginRunReport r = base();
        c.change(r);
        EXPECT_EQ(run_exit_code(r), c.code) << c.name;
    }
}

// The note on a NaN-test pass counts the tests of the class that saw NaN or
// infinity with finite inputs and parameters; those that fed such values on
// purpose answer what they fed.
TEST(NonFiniteNote, CountsOnlyTestsThatFedFiniteValues) {
    const auto result = [](std::string_view id, const char* klass, Verdict v, const char* code, const char* m) {
        TestResult t;
        t.definition = &rule_def(id);
        t.class_id = klass;
        t.verdict = v;
        t.code = code;
        t.message = "NaN・inf はなかった";
        t.measurements.set_text(m);
        return t;
    };
    const char* clean = R"({"non_finite_samples":0})";
    const char* nan = R"({"non_finite_samples":512})";
    const char* nan_at_a_rate = R"({"rates":[{"sample_rate":96000,"measurements":{"non_finite_samples":3}}]})";
    struct Case {
        const char* name;
        std::vector<TestResult> others;
        const char* note;  // empty: no note
    } cases[] = {
        {"a gain that passes NaN input on", {result(test_id::kSafeRecoversFromBadInput, "A", Verdict::pass, "ok", nan),
                                             result(test_id::kRefOutOfRangeValues, "A", Verdict::reference, "recorded", nan)},
         ""},
        {"finite inputs, NaN out", {result(test_id::kSafeSilenceIn, "A", Verdict::fail, "non_finite", clean),
                                    result(test_id::kSafeRecoversFromBadInput, "A", Verdict::pass, "ok", nan)},
         "。ただし、同じ実行のほかのテスト 1 個（safe.silence-in）では、このクラスの出力に NaN・inf が出た"},
        {"at one rate only", {result(test_id::kSafeRunawayGain, "A", Verdict::pass, "ok", nan_at_a_rate)},
         "ほかのテスト 1 個（safe.runaway-gain）"},
        {"another class's NaN", {result(test_id::kSafeSilenceIn, "B", Verdict::fail, "non_finite", nan)}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TestResult> tests = {result(test_id::kSafeNanInfSignals, "A", Verdict::pass, "ok", clean)};
        tests.insert(tests.end(), c.others.begin(), c.others.end());
        apply_run_notes(tests);
        if (*c.note == 0)
            EXPECT_EQ(tests[0].message, "NaN・inf はなかった");
        else
            EXPECT_NE(tests[0].message.find(c.note), std::string::npos) << tests[0].message;
    }
}

// That the side inputs got the main signal is said once per class: on its
// first pass of a test that fed them so, not on the test that chose what
// they got, nor on a class whose only side input holds a control value.
TEST(SideInputNote, OncePerClassWhereItBelongs) {
    const auto result = [](std::string_view id, const char* klass, Verdict v, const std::string& buses) {
        TestResult t;
        t.definition = &rule_def(id);
        t.class_id = klass;
        t.verdict = v;
        t.message = std::string(id);
        t.measurements.set_text("{" + buses + "}");
        return t;
    };
    const std::string side = R"("input_buses":2,"output_buses":1)";
    const std::string cv = R"("input_buses":2,"output_buses":1,"control_voltage_input_buses":1)";
    const std::string main_only = R"("input_buses":1,"output_buses":1)";
    const std::string side_at_rates = R"("rates":[{"sample_rate":44100,"measurements":{"input_buses":2,"output_buses":1}}])";
    std::vector<TestResult> tests = {
        result(test_id::kSafeSidechainMissing, "A", Verdict::pass, side),
        result(test_id::kSafeSilenceIn, "A", Verdict::fail, side),
        result(test_id::kSafeRunawayGain, "A", Verdict::pass, side_at_rates),
        result(test_id::kSafeDcOffset, "A", Verdict::pass, side),
        result(test_id::kSafeDcOffset, "B", Verdict::pass, cv),
        result(test_id::kSafeDcOffset, "C", Verdict::pass, main_only),
        result(test_id::kSafeSilenceIn, "D", Verdict::pass, side),
    };
    apply_run_notes(tests);
    const std::string note = "（このクラスのテストでは、サイドチェインなど、ほかの入力のバスにも、本線と同じ信号を入れた）";
    const std::vector<bool> noted = {false, false, true, false, false, false, true};
    for (std::size_t i = 0; i < tests.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tests[i].message.ends_with(note), noted[i]) << tests[i].message;
        EXPECT_EQ(tests[i].message.find(note), tests[i].message.rfind(note));
    }
}

}  // namespace
}  // namespace quarnel::core
