#include "core/catalogue/run_plan.h"
#include "core/catalogue/effective_settings.h"
#include "core/catalogue/tests/catalogue_figures.h"
#include "core/vst3/vst3_edit_controller.h"

#include <gtest/gtest.h>

namespace quarnel::core {
namespace {

constexpr const char* kCid = "0123456789ABCDEF0123456789ABCDEF";

PlanScanFacts one_class(bool stereo_out = true, bool editor = true, bool bypass = true) {
    PlanScanFacts f;
    f.classes.push_back({0, kCid, "Effect", "Audio Module Class", "Fx"});
    f.classes.push_back({1, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "Controller", "Component Controller Class", ""});
    PlanClassDetail d;
    d.index = 0;
    d.ok = true;
    d.has_editor = editor;
    d.buses = {{"audio", "input", 2}, {"audio", "output", stereo_out ? 2 : 1}};
    namespace flags = core::vst3::ParameterFlags;
    if (bypass) d.parameters = {{flags::kCanAutomate}, {flags::kIsBypass | flags::kCanAutomate}};
    f.details.push_back(d);
    return f;
}

std::vector<std::string> ids(const TestSelection& s) {
    std::vector<std::string> out;
    for (const auto& t : s.tests) out.push_back(t.definition->id);
    return out;
}

const SelectedTest* find(const TestSelection& s, const std::string& id) {
    for (const auto& t : s.tests)
        if (t.definition->id == id) return &t;
    return nullptr;
}

TEST(RunPlan, SelectionByIdAndSheetId) {
    SelectionOptions o;
    auto all = select_tests(o, one_class(), true);
    EXPECT_TRUE(all.errors.empty());
    EXPECT_EQ(all.tests.size(), catalogue_figures::kTotals.standard);  // one audio class: one entry per test
    EXPECT_EQ(find(all, "dev.gain-render"), nullptr);

    o.only = {"dev.gain-render"};
    for (auto p : {Preset::quick, Preset::standard, Preset::deep}) {
        o.preset = p;
        EXPECT_EQ(ids(select_tests(o, one_class(), true)), (std::vector<std::string>{"dev.gain-render"}));
    }
    o.only = {"load-01"};
    o.preset = Preset::deep;
    EXPECT_EQ(ids(select_tests(o, one_class(), true)),
              (std::vector<std::string>{"load.lifecycle.repeat", "deep.lifecycle.reconfigure", "deep.random-calls"}));
    o.preset = Preset::standard;
    EXPECT_EQ(ids(select_tests(o, one_class(), true)), (std::vector<std::string>{"load.lifecycle.repeat"}));
    EXPECT_TRUE(select_tests(o, one_class(), true).notes.empty());

    // An id the preset leaves out selects nothing, and says so; one that
    // selects a test of the preset, or a developer test, says nothing.
    o.only = {"deep.random-calls", "load-01", "dev.gain-render"};
    const TestSelection outside = select_tests(o, one_class(), true);
    EXPECT_TRUE(outside.errors.empty());
    EXPECT_EQ(ids(outside), (std::vector<std::string>{"load.lifecycle.repeat", "dev.gain-render"}));
    EXPECT_EQ(outside.notes, (std::vector<std::string>{
                                 "この段階には入っていないので、動かさない: deep.random-calls（段階を変えると動く）"}));
    o.preset = Preset::deep;
    EXPECT_TRUE(select_tests(o, one_class(), true).notes.empty());
    o.preset = Preset::standard;

    o.only = {"LOAD.LIFECYCLE.REPEAT", "load.speed", std::string(70, 'x')};
    auto bad = select_tests(o, one_class(), true);
    EXPECT_TRUE(bad.tests.empty());
    EXPECT_EQ(bad.errors, (std::vector<std::string>{
                              "知らないテストの ID・シートの ID: LOAD.LIFECYCLE.REPEAT（一覧は quarnel-cli tests）",
                              "知らないテストの ID・シートの ID: " + std::string(64, 'x') + "（一覧は quarnel-cli tests）"}));

    // A sheet id the static inspection judges is known, only not a test's.
    o.only = {"load-12", "DIST-08", "LOAD-11"};
    const std::string statics = " は、静的な検査（スキャン）が毎回判定するシートの ID で、テストではないので --only では選べない"
                                "（--only に使えるのは、テストの ID と、テストが判定するシートの ID。一覧は quarnel-cli tests）";
    EXPECT_EQ(select_tests(o, one_class(), true).errors,
              (std::vector<std::string>{"LOAD-12" + statics, "DIST-08" + statics,
                                        "知らないテストの ID・シートの ID: LOAD-11（一覧は quarnel-cli tests）"}));
}

TEST(RunPlan, ClassFilter) {
    SelectionOptions o;
    o.class_id = "0123456789abcdef0123456789abcdef";
    auto s = select_tests(o, one_class(), true);
    EXPECT_TRUE(s.errors.empty());
    EXPECT_EQ(find(s, "corr.left-right")->class_id, kCid);

    o.class_id = std::string(31, 'a');
    EXPECT_EQ(select_tests(o, {}, false).errors,
              (std::vector<std::string>{"クラス ID は 16 進 32 桁で指定する: " + std::string(31, 'a')}));
    o.class_id = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";  // not an audio module class
    EXPECT_TRUE(select_tests(o, {}, false).errors.empty());
    EXPECT_EQ(select_tests(o, one_class(), true).errors,
              (std::vector<std::string>{"そのクラス ID のオーディオのクラスが、プラグインにない: "
                                        "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"}));
}

TEST(RunPlan, SkipCodes) {
    SelectionOptions o;
    auto before = select_tests(o, {}, false);
    std::vector<std::string> module_tests;
    for (const auto& t : before.tests) {
        if (t.definition->scope == TestScope::module) {
            module_tests.push_back(t.definition->id);
        } else {
            EXPECT_EQ(t.code, "scan_incomplete");
            EXPECT_TRUE(t.class_id.empty());
        }
    }
    EXPECT_EQ(module_tests, (std::vector<std::string>{"load.lifecycle.repeat", "load.instances.many", "load.speed",
                                                      "sys.child-processes", "sys.write-locations", "sys.network",
                                                      "compat.class-ids", "external.pluginval"}));
    EXPECT_EQ(find(before, "external.pluginval")->code, "no_tool");

    PlanScanFacts no_detail = one_class();
    no_detail.details.clear();
    for (const auto& t : select_tests(o, no_detail, true).tests)
        if (t.definition->scope == TestScope::audio_class) {
            EXPECT_EQ(t.code, "class_failed");
        }

    auto mono = select_tests(o, one_class(false, false, false), true);
    EXPECT_EQ(find(mono, "corr.left-right")->code, "not_stereo");
    EXPECT_EQ(find(mono, "corr.left-right")->message, "本線の入出力がステレオではない");
    EXPECT_EQ(find(mono, "ui.open-once")->code, "no_editor");
    EXPECT_EQ(find(mono, "corr.bypass-null")->code, "no_bypass_parameter");
    EXPECT_EQ(find(mono, "safe.sidechain-missing")->code, "no_sidechain");
    EXPECT_EQ(find(mono, "compat.new-state-in-old")->code, "no_older_file");

    o.no_editor = true;
    EXPECT_EQ(find(select_tests(o, one_class(), true), "ui.resize")->code, "editor_skipped");
    o.no_editor = false;
    o.desktop_available = false;
    EXPECT_EQ(find(select_tests(o, one_class(), true), "ui.resize")->message, "画面のある環境ではない");
    o.desktop_reason = "理由";
    EXPECT_EQ(find(select_tests(o, one_class(), true), "ui.resize")->message, "理由");

    o.plugin_kind = {PluginKindMode::specified, "Instrument"};
    auto inst = select_tests(o, one_class(), true);
    EXPECT_EQ(find(inst, "corr.sample-rates")->code, "kind_not_applicable");
    EXPECT_TRUE(find(inst, "corr.deterministic")->applicable);
}

std::vector<PlanStatus> statuses(const TestPlan& p) {
    std::vector<PlanStatus> s;
    for (const auto& e : p.entries) s.push_back(e.status);
    return s;
}

std::vector<SelectedTest> tests_of(std::initializer_list<const char*> ids) {
    std::vector<SelectedTest> out;
    for (auto id : ids) {
        SelectedTest s;
        s.definition = find_test_definition(id);
        out.push_back(s);
    }
    return out;
}

TEST(RunPlan, BatchesAndStopSeries) {
    // Five non-isolated safety tests, with a not-run entry in between.
    auto tests = tests_of({"safe.runaway-gain", "safe.returns-to-silence", "safe.first-block", "safe.dc-offset",
                           "safe.silence-in", "safe.switching-transients", "safe.nan-inf.signals",
                           "corr.deterministic"});
    tests[2].applicable = false;
    tests[2].code = "x";
    TestPlan plan = build_run_plan(tests, false);
    EXPECT_EQ(plan.entries[2].status, PlanStatus::not_run);
    EXPECT_EQ(plan.next_session_batch(), (std::vector<std::size_t>{0, 1, 3, 4, 5}));
    abandon_stopped_groups(plan, 2, true, true);
    EXPECT_EQ(plan.entries[0].status, PlanStatus::done);
    EXPECT_EQ(plan.entries[1].status, PlanStatus::done);
    EXPECT_EQ(plan.entries[3].status, PlanStatus::stopped);
    EXPECT_EQ(plan.stops_in_a_row[1], 1u);
    EXPECT_EQ(plan.next_session_batch(), (std::vector<std::size_t>{4, 5}));
    abandon_stopped_groups(plan, 0, true, false);  // not counted
    EXPECT_EQ(plan.stops_in_a_row[1], 1u);
    EXPECT_EQ(plan.next_session_batch(), (std::vector<std::size_t>{5}));
    abandon_stopped_groups(plan, 0, true, true);
    EXPECT_EQ(plan.stops_in_a_row[1], 2u);
    EXPECT_EQ(plan.next_session_batch(), (std::vector<std::size_t>{6}));  // isolated: alone
    abandon_stopped_groups(plan, 0, true, true);
    EXPECT_EQ(plan.entries[6].status, PlanStatus::stopped);
    // The third stop in a row gives up the group; the other group goes on.
    EXPECT_EQ(plan.next_session_batch(), (std::vector<std::size_t>{7}));
    abandon_stopped_groups(plan, 1, false, true);
    EXPECT_TRUE(plan.next_session_batch().empty());

    // Two counted stops, then a batch that finishes one and stops: 0, then 1.
    TestPlan p2 = build_run_plan(tests_of({"safe.runaway-gain", "safe.returns-to-silence", "safe.first-block",
                                           "safe.dc-offset", "safe.silence-in"}),
                                 false);
    p2.next_session_batch();
    abandon_stopped_groups(p2, 0, true, true);
    p2.next_session_batch();
    abandon_stopped_groups(p2, 0, true, true);
    EXPECT_EQ(p2.stops_in_a_row[1], 2u);
    p2.next_session_batch();
    abandon_stopped_groups(p2, 1, true, true);
    EXPECT_EQ(p2.stops_in_a_row[1], 1u);
    EXPECT_EQ(p2.entries[2].status, PlanStatus::done);
    EXPECT_EQ(p2.entries[3].status, PlanStatus::stopped);
    EXPECT_EQ(p2.entries[4].status, PlanStatus::pending);
}

TEST(RunPlan, ScanStoppedEndsTheRunOnTheFirstLoadStop) {
    auto tests = tests_of({"load.instances.many", "load.bus-arrangements", "sys.network", "safe.dc-offset"});
    TestPlan plan = build_run_plan(tests, true);
    EXPECT_EQ(plan.entries[2].status, PlanStatus::supervisor);
    EXPECT_EQ(plan.next_session_batch(), (std::vector<std::size_t>{0, 1}));
    abandon_stopped_groups(plan, 0, true, true);
    EXPECT_EQ(statuses(plan), (std::vector<PlanStatus>{PlanStatus::stopped, PlanStatus::not_run,
                                                       PlanStatus::supervisor, PlanStatus::not_run}));
    EXPECT_EQ(plan.entries[1].code, "runner_kept_stopping");
    EXPECT_EQ(plan.entries[1].message,
              "スキャンでも、そのあとのテストでも、実行役が止まったので、このまとまりの残りは実行していない");
    EXPECT_EQ(plan.entries[3].code, "load_group_stopped");
    EXPECT_TRUE(plan.next_session_batch().empty());

    TestPlan again = build_run_plan(tests, true);
    again.next_session_batch();
    abandon_stopped_groups(again, 1, true, true);
    EXPECT_EQ(again.stops_in_a_row[0], 1u);
    EXPECT_FALSE(again.scan_stopped);

    TestPlan marks = build_run_plan(tests, false);
    marks.next_session_batch();
    marks.mark_not_run(1, "c", "m");
    EXPECT_EQ(marks.batch, (std::vector<std::size_t>{0}));
    marks.mark_not_run(99, "c", "m");
    marks.mark_rest_not_run("cancelled", "m");
    EXPECT_TRUE(marks.batch.empty());
    EXPECT_TRUE(marks.next_session_batch().empty());
}

TEST(RunPlan, Estimate) {
    auto one = tests_of({"ui.open-close.repeat"});
    RunEstimate e = estimate_run_time(one, Counts{}, 60000, Preset::standard);
    EXPECT_EQ(e.runnable, 1u);
    EXPECT_EQ(e.runners, 1u);
    EXPECT_EQ(e.low_ms, 2000u + 10000u + 1000u);
    EXPECT_EQ(e.high_ms, 12000u + 40000u + 5000u);
    EXPECT_EQ(e.editor, 1u);
    EXPECT_EQ(e.editor_low_ms, 12000u);
    EXPECT_EQ(e.editor_high_ms, 52000u);

    auto tool = tests_of({"external.pluginval", "safe.dc-offset", "safe.silence-in", "load.speed"});
    tool[3].applicable = false;
    e = estimate_run_time(tool, Counts{}, 60000, Preset::standard);
    EXPECT_EQ(e.tests, 4u);
    EXPECT_EQ(e.supervisor, 1u);
    EXPECT_EQ(e.not_run, 1u);
    EXPECT_EQ(e.runners, 1u);  // two safety tests share one runner
    EXPECT_EQ(e.low_ms, 20000u + 500u + 500u + 1000u);
    EXPECT_EQ(e.high_ms, 1800000u + 4000u + 4000u + 5000u);

    // The cap is the test's limit for the run, which the deep preset raises.
    Counts long_run;
    long_run.perf_long_ms = 300000;
    e = estimate_run_time(tests_of({"perf.long-run"}), long_run, 60000, Preset::standard);
    EXPECT_EQ(e.high_ms, 60000u + 5000u);
    e = estimate_run_time(tests_of({"perf.long-run"}), preset_default_counts(0, Preset::deep), 60000, Preset::deep);
    EXPECT_EQ(e.high_ms, 4000u + 300000u + 5000u);
}

}  // namespace
}  // namespace quarnel::core
