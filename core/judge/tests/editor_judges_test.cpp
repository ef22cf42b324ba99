// The editor judges by tables: the shared checks, then each judge's
// decisions over small measurement documents and checkpoint records.
#include <gtest/gtest.h>

#include "core/judge/editor_checks.h"
#include "core/judge/editor_judges.h"
#include "core/judge/tests/judge_fixture.h"

namespace quarnel::core::editor_judges_test {
namespace {

using testing::Expect;
using testing::expect_judgement;
using testing::kRunnerError;
using testing::parse_json;
using testing::with;

const Thresholds kNormal{};

TestCheckpoint snapshot(const std::string& name) {
    TestCheckpoint c;
    c.name = name;
    c.ok = true;
    return c;
}

JudgedEditorSize sz(std::int64_t w, std::int64_t h) { return JudgedEditorSize{w, h, true}; }

TEST(EditorChecks, TextsSizesAndGrowth) {
    EXPECT_EQ(join_first_texts({"a", "b", "c", "d", "e", "f", "g"}, 5), "a、b、c、d、e ほか 2 件");
    EXPECT_EQ(join_first_texts({}, 5), "");
    EXPECT_EQ(step_label("open"), "開いた直後");
    EXPECT_EQ(step_label("step-3"), "ホストが 3 回めに大きさを変えたあと");
    EXPECT_EQ(step_label("opening"), "opening");
    EXPECT_EQ(ratio_text(100, 50), "2.00");
    EXPECT_EQ(ratio_text(5, 0), "0.00");
    const JudgedEditorSize s = scale_size(sz(333, 333), 150);
    EXPECT_EQ(size_text(s), "500×500");
    // The contract judge's rule: the tolerance plus one pixel.
    EXPECT_TRUE(size_matches_scale(sz(400, 300), 150, sz(660, 495), kNormal));
    EXPECT_FALSE(size_matches_scale(sz(400, 300), 150, sz(662, 450), kNormal));
    EXPECT_TRUE(size_matches_scale(sz(0, 300), 150, sz(1, 450), kNormal));
    EXPECT_EQ(counter_growth(std::nullopt, 40), 0u);
    EXPECT_EQ(counter_growth(10, 7), 0u);
    EXPECT_EQ(counter_growth(10, 17), 7u);
    TestCheckpoint a = snapshot("a"), b = snapshot("b");
    a.at_ms = 1000;
    b.at_ms = 2000;
    a.cpu_time_us = 0;
    b.cpu_time_us = 250000;
    EXPECT_EQ(cpu_rate_between(a, b), 250u);
    EXPECT_EQ(cpu_rate_between(a, a), 0u);

    struct GrowthCase {
        std::uint64_t cycles, growth;
        bool fails, warns;
    };
    for (const GrowthCase& c : {GrowthCase{30, 100, true, false}, GrowthCase{30, 10, false, true},
                                GrowthCase{30, 9, false, false}, GrowthCase{200, 199, false, true},
                                GrowthCase{200, 200, true, false}}) {
        GrowthCheck g;
        g.cycles_done = c.cycles;
        g.divisor = std::max<std::uint64_t>(100, c.cycles);
        g.thresholds = &kNormal;
        g.check_gui_objects("GDI", c.growth);
        EXPECT_EQ(!g.fail.texts.empty(), c.fails) << c.cycles << "/" << c.growth;
        EXPECT_EQ(!g.warn.texts.empty(), c.warns) << c.cycles << "/" << c.growth;
    }
}

TEST(EditorChecks, EvidenceImages) {
    FieldReader reader;
    EvidenceImageLists lists;
    lists.reader = &reader;
    EXPECT_TRUE(check_evidence_images(lists, parse_json(R"({"image":null,"image_error":"枠\n"})"), "L"));
    EXPECT_TRUE(check_evidence_images(lists, parse_json(R"({"image":null})"), "M"));
    EXPECT_TRUE(check_evidence_images(
        lists,
        parse_json(R"({"image":{"file":"x.png","blank":true,"partial":true,"off_screen":true,"edge_bottom_rows":3,)"
                   R"("edge_right_columns":0}})"),
        "P"));
    EXPECT_TRUE(check_evidence_images(
        lists, parse_json(R"({"image":{"file":"y.png","blank":false,"partial":false,"off_screen":"x"}})"), "Q"));
    EXPECT_EQ(lists.image_errors, std::vector<std::string>{"L: 枠?"});
    EXPECT_EQ(lists.files, (std::vector<std::string>{"x.png", "y.png"}));
    EXPECT_EQ(lists.blank, std::vector<std::string>{"P"});
    EXPECT_EQ(lists.partial,
              std::vector<std::string>{"P（画面の作業領域に収まっていなかった、下端の 3 行が白か黒の一色）"});
    EXPECT_TRUE(reader.ok);
    EXPECT_FALSE(check_evidence_images(lists, parse_json(R"({"image":5})"), "R"));
    EXPECT_FALSE(check_evidence_images(lists, parse_json(R"({})"), "S"));
}

const Json kOpenOnce = parse_json(R"({"class":"Gain","failure":null,"created":true,"hwnd_supported":true,
    "attached":true,"attach_result":0,"size":{"width":400,"height":300},"can_resize":true,"content_scale":true,
    "removed_result":0,"image":null,"image_error":null,"checkpoints_missed":0,"bare_open_us":[7000,9000,8000],
    "load":{"processors":8,"busy_tenths":120,"runner_tenths":30}})");

TEST(EditorJudges, OpenOnce) {
    const Json fast = parse_json(R"({"open_ms":12})");
    struct Case {
        const char* patch;
        const char* timings;
        Expect expect;
    };
    const Case cases[] = {
        {"{}", nullptr, {Verdict::pass, "ok", "「Gain」: エディターを開いて（400×300）、画像を撮って、閉じた（大きさの変更: できる、拡大率への対応: あり）"}},
        {R"({"class":"","checkpoints_missed":2})", nullptr, {Verdict::pass, "ok", "~閉じた（大きさの変更: できる、拡大率への対応: あり）。OS からの計測のうち 2 回は"}},
        {R"({"failure":{"class":"Gain","step":"IComponent::initialize","result":1,"message":""},"created":false})", nullptr, {Verdict::fail, "step_failed", "~「Gain」: エディターを開く前に、"}},
        {R"({"created":false,"hwnd_supported":"never read"})", nullptr, {Verdict::fail, "editor_not_created", "「Gain」: スキャンではエディターがあったのに、IEditController::createView（editor）が null を返した"}},
        {R"({"hwnd_supported":false,"attached":"never read"})", nullptr, {Verdict::fail, "editor_not_created", "~（IPlugView::isPlatformTypeSupported が断った）"}},
        {R"({"attached":false,"attach_result":-1})", nullptr, {Verdict::fail, "editor_attach_failed", "「Gain」: エディターを、Quarnel のウィンドウにつなげなかった（IPlugView::attached の戻り値 0xFFFFFFFF）"}},
        {R"({"size":{"width":0,"height":300}})", nullptr, {Verdict::warn, "editor_bad_size", "「Gain」: エディターの大きさ（IPlugView::getSize）が 0×300 で、範囲（1〜8192）の外。開いて閉じることはできた"}},
        {R"({"size":null})", nullptr, {Verdict::warn, "editor_bad_size", "「Gain」: エディターの大きさを返さなかった（IPlugView::getSize が失敗した）。開いて閉じることはできた"}},
        {R"({"size":{"width":12000,"height":800}})", R"({"open_ms":5000})", {Verdict::warn, "editor_bad_size", "~12000×800"}},
        {R"({"size":{"width":8192,"height":8192}})", R"({"open_ms":2000})", {Verdict::pass, "ok", "~"}},
        {"{}", R"({"open_ms":2001})", {Verdict::warn, "editor_slow_open", "「Gain」: エディターを開くのに 2001 ミリ秒かかった（目安 2000 ミリ秒以内。同じセッションで、プラグインのインスタンスを作る前に、素のウィンドウを開くのに平均 8.0 ミリ秒（3 回）。PC の負荷: テストのあいだ、CPU（論理プロセッサー 8 個）の 12.0% が使われていた（そのうち、実行役（プラグインを動かすプロセス）の外で使われていたのは 9.0%）。時間で決まる判定）。重い準備は、開いたあとに少しずつ行うと、DAW が待たされない"}},
        // A PC on which a bare window took four times its unhurried pace
        // gives the editor four times the time.
        {R"({"bare_open_us":[30000,50000],"load":{"processors":2,"busy_tenths":998}})", R"({"open_ms":8000})", {Verdict::pass, "ok", "~閉じた（大きさの変更: できる、拡大率への対応: あり）。エディターを開くのに 8000 ミリ秒かかったが、この PC は遅かった（同じセッションで、プラグインのインスタンスを作る前に、素のウィンドウを開くのに平均 40.0 ミリ秒（2 回）。ふつうは 10.0 ミリ秒 以内）ので、この PC の速さでの目安 8000 ミリ秒以内で、プラグインが遅いとは言えない（PC の負荷: テストのあいだ、CPU（論理プロセッサー 2 個）の 99.8% が使われていた（実行役（プラグインを動かすプロセス）が自分で使った分は読めず、外で使われていた分に分けられない）。時間で決まる判定）"}},
        {R"({"bare_open_us":[30000,50000]})", R"({"open_ms":8001})", {Verdict::warn, "editor_slow_open", "~8001 ミリ秒かかった（目安 2000 ミリ秒以内。この PC が遅かった分を入れて 8000 ミリ秒まで見た。同じセッションで、プラグインのインスタンスを作る前に、素のウィンドウを開くのに平均 40.0 ミリ秒（2 回）"}},
        {R"({"bare_open_us":[10000,10000]})", R"({"open_ms":2001})", {Verdict::warn, "editor_slow_open", "~（目安 2000 ミリ秒以内。同じセッションで"}},
        {R"({"bare_open_us":[],"load":null})", R"({"open_ms":2001})", {Verdict::pass, "ok", "~。エディターを開くのに 2001 ミリ秒かかったが、同じセッションで素のウィンドウを開けなかったので、この PC の速さと比べられず、開く時間は判定していない（PC の負荷は、この PC では読めなかった）"}},
        {R"({"bare_open_us":"fast"})", R"({"open_ms":2001})", {Verdict::not_run, "runner_error", "~bare_open_us"}},
        {R"({"bare_open_us":[-1]})", R"({"open_ms":2001})", {Verdict::not_run, "runner_error", std::string(kRunnerError) + "「bare_open_us」の値が 0〜600000000 の整数ではない"}},
        // The runner's own frame that could not be made is not the plug-in's.
        {R"({"failure":{"class":"Gain","step":"エディターの枠","result":0,"message":"枠のウィンドウを作れない（CreateWindowExW がウィンドウを返さなかった（エラー 1400））"},"created":false})", nullptr, {Verdict::not_run, "frame_window_failed", "「Gain」: Quarnel が、エディターを入れる自分の枠のウィンドウを作れなかった（CreateWindowExW がウィンドウを返さなかった（エラー 1400））ので、このテストはできなかった。プラグインは、枠を渡される前で、何もしていない"}},
        {R"({"failure":{"class":"Gain","step":"エディターの枠","result":0,"message":"枠のウィンドウを作れない"},"created":false})", nullptr, {Verdict::not_run, "frame_window_failed", "「Gain」: Quarnel が、エディターを入れる自分の枠のウィンドウを作れなかったので、このテストはできなかった。プラグインは、枠を渡される前で、何もしていない"}},
        {R"({"removed_result":1})", nullptr, {Verdict::warn, "editor_remove_failed", "「Gain」: エディターを閉じるとき、IPlugView::removed が失敗を返した（戻り値 0x00000001）。閉じることはできた"}},
        {R"({"size":"big"})", nullptr, {Verdict::not_run, "runner_error", std::string(kRunnerError) + "「size」がない、またはオブジェクトでも null でもない"}},
        {R"({"attach_result":"x"})", nullptr, {Verdict::not_run, "runner_error", "~attach_result"}},
    };
    for (const Case& c : cases) {
        const Json timings = c.timings ? parse_json(c.timings) : fast;
        expect_judgement(judge_ui_open_once(with(kOpenOnce, c.patch), timings, kNormal), c.expect, c.patch);
    }
    expect_judgement(judge_ui_open_once(with(kOpenOnce, "{}", {"size"}), fast, kNormal),
                     {Verdict::not_run, "runner_error", "~「size」がない"}, "size missing");
    expect_judgement(judge_ui_open_once(with(kOpenOnce, "{}", {"bare_open_us"}), parse_json(R"({"open_ms":2001})"), kNormal),
                     {Verdict::pass, "ok", "~同じセッションで素のウィンドウを開けなかったので"}, "no bare windows");
}

// Every editor judge reads a frame of the runner's own that could not be made
// by what the runner read of itself then: before the plug-in was given a
// frame in the process the failure is ours (not run, with its reason, never
// the plug-in's fail); once its editor lived there, GDI and USER objects the
// system does not count leave it undecided, with what was read. The class
// is named in each.
TEST(EditorJudges, AFrameTheRunnerCouldNotMakeIsJudgedByWhatTheRunnerReadOfItself) {
    struct Case {
        const char* frame;
        const char* verdict_code;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {nullptr, "not_run frame_window_failed", {"ので、このテストはできなかった。プラグインは、枠を渡される前で、何もしていない"}},
        {R"({"frames_before":0,"gdi_before":null,"user_before":null,"gdi":null,"user":null,"gui_absent":"x","windows_before":1,"windows":1,"error":null})",
         "not_run frame_window_failed", {"プラグインは、枠を渡される前で、何もしていない"}},
        {R"({"frames_before":3,"gdi_before":null,"user_before":null,"gdi":null,"user":null,"gui_absent":"GetGuiResources が数を返さない（0 を返した）","frames_open":0,"windows_before":3,"windows":40,"error":1158})",
         "not_run frame_window_undecided",
         {"）。プラグインのエディターは、この実行役の中で、もう 3 回枠を渡されていた。この PC では、実行役の GDI・USER のオブジェクトの数を読めない（GetGuiResources が数を返さない（0 を返した））ので、プラグインが使い切ったのか、Quarnel の側の失敗なのかは決められない。この実行役のトップレベルのウィンドウ（Quarnel の枠を除く）は、初めの枠のとき 2 個、いま 40 個（増えていた）。エラー 1158 は、",
          "。このテストは判定していない"}},
        {R"({"frames_before":3,"gdi_before":50,"user_before":30,"gdi":900,"user":30,"gui_absent":null,"windows_before":2,"windows":2,"error":8})",
         "not_run frame_window_undecided", {"そのあいだに、実行役の GDI・USER のオブジェクトが増えていた（初めの枠のとき → いま: GDI 50 → 900、USER 30 → 30）ので"}},
        {R"({"frames_before":3,"gdi_before":50,"user_before":30,"gdi":50,"user":30,"gui_absent":null,"windows_before":2,"windows":2,"error":null})",
         "not_run frame_window_failed", {"ので、このテストはできなかった。プラグインのエディターは、この実行役の中で、もう 3 回枠を渡されていたが、実行役の GDI・USER のオブジェクトは増えていなかった", "Quarnel の側の失敗とみる"}},
        {R"({"frames_before":3,"gdi_before":50,"user_before":30,"gdi":9000,"user":30,"gui_absent":null,"windows_before":2,"windows":2,"error":null})",
         "fail gui_objects_near_limit", {"1 つのプロセスの上限（10000）の 9 割を超えた"}},
        // Frames of ours still open hold their own objects and windows: the
        // third of three editors.
        {R"({"frames_before":2,"frames_open":2,"gdi_before":50,"user_before":30,"gdi":52,"user":31,"gui_absent":null,"windows_before":4,"windows":5,"error":null})",
         "not_run frame_window_failed", {"USER 30 → 31。いまは Quarnel の枠がほかに 1 個開いている）。この実行役のトップレベルのウィンドウ（Quarnel の枠を除く）は、初めの枠のとき 3 個、いま 3 個（増えていない）ので、Quarnel の側の失敗とみる"}},
        {R"({"frames_before":2,"frames_open":2,"gdi_before":50,"user_before":30,"gdi":52,"user":32,"gui_absent":null,"windows_before":4,"windows":5,"error":null})",
         "not_run frame_window_undecided", {"増えていた"}},
        // Facts out of shape are facts not read.
        {R"({"frames_before":"three"})", "not_run frame_window_failed", {"何もしていない"}},
    };
    for (const Case& c : cases) {
        Json m = parse_json(R"({"class":"Gain","failure":{"class":"Gain","step":"エディターの枠","result":0,
            "message":"枠のウィンドウを作れない（慣らしを含めて 2 回めの開閉で。CreateWindowExW がウィンドウを返さなかった（エラー 1400））"},
            "created":false,"hwnd_supported":false})");
        if (c.frame) m["failure"]["frame"] = parse_json(c.frame);
        for (const char* id : {"ui.open-once", "ui.open-close.repeat", "ui.close.leftovers", "ui.resize", "ui.content-scale",
                               "ui.many-editors", "ui.render-load", "vst3.editor.contract"}) {
            SCOPED_TRACE(std::string(id) + " " + (c.frame ? c.frame : "no facts"));
            TestJudgement j;
            ASSERT_TRUE(core::testing::judge_registered(id, m, parse_json(R"({"open_ms":0})"), kNormal, {}, j));
            EXPECT_EQ(std::string(verdict_name(j.verdict)) + " " + j.code, c.verdict_code) << j.message;
            EXPECT_TRUE(j.message.starts_with("「Gain」: Quarnel が、エディターを入れる自分の枠のウィンドウを作れなかった（慣らしを含めて 2 回めの開閉で。CreateWindowExW がウィンドウを返さなかった（エラー 1400））"))
                << j.message;
            for (const std::string& part : c.parts) EXPECT_NE(j.message.find(part), std::string::npos) << j.message;
        }
    }
}

const Json kRepeat = parse_json(R"({"class":"Gain","failure":null,"created":true,"hwnd_supported":true,"warmup":2,
    "cycles_planned":100,"cycles_done":100,"stopped":null,"open_failure":null,"budget_ms":40000,"checkpoints_missed":0})");

std::vector<TestCheckpoint> repeat_series(std::uint32_t gdi_growth, std::uint64_t memory_mib_growth, int rising,
                                          bool counts = true) {
    std::vector<TestCheckpoint> list;
    const char* names[] = {"baseline", "cycle-10", "cycle-20", "cycle-30", "cycle-40", "end"};
    for (int i = 0; i < 6; ++i) {
        TestCheckpoint c = snapshot(names[i]);
        if (counts) {
            c.gdi_objects = 100 + (i == 5 ? gdi_growth : 0);
            c.user_objects = 50;
            c.handles = 200;
        }
        // The memory rises in the first `rising` intervals, then stays.
        const int step = std::min(i, rising);
        c.private_bytes = 100ull << 20;
        if (rising > 0) c.private_bytes = *c.private_bytes + (memory_mib_growth << 20) * step / rising;
        list.push_back(c);
    }
    return list;
}

TEST(EditorJudges, OpenCloseRepeat) {
    struct Case {
        const char* patch;
        std::vector<TestCheckpoint> checkpoints;
        Expect expect;
    };
    const Case cases[] = {
        {"{}", repeat_series(0, 1, 5), {Verdict::pass, "ok", "「Gain」: 慣らし 2 回のあと、開閉 100 回で、増え方は目安以内（GDI +0・USER +0・メモリ +1.0 MB・ハンドル +0）"}},
        {R"({"stopped":"open_failed","open_failure":{"cycle":7,"step":"IPlugView::attached","result":1}})", {}, {Verdict::fail, "editor_open_failed", "「Gain」: 慣らしを含めて 7 回めの開閉で、エディターを開けなくなった（IPlugView::attached の戻り値 0x00000001）"}},
        {R"({"stopped":"open_failed"})", {}, {Verdict::not_run, "runner_error", std::string(kRunnerError) + "「open_failure」がない"}},
        {R"({"stopped":"near_limit","cycles_done":9})", {}, {Verdict::fail, "gui_objects_near_limit", "~9 回の開閉で、GDI・USER のオブジェクトが"}},
        {R"({"cycles_done":9})", repeat_series(0, 0, 0), {Verdict::not_run, "too_few_cycles", "~（9 回）"}},
        {R"({"cycles_done":2,"stopped":"budget","budget_ms":2500})", {}, {Verdict::not_run, "too_few_cycles", "~時間の予算（2 秒）で、2 回で打ち切った。"}},
        {"{}", {}, {Verdict::not_run, "not_observed", "~慣らしのあと・終わったあとのどちらかを測れなかった"}},
        {"{}", repeat_series(0, 70, 4), {Verdict::fail, "memory_leak", "~メモリが 70.0 MB 増えた（10 回ごとに測った 5 区間のうち、増えたのは 4）"}},
        {"{}", repeat_series(0, 70, 3), {Verdict::warn, "memory_leak", "~増えたのは 3"}},
        {R"({"cycles_done":50})", repeat_series(100, 1, 5), {Verdict::fail, "gui_objects_leak", "~GDI のオブジェクトが 100 個増えた（1 回あたり 2.00 個）"}},
        {R"({"stopped":"sideways"})", repeat_series(15, 1, 5), {Verdict::warn, "gui_objects_leak", "~GDI のオブジェクトが 15 個増えた"}},
        // Wine gives no GDI, USER or handle counts: never judged as no growth.
        {"{}", repeat_series(0, 1, 5, false), {Verdict::not_run, "not_observed", "~監視役が GDI のオブジェクト、USER のオブジェクト、ハンドル の数を測れなかったので、その増え方は判定しない（測れたもの: メモリ +1.0 MB。目安以内）"}},
        {"{}", repeat_series(0, 70, 5, false), {Verdict::fail, "memory_leak", "~メモリが 70.0 MB 増えた"}},
    };
    for (const Case& c : cases)
        expect_judgement(judge_ui_open_close_repeat(with(kRepeat, c.patch), kNormal, c.checkpoints), c.expect, c.patch);

    // A handle growth that warns beside a GDI growth that fails.
    auto list = repeat_series(100, 1, 5);
    list.back().handles = 300;
    const TestJudgement j = judge_ui_open_close_repeat(with(kRepeat, R"({"cycles_done":50})"), kNormal, list);
    EXPECT_EQ(j.code, "gui_objects_leak");
    EXPECT_NE(j.message.find("。ほかに: ハンドルが 100 個増えた（1 回あたり 2.00 個）"), std::string::npos) << j.message;
}

const Json kLeftovers = parse_json(R"({"class":"Gain","failure":null,"created":true,"hwnd_supported":true,
    "attached":true,"timer_messages_before":0,"timer_messages_after":0,"checkpoints_missed":0})");

std::vector<TestCheckpoint> leftover_pair(std::uint32_t windows_before, std::uint32_t windows_after,
                                          std::uint32_t processes_after = 1, bool threads = true) {
    TestCheckpoint b = snapshot("baseline"), a = snapshot("after-close");
    b.top_level_windows = windows_before;
    b.message_windows = 1;
    a.top_level_windows = windows_after;
    a.message_windows = 1;
    b.job_processes = 1;
    a.job_processes = processes_after;
    if (threads) {
        b.plugin_threads = 0;
        a.plugin_threads = 0;
    }
    return {b, a};
}

TEST(EditorJudges, CloseLeftovers) {
    auto window_left = leftover_pair(2, 3);
    window_left[1].windows.push_back(platform::WindowInfo{"STATIC", "QuarnelLeftover", true, false});
    auto thread_left = leftover_pair(2, 2);
    thread_left[1].plugin_threads = 2;
    thread_left[1].plugin_origins.push_back(platform::ThreadOrigin{"EditorFaults.vst3", "", false, false, 2});
    auto no_windows = leftover_pair(2, 2);
    no_windows[0].top_level_windows.reset();
    no_windows[0].message_windows.reset();
    struct Case {
        const char* patch;
        std::vector<TestCheckpoint> checkpoints;
        Expect expect;
    };
    const Case cases[] = {
        {"{}", leftover_pair(2, 2), {Verdict::pass, "ok", "「Gain」: エディターを閉じたあと、ウィンドウ・タイマー・子プロセス・スレッドは残らなかった"}},
        {R"({"attached":false})", {}, {Verdict::fail, "editor_attach_failed", "「Gain」: エディターを、Quarnel のウィンドウにつなげなかった"}},
        {"{}", {}, {Verdict::not_run, "not_observed", "~開く前・閉じたあとのどちらか"}},
        {"{}", window_left, {Verdict::fail, "window_left", "「Gain」: エディターを閉じて 1 秒たっても、ウィンドウが 1 個残った（「STATIC」（題「QuarnelLeftover」）（メッセージ専用））。DLL を外したあとに、残ったものがプラグインのコードを呼ぶと、DAW が落ちる"}},
        {R"({"timer_messages_before":0,"timer_messages_after":1})", leftover_pair(2, 2), {Verdict::pass, "ok", "~"}},
        {R"({"timer_messages_before":5,"timer_messages_after":5})", leftover_pair(2, 2), {Verdict::pass, "ok", "~。開く前から、タイマーの知らせが届いていた（1 秒に 5 回。閉じたあとは 5 回で、増えていない）"}},
        {R"({"timer_messages_before":19,"timer_messages_after":20})", leftover_pair(2, 2), {Verdict::fail, "timer_left", "~宛先のない WM_TIMER）が 20 回届いた（開く前の 1 秒は 19 回"}},
        {"{}", leftover_pair(2, 2, 2), {Verdict::warn, "process_left", "~子プロセスが 1 個残った"}},
        {"{}", leftover_pair(2, 3, 2), {Verdict::fail, "window_left", "~。ほかに: 子プロセスが 1 個残った"}},
        {"{}", thread_left, {Verdict::warn, "thread_left", "~プラグインの側から始まったスレッドが 2 個残った（始まりの場所: EditorFaults.vst3 が 2 個）"}},
        {"{}", leftover_pair(2, 2, 1, false), {Verdict::pass, "ok", "~。スレッドの始まりの場所を測れなかったので、スレッドは見ていない"}},
        {"{}", no_windows, {Verdict::not_run, "not_observed", "~ウィンドウ の数を測れなかった"}},
    };
    for (const Case& c : cases)
        expect_judgement(judge_ui_close_leftovers(with(kLeftovers, c.patch), c.checkpoints), c.expect, c.patch);
}

const Json kResize = parse_json(R"({"class":"Gain","failure":null,"created":true,"hwnd_supported":true,
    "attached":true,"attach_result":0,"can_resize":true,"resize_limit":20,"initial_size":{"width":100,"height":100},
    "steps":[{"wanted":{"width":150,"height":150},"constrained":{"width":150,"height":150},
              "constrained_again":{"width":150,"height":150},"applied":{"width":150,"height":150}}],
    "watches":[{"after":"open","requests":0,"loop":false},{"after":"step-1","requests":0,"loop":false}],
    "requests_after_refusal":null,
    "resize_requests":{"requests":0,"out_of_range":0,"last":[]}})");

TEST(EditorJudges, Resize) {
    const std::string last8 =
        R"({"resize_requests":{"requests":40,"out_of_range":0,"last":[{"width":1,"height":1},{"width":2,"height":1},)"
        R"({"width":3,"height":1},{"width":4,"height":1},{"width":5,"height":1},{"width":6,"height":1},)"
        R"({"width":7,"height":1},{"width":8,"height":1}]},)";
    const std::string unstable_step =
        R"({"steps":[{"wanted":{"width":150,"height":150},"constrained":{"width":151,"height":150},)"
        R"("constrained_again":{"width":152,"height":150},"applied":{"width":140,"height":150}}]})";
    const std::string zero_step =
        R"({"steps":[{"wanted":{"width":150,"height":150},"constrained":{"width":0,"height":200},)"
        R"("constrained_again":{"width":5,"height":200},"applied":null}]})";
    struct Case {
        std::string patch;
        Expect expect;
    };
    const Case cases[] = {
        {"{}", {Verdict::pass, "ok", "「Gain」: 押し付け合いはなかった（ホストから大きさを 1 回変えた（100×100 から 1.5 倍・0.5 倍・幅 +1・元）。プラグインからの resizeView は 0 回）"}},
        {R"({"watches":[{"after":"open","requests":20,"loop":false}]})", {Verdict::pass, "ok", "~"}},
        {last8 + R"("watches":[{"after":"open","requests":21,"loop":true}],"requests_after_refusal":1})", {Verdict::fail, "resize_loop", "「Gain」: ホストが何もしていない 1 秒（開いた直後）に、プラグインが大きさの変更（IPlugFrame::resizeView）を 21 回求めた（目安 20 回まで）。ホストと大きさを押し付け合っていて、DAW では止まらなくなる。最後の大きさ: 4×1、5×1、6×1、7×1、8×1。Quarnel は、それから先の resizeView を断った。断ったら、求めるのをやめた"}},
        {R"({"watches":[{"after":"open","requests":3,"loop":false},{"after":"step-2","requests":25,"loop":false}],"requests_after_refusal":2})", {Verdict::fail, "resize_loop", "~（ホストが 2 回めに大きさを変えたあと）に、プラグインが大きさの変更（IPlugFrame::resizeView）を 25 回求めた（目安 20 回まで）。ホストと大きさを押し付け合っていて、DAW では止まらなくなる。Quarnel は、それから先の resizeView を断った。断ったあとも、0.3 秒に 2 回求め続けた"}},
        {R"({"watches":[{"after":"open","requests":30,"loop":true}],"requests_after_refusal":"x"})", {Verdict::fail, "resize_loop", "~Quarnel は、それから先の resizeView を断った"}},
        {unstable_step, {Verdict::warn, "size_constraint_unstable", "~1 回め（150×150 → 151×150 → もう一度で 152×150）。大きさを変えられる（canResize が true）のに、onSize のあとの getSize が、渡した大きさと違う: 1 回め（151×150 を渡したのに、getSize は 140×150）"}},
        {zero_step, {Verdict::warn, "size_out_of_range", "「Gain」: checkSizeConstraint が、範囲の外の大きさに直した: 1 回め（150×150 を求めると 0×200 に直した）。押し付け合いはなかった（ホストから大きさを 1 回変えた（100×100 から 1.5 倍・0.5 倍・幅 +1・元）。プラグインからの resizeView は 0 回）"}},
        {R"({"resize_requests":{"requests":3,"out_of_range":3,"last":[]}})", {Verdict::warn, "size_out_of_range", "~プラグインが、範囲（1〜8192）の外の大きさを、resizeView で 3 回求めた（Quarnel は断った）。押し付け合い"}},
        {R"({"can_resize":false,"steps":[{"wanted":{"width":150,"height":150},"constrained":{"width":150,"height":150},"constrained_again":{"width":150,"height":150},"applied":{"width":100,"height":100}}]})", {Verdict::pass, "ok", "「Gain」: 押し付け合いはなかった（大きさを変えられない作り（canResize が false）なので、ホストからは変えていない。プラグインからの resizeView は 0 回）"}},
        {R"({"attached":false,"attach_result":1,"resize_requests":null})", {Verdict::fail, "editor_attach_failed", "~（IPlugView::attached の戻り値 0x00000001）"}},
        {R"({"steps":[{"wanted":{"width":1,"height":1},"constrained":null,"constrained_again":null,"applied":null}]})", {Verdict::not_run, "runner_error", "~「width」"}},
    };
    for (const Case& c : cases) expect_judgement(judge_ui_resize(with(kResize, c.patch)), c.expect, c.patch);
}

std::string open_entry(int pct, int w, int h, const char* image = "null") {
    const std::string size = R"({"width":)" + std::to_string(w) + R"(,"height":)" + std::to_string(h) + "}";
    return R"({"scale_pct":)" + std::to_string(pct) + R"(,"set_result":0,"attached":true,"attach_result":0,"size":)" +
           size + R"(,"shown_size":)" + size + R"(,"image":)" + image + R"(,"image_error":null})";
}

TEST(EditorJudges, ContentScale) {
    const Json base = parse_json(R"({"class":"Gain","failure":null,"created":true,"hwnd_supported":true,
        "content_scale":true,"frame_dpi":0,"opens":[],"live":null})");
    const auto opens = [](std::initializer_list<std::string> entries) {
        std::string s = R"({"opens":[)";
        bool first = true;
        for (const auto& e : entries) {
            s += (first ? "" : ",") + e;
            first = false;
        }
        return s + "]";
    };
    const std::string img = R"({"file":"a.png","blank":false,"partial":false})";
    const std::string blank_img = R"({"file":"b.png","blank":true})";
    struct Case {
        std::string patch;
        Expect expect;
    };
    const Case cases[] = {
        {opens({open_entry(100, 400, 300, img.c_str()), open_entry(150, 600, 450), open_entry(200, 800, 600)}) + "}",
         {Verdict::not_run, "human_check", "「Gain」: 人の確認待ち: 拡大率 100〜200% の 3 通りで開いて、落ちず、大きさは拡大率に合っていた。拡大率ごとの画像を見て、崩れ・文字の切れ・ぼやけがないかを確かめる。画像（作業フォルダーの evidence）: a.png"}},
        {opens({open_entry(100, 400, 300), open_entry(150, 400, 300)}) + "}",
         {Verdict::warn, "size_not_scaled", "~150% で 400×300（600×450 のはず）"}},
        {opens({open_entry(150, 400, 300), open_entry(100, 400, 300)}) + "}", {Verdict::not_run, "human_check", "~"}},
        {opens({open_entry(100, 400, 300)}) + R"(,"content_scale":false})",
         {Verdict::warn, "no_content_scale", "~拡大率への対応（IPlugViewContentScaleSupport）がない"}},
        {opens({open_entry(100, 400, 300, blank_img.c_str())}) + R"(,"frame_dpi":144})",
         {Verdict::warn, "blank_image", "「Gain」: 画像が全部同じ色だった（何も描いていないか、GPU で描いていて撮れない）: 100%。枠のあるモニターの拡大率は 150%。画像（作業フォルダーの evidence）: b.png"}},
        {opens({open_entry(100, 400, 300)}) +
             R"(,"live":{"from_pct":100,"to_pct":200,"attached":true,"size_before":{"width":400,"height":300},"size_after":{"width":400,"height":300},"image":null,"image_error":"撮れない"}})",
         {Verdict::warn, "size_not_scaled", "~開いたまま 100% → 200% で 400×300 → 400×300（800×600 のはず）。撮れなかった画像"}},
        {opens({open_entry(100, 400, 300)}) +
             R"(,"live":{"from_pct":100,"to_pct":200,"attached":true,"size_before":{"width":400,"height":300},"size_after":{"width":800,"height":600},"image":null,"image_error":"撮れない"}})",
         {Verdict::not_run, "human_check", "~1 通り、開いたまま 1 回で開いて、落ちず、大きさは拡大率に合っていた。拡大率ごとの画像を見て、崩れ・文字の切れ・ぼやけがないかを確かめる。撮れなかった画像: 開いたまま 100% → 200%: 撮れない"}},
        {R"({"opens":[{"scale_pct":125,"set_result":0,"attached":false,"attach_result":1,"size":null,"shown_size":null,"image":null,"image_error":null}]})",
         {Verdict::fail, "editor_attach_failed", "~拡大率 125% で開くと、エディターを Quarnel のウィンドウにつなげなかった（IPlugView::attached の戻り値 0x00000001）"}},
        {R"({"opens":[]})", {Verdict::not_run, "runner_error", std::string(kRunnerError) + "「opens」が空"}},
        {opens({open_entry(100, 400, 300)}) + R"(,"live":5})", {Verdict::not_run, "runner_error", "~「live」がない、またはオブジェクトでも null でもない"}},
    };
    for (const Case& c : cases) expect_judgement(judge_ui_content_scale(with(base, c.patch), kNormal), c.expect, c.patch);
}

// A picture that cannot show the editor is never counted blank: it is named
// with its reason, and the look at the pictures waits for ones that show it.
TEST(EditorJudges, UnseenPicturesAreNeverBlank) {
    FieldReader reader;
    EvidenceImageLists lists;
    lists.reader = &reader;
    EXPECT_TRUE(check_evidence_images(
        lists, parse_json(R"({"image":{"file":"u.png","blank":true,"unseen":true,"unseen_reason":"GPU"}})"), "U"));
    EXPECT_TRUE(check_evidence_images(lists, parse_json(R"({"image":{"file":"v.png","blank":true,"unseen":false}})"), "V"));
    EXPECT_EQ(lists.unseen, std::vector<std::string>{"U（GPU）"});
    EXPECT_EQ(lists.blank, std::vector<std::string>{"V"});

    const Json base = parse_json(R"({"class":"Gain","failure":null,"created":true,"hwnd_supported":true,
        "content_scale":true,"frame_dpi":0,"opens":[],"live":null})");
    const std::string unseen = R"({"file":"g.png","blank":false,"unseen":true,"unseen_reason":"写らない"})";
    const auto opens = [](const std::string& a, const std::string& b) { return R"({"opens":[)" + a + "," + b + "]}"; };
    expect_judgement(judge_ui_content_scale(with(base, opens(open_entry(100, 400, 300, unseen.c_str()),
                                                             open_entry(150, 600, 450, unseen.c_str()))),
                                            kNormal),
                     {Verdict::not_run, "image_unseen",
                      "「Gain」: 画像にエディターが写らないので、見た目は確かめられない。拡大率 100〜200% の 2 通りで開いて、落ちず、"
                      "大きさは拡大率に合っていた。エディターが写らない画像（描いていないのではなく、撮り方で見えない。見た目は判定して"
                      "いない）: 100%（写らない）、150%（写らない）。画像（作業フォルダーの evidence）: g.png、g.png"},
                     "unseen");
    const Json mismatched = with(base, opens(open_entry(100, 400, 300, unseen.c_str()), open_entry(150, 400, 300)));
    const TestJudgement j = judge_ui_content_scale(mismatched, kNormal);
    EXPECT_EQ(j.code, "size_not_scaled") << j.message;
    EXPECT_NE(j.message.find("エディターが写らない画像"), std::string::npos) << j.message;
    EXPECT_EQ(j.message.find("画像が全部同じ色"), std::string::npos) << j.message;

    expect_judgement(judge_ui_open_once(with(kOpenOnce, R"({"image":)" + unseen + "}"), parse_json(R"({"open_ms":12})"),
                                        kNormal),
                     {Verdict::pass, "ok",
                      "「Gain」: エディターを開いて（400×300）、閉じた（大きさの変更: できる、拡大率への対応: あり）。撮った画像には、"
                      "エディターが写らなかった（写らない）ので、画像は判定に使っていない"},
                     "open-once unseen");
}

const Json kMany = parse_json(R"({"class":"Gain","failure":null,"created":true,"hwnd_supported":true,"planned":3,
    "opened":3,"stopped":null,"open_failure":null,"budget_ms":40000,"checkpoints_missed":0,
    "steps":[{"index":1,"open_ms":100,"response_us":1000,"image":null},{"index":2,"open_ms":600,"response_us":2000,"image":null},
             {"index":3,"open_ms":2500,"response_us":2000,"image":null}]})");

TEST(EditorJudges, ManyEditors) {
    TestCheckpoint e1 = snapshot("editor-1"), e3 = snapshot("editor-3");
    e1.private_bytes = 10ull << 20;
    e3.private_bytes = 14ull << 20;
    const std::vector<TestCheckpoint> memory_only{e1, e3};
    struct Case {
        const char* patch;
        std::vector<TestCheckpoint> checkpoints;
        Expect expect;
    };
    const Case cases[] = {
        {"{}", {}, {Verdict::warn, "slows_down", "「Gain」: エディターを 3 個同時に開いた（開く時間 100〜2500 ミリ秒、メインスレッドの応答は最長 2.0 ミリ秒）。増やすと、開くのが遅くなった（1 個目は 100 ミリ秒。3 個目は 2500 ミリ秒。目安は 1 個目の 5 倍と 2000 ミリ秒の両方を超えたら。時間で決まる判定）"}},
        {R"({"steps":[{"index":1,"open_ms":100,"response_us":500000},{"index":2,"open_ms":100,"response_us":500000},{"index":3,"open_ms":2000,"response_us":500000}]})", memory_only,
         {Verdict::pass, "ok", "~。落ちず、固まらず、極端に重くならなかった。1 個足すごとに、メモリ +2.0 MB（監視役が OS から測った値）"}},
        {R"({"steps":[{"index":1,"open_ms":100,"response_us":1},{"index":2,"open_ms":100,"response_us":6000000},{"index":3,"open_ms":100,"response_us":6000000}]})", {},
         {Verdict::warn, "unresponsive", "~2 個開いたとき、メインスレッドの応答に"}},
        // Slower openings are found first, but a main thread that stops
        // answering is what the user meets: its code names the test.
        {R"({"steps":[{"index":1,"open_ms":100,"response_us":1},{"index":2,"open_ms":100,"response_us":6000000},{"index":3,"open_ms":2500,"response_us":6000000}]})", {},
         {Verdict::warn, "unresponsive", "~増やすと、開くのが遅くなった（1 個目は 100 ミリ秒。3 個目は 2500 ミリ秒"}},
        {R"({"open_failure":{"index":1,"step":"IPlugView::attached","result":1},"opened":0,"steps":[]})", {}, {Verdict::fail, "editor_attach_failed", "「Gain」: 1 個目のエディターを開けなかった（IPlugView::attached。戻り値 0x00000001）"}},
        {R"({"open_failure":{"index":3,"step":"IPlugView::attached","result":1}})", {}, {Verdict::fail, "editor_open_failed", "~。2 個までは開けた"}},
        {R"({"opened":4})", {}, {Verdict::not_run, "runner_error", std::string(kRunnerError) + "開いた数と、記録の数が合わない"}},
        {R"({"opened":0,"steps":[]})", {}, {Verdict::not_run, "runner_error", std::string(kRunnerError) + "開いた数と、記録の数が合わない"}},
        {R"({"stopped":"budget","planned":5})", {}, {Verdict::warn, "slows_down", "~。時間の予算（40000 ミリ秒）で、3 個で打ち切った（予定は 5 個）"}},
        {R"({"failure":{"class":"Gain","step":"IPluginFactory::createInstance","result":1,"message":"2 個目のインスタンスを作れない: x"}})", {}, {Verdict::fail, "step_failed", "~2 個目のインスタンスを作れない"}},
    };
    for (const Case& c : cases)
        expect_judgement(judge_ui_many_editors(with(kMany, c.patch), kNormal, c.checkpoints), c.expect, c.patch);
}

std::string owp(const std::string& extra) {
    return "{" + std::string(R"("sample_rate":48000,"block":512,"seed":1,"prepared":true,"failure":null,"blocks":10,
        "samples":5120,"process_failures":0,"first_failure":null,"unwritten_samples":0,"input_modified_samples":0,
        "non_finite_samples":0,"thread_violations":0,"evidence_case":null,"cycles_planned":10,"cycles_done":10,
        "open_failure":null,"block_us":10667,"baseline":{"calls":200,"p50_us":50,"p99_us":100,"max_us":150},
        "during":{"calls":400,"p99_us":120,"max_us":900,"max_gap_us":0,"max_phase":"IPlugView::attached","long_calls":[]},
        "concurrent_non_finite":0,"realtime":null)") +
           extra + "}";
}

TEST(EditorJudges, OpenWhileProcessing) {
    const std::string rt = R"(,"realtime":{"pro_audio":false,"period_us":10667,"baseline":{"calls":1,"misses":0,"max_late_us":0},
        "during":{"calls":1,"cycles_done":10,"misses":)";
    const std::string busy = R"(,"realtime":{"pro_audio":false,"period_us":10667,"baseline":{"calls":188,"misses":3,"max_late_us":4154},
        "during":{"calls":236,"cycles_done":10,"misses":6,"max_late_us":52373,"worst_phase":"m"}})";
    struct Case {
        std::string doc;
        Expect expect;
    };
    const Case cases[] = {
        {owp(""), {Verdict::pass, "ok", "音声処理の最中に、エディターを 10 回開いて閉じた。process は 400 回で、最長 900 マイクロ秒（エディターなしの基準: 99 パーセンタイル 100 マイクロ秒・最長 150 マイクロ秒）。エディターの操作で、音声処理は止められなかった（時間で決まる判定）"}},
        // A percentile from 10-microsecond buckets never above the exact longest call.
        {owp(R"(,"baseline":{"calls":200,"p50_us":20,"p99_us":40,"max_us":37})"), {Verdict::pass, "ok", "~（エディターなしの基準: 99 パーセンタイル 37 マイクロ秒・最長 37 マイクロ秒）"}},
        {owp(R"(,"concurrent_non_finite":3,"open_failure":{"cycle":3,"step":"x","result":1})"), {Verdict::fail, "non_finite", "エディターを開閉しながら処理すると、出力に NaN・inf が出た（3 サンプル）"}},
        {owp(R"(,"open_failure":{"cycle":3,"step":"IPlugView::attached","result":1})"), {Verdict::fail, "editor_open_failed", "音声処理の最中に、3 回めにエディターを開けなかった（IPlugView::attached。戻り値 0x00000001）"}},
        {owp(R"(,"during":{"calls":400,"p99_us":120,"max_us":150001,"max_gap_us":0,"max_phase":"IPlugView::attached","long_calls":[]})"), {Verdict::fail, "audio_blocked", "~そのとき、メインスレッドは「IPlugView::attached」をしていた"}},
        {owp(R"(,"during":{"calls":400,"p99_us":120,"max_us":100000,"max_gap_us":0,"max_phase":"p","long_calls":[]})"), {Verdict::pass, "ok", "~"}},
        {owp(R"(,"during":{"calls":400,"p99_us":120,"max_us":12000,"max_gap_us":0,"max_phase":"p","long_calls":[[99,5],[107,7]]})"), {Verdict::warn, "audio_slowed", "~を超えた process が 7 回あった"}},
        {owp(R"(,"during":{"calls":400,"p99_us":120,"max_us":900,"max_gap_us":0,"max_phase":"p","long_calls":[[12]]})"), {Verdict::not_run, "runner_error", std::string(kRunnerError) + "「long_calls」の形が違う"}},
        {owp(R"(,"during":{"calls":400,"p99_us":120,"max_us":900,"max_gap_us":0,"max_phase":"p","long_calls":[[-1,3]]})"), {Verdict::not_run, "runner_error", std::string(kRunnerError) + "「long_calls」が負の数"}},
        {owp(rt + R"(3,"max_late_us":2500,"worst_phase":"IPlugView::removed"}})"), {Verdict::fail, "deadline_missed_by_editor", "~エディターの操作のときだけ、締め切りに間に合わない"}},
        {owp(rt + R"(2,"max_late_us":2500,"worst_phase":"IPlugView::removed"}})"), {Verdict::warn, "deadline_missed_by_editor", "~締め切りに 2 回間に合わなかった（目安 3 回で不合格"}},
        // One call over the limit on a machine that missed deadlines with no
        // editor open is load; the same on a quiet machine, or in cycle after
        // cycle, is the editor.
        {owp(busy + R"(,"during":{"calls":400,"p99_us":10,"max_us":106547,"max_gap_us":0,"max_phase":"m","long_calls":[[120,1],[1065,1]]})"), {Verdict::warn, "audio_slowed", "音声処理の最中に、エディターを 10 回開いて閉じた。process は 400 回で、最長 106.5 ミリ秒（エディターなしの基準: 99 パーセンタイル 100 マイクロ秒・最長 150 マイクロ秒）。1 回の process が 106.5 ミリ秒 かかった（目安 100 ミリ秒以内）。そのとき、メインスレッドは「m」をしていた。目安を超えたのはこの 1 回だけで、エディターなしでも締め切りに間に合わないことがあった（PC の負荷）ので、エディターが音声処理を止めたとは言えない。実時間ペース（MMCSS に入れなかった）では、締め切りに間に合わなかったのが、エディターなしの 2 秒で 3 回、10 回の開閉のあいだで 6 回（時間で決まる判定）"}},
        {owp(busy + R"(,"during":{"calls":400,"p99_us":10,"max_us":150100,"max_gap_us":0,"max_phase":"IPlugView::attached","long_calls":[[1000,3],[1501,7]]})"), {Verdict::fail, "audio_blocked", "~エディターの操作が、音声処理を止めている"}},
        {owp(rt + R"(6,"max_late_us":52373,"worst_phase":"m"}},"during":{"calls":400,"p99_us":10,"max_us":106547,"max_gap_us":0,"max_phase":"m","long_calls":[[1065,1]]})"), {Verdict::fail, "audio_blocked", "~エディターの操作が、音声処理を止めている"}},
        {owp(busy + R"(,"during":{"calls":400,"p99_us":10,"max_us":106547,"max_gap_us":0,"max_phase":"m","long_calls":[[1065]]})"), {Verdict::not_run, "runner_error", std::string(kRunnerError) + "「long_calls」の形が違う"}},
        {owp(R"(,"baseline":{"calls":0,"p50_us":0,"p99_us":0,"max_us":0})"), {Verdict::not_run, "runner_error", std::string(kRunnerError) + "process を呼んだ回数が 0"}},
    };
    for (const Case& c : cases) expect_judgement(judge_ui_open_while_processing(parse_json(c.doc), kNormal), c.expect, c.doc);
}

std::vector<TestCheckpoint> render_stages(std::uint64_t base, std::uint64_t visible, std::uint64_t hidden,
                                          std::uint64_t minimized) {
    // Rates in tenths of a per cent: each stage lasts 1000 ms.
    const std::pair<const char*, std::uint64_t> stages[] = {{"start", 0}, {"idle", base},     {"opened", 0},
                                                            {"visible", visible}, {"hiding", 0}, {"hidden", hidden},
                                                            {"minimizing", 0},   {"minimized", minimized}};
    std::vector<TestCheckpoint> list;
    std::uint64_t at = 0, cpu = 0;
    for (const auto& [name, rate] : stages) {
        at += 1000;
        cpu += rate * 1000;
        TestCheckpoint c = snapshot(name);
        c.at_ms = at;
        c.cpu_time_us = cpu;
        list.push_back(c);
    }
    return list;
}

TEST(EditorJudges, RenderLoad) {
    const Json m = parse_json(R"({"class":"Gain","failure":null,"created":true,"hwnd_supported":true,"attached":true,
        "period_ms":3000,"hidden_ms":2500,"open_settle_ms":4000,"checkpoints_missed":0})");
    auto lacking = render_stages(0, 0, 0, 0);
    lacking[5].cpu_time_us.reset();
    struct Case {
        std::vector<TestCheckpoint> checkpoints;
        Expect expect;
    };
    const Case cases[] = {
        {render_stages(50, 100, 60, 40), {Verdict::pass, "ok", "~見えているとき 5.0%、隠れているとき 1.0%、最小化のとき 0.0%"}},
        {render_stages(50, 400, 60, 40), {Verdict::warn, "render_heavy", "~見えているときの描画が重い（目安 25% 以内）（時間で決まる判定）"}},
        {render_stages(0, 100, 80, 0), {Verdict::warn, "render_while_hidden", "~隠れている・最小化のときも描き続けている"}},
        {render_stages(0, 300, 80, 0), {Verdict::warn, "render_heavy", "~"}},
        {lacking, {Verdict::not_run, "not_observed", "「Gain」: 監視役が、CPU の時間を測れなかった区切りがあるので、描画の負荷を判定しない"}},
    };
    for (const Case& c : cases) expect_judgement(judge_ui_render_load(m, kNormal, c.checkpoints), c.expect, c.expect.code);
    expect_judgement(judge_ui_render_load(with(m, R"({"attached":false})"), kNormal, {}),
                     {Verdict::fail, "editor_attach_failed", "「Gain」: エディターを、Quarnel のウィンドウにつなげなかった"}, "attach");
}

// The figure is judged only after a known load of the runner was read back,
// and an editor drawing through the GPU (or a software GL's own threads) is
// never passed on a figure that leaves its drawing out.
TEST(EditorJudges, RenderLoadChecksTheCpuFigureFirst) {
    const Json m = parse_json(R"({"class":"Gain","failure":null,"created":true,"hwnd_supported":true,"attached":true,
        "period_ms":3000,"hidden_ms":2500,"open_settle_ms":4000,"checkpoints_missed":0,
        "cpu_check":{"spin_cpu_us":400000},"gpu_signs":[],"gl_renderer":null})");
    const auto with_spin = [](std::uint64_t read_us, std::uint32_t visible = 100) {
        std::vector<TestCheckpoint> list = render_stages(50, visible, 60, 40);
        TestCheckpoint a = snapshot("spin-start"), b = snapshot("spin-end");
        a.at_ms = 2100;
        b.at_ms = 2600;
        a.cpu_time_us = 5000000;
        b.cpu_time_us = 5000000 + read_us;
        list.push_back(a);
        list.push_back(b);
        return list;
    };
    const std::string gl = R"({"gpu_signs":["子ウィンドウに OpenGL のピクセル形式がある"],)"
                           R"x("gl_renderer":{"name":"llvmpipe (LLVM 15)","software":true}})x";
    struct Case {
        std::string patch;
        std::vector<TestCheckpoint> checkpoints;
        Expect expect;
    };
    const Case cases[] = {
        {"{}", with_spin(400000),
         {Verdict::pass, "ok", "~5.0%、隠れているとき 1.0%、最小化のとき 0.0%（監視役が OS から測った、実行役と子プロセスの CPU の時間。GPU で描く分とフレームの数は、外から見えないので数えない）。CPU の読み取りは確かめた（実行役が回した 400 ミリ秒のうち 400 ミリ秒を読めた）。描画の負荷は目安以内"}},
        {"{}", with_spin(200000), {Verdict::pass, "ok", "~400 ミリ秒のうち 200 ミリ秒を読めた"}},
        {"{}", with_spin(10000),
         {Verdict::not_run, "cpu_unreadable", "~「Gain」: CPU を読めない（実行役が自分で CPU を 400 ミリ秒使ったのに、監視役が OS から読めたのは 10 ミリ秒）ので、描画の負荷は判定しない。読めた数: CPU（1 コアに対して。エディターなしのとき 5.0% との差）: 見えているとき 5.0%"}},
        {"{}", with_spin(10000, 400), {Verdict::not_run, "cpu_unreadable", "~見えているとき 35.0%"}},
        {R"({"cpu_check":{"spin_cpu_us":60000}})", with_spin(60000), {Verdict::not_run, "cpu_unreadable", "~確かめの負荷が 60 ミリ秒ぶんしか回らなかった"}},
        {"{}", render_stages(50, 100, 60, 40), {Verdict::not_run, "not_observed", "~CPU の時間を測れなかった区切り"}},
        {gl, with_spin(400000),
         {Verdict::not_run, "drawing_cpu_unreadable", "~。エディターは GPU の口で描いている（子ウィンドウに OpenGL のピクセル形式がある）。この PC の OpenGL はソフトウェアで描く（llvmpipe (LLVM 15)）が、その描画は GL が自分で持つスレッドで動くので、この CPU の数に入らない。描画の CPU を読めないので、描画の負荷は判定しない"}},
        {R"({"gpu_signs":["d.dll が d3d11.dll を使う"]})", with_spin(400000, 400),
         {Verdict::warn, "render_heavy", "~見えているときの描画が重い（目安 25% 以内）。CPU の読み取りは確かめた（実行役が回した 400 ミリ秒のうち 400 ミリ秒を読めた）。エディターは GPU の口で描いている（d.dll が d3d11.dll を使う）。GPU で描く分は、この CPU の数に入らない（時間で決まる判定）"}},
        {R"({"cpu_check":5})", with_spin(400000), {Verdict::not_run, "runner_error", "~cpu_check"}},
        {gl, with_spin(10000), {Verdict::not_run, "cpu_unreadable", "~読めたのは 10 ミリ秒）ので、描画の負荷は判定しない。読めた数: CPU（1 コアに対して。エディターなしのとき 5.0% との差）: 見えているとき 5.0%"}},
        {gl, with_spin(10000), {Verdict::not_run, "cpu_unreadable", "~。この PC の OpenGL はソフトウェアで描く（llvmpipe (LLVM 15)）が、その描画は GL が自分で持つスレッドで動くので、この CPU の数に入らない"}},
    };
    for (const Case& c : cases) expect_judgement(judge_ui_render_load(with(m, c.patch), kNormal, c.checkpoints), c.expect, c.patch);
}

// The runner's own readings of its process's CPU, one per checkpoint, with
// the same stretches as render_stages and a spin of which `spin_read_us` is
// read; `descendants` processes descend from the runner at every reading.
std::string own_cpu_json(std::uint64_t visible, std::uint64_t spin_read_us, std::uint64_t descendants = 0) {
    std::string points;
    std::uint64_t at = 100000, cpu = 7000000;
    const auto add = [&](const char* name) {
        points += std::string(points.empty() ? "" : ",") + R"({"name":")" + name + R"(","at_ms":)" + std::to_string(at) +
                  R"(,"cpu_us":)" + std::to_string(cpu) + R"(,"descendants":)" + std::to_string(descendants) + "}";
    };
    const std::pair<const char*, std::uint64_t> stages[] = {{"start", 0}, {"idle", 50},       {"opened", 0},
                                                            {"visible", visible}, {"hiding", 0}, {"hidden", 60},
                                                            {"minimizing", 0},   {"minimized", 40}};
    for (const auto& [name, rate] : stages) {
        at += 1000;
        cpu += rate * 1000;
        add(name);
        if (std::string_view(name) == "idle") {
            add("spin-start");
            at += 500;
            cpu += spin_read_us;
            add("spin-end");
        }
    }
    return R"({"own_cpu":{"points":[)" + points + "]}}";
}

// Where the supervisor's figure of the runner does not read its known load
// back (another process's times under Wine), the runner's own figure of its
// process is judged once it reads that load back; what it leaves out (child
// processes, a GL's threads it was not seen to count) keeps a pass away.
TEST(EditorJudges, RenderLoadReadsTheRunnersOwnFigureWhereTheSupervisorsFails) {
    const Json m = parse_json(R"({"class":"Gain","failure":null,"created":true,"hwnd_supported":true,"attached":true,
        "period_ms":3000,"hidden_ms":2500,"open_settle_ms":4000,"checkpoints_missed":0,
        "cpu_check":{"spin_cpu_us":400000},"gpu_signs":[],"gl_renderer":null})");
    const auto supervisor = [](std::uint64_t read_us) {
        std::vector<TestCheckpoint> list = render_stages(50, 100, 60, 40);
        TestCheckpoint a = snapshot("spin-start"), b = snapshot("spin-end");
        a.at_ms = 2100;
        b.at_ms = 2600;
        a.cpu_time_us = 5000000;
        b.cpu_time_us = 5000000 + read_us;
        list.push_back(a);
        list.push_back(b);
        return list;
    };
    const auto gl = [](std::uint64_t other_us) {
        return R"x({"gpu_signs":["子ウィンドウに OpenGL のピクセル形式がある"],"gl_renderer":{"name":"llvmpipe (LLVM 15)","software":true,"threads_check":{"draws":40,"drawing_ms":380,"other_threads_cpu_us":)x" +
               std::to_string(other_us) + "}}}";
    };
    const std::string own_words = "（実行役が自分で読んだ、自分のプロセスの CPU の時間。子プロセスの分と、GPU で描く分とフレームの数は数えない）";
    struct Case {
        std::vector<std::string> patches;
        std::vector<TestCheckpoint> checkpoints;
        Expect expect;
    };
    const Case cases[] = {
        {{own_cpu_json(100, 400000)}, supervisor(10000),
         {Verdict::pass, "ok", "「Gain」: CPU（1 コアに対して。エディターなしのとき 5.0% との差）: 見えているとき 5.0%、隠れているとき 1.0%、最小化のとき 0.0%" + own_words +
                                   "。CPU は、監視役が OS から読めたのは、実行役が回した 400 ミリ秒のうち 10 ミリ秒だけだったので、実行役が自分のプロセスの CPU として読んだ。CPU の読み取りは確かめた（実行役が回した 400 ミリ秒のうち 400 ミリ秒を読めた）。描画の負荷は目安以内（PC の負荷は、この PC では読めなかった）（時間で決まる判定）"}},
        {{own_cpu_json(400, 390000)}, supervisor(10000),
         {Verdict::warn, "render_heavy", "~見えているとき 35.0%、隠れているとき 1.0%、最小化のとき 0.0%" + own_words}},
        {{own_cpu_json(100, 400000)}, {},
         {Verdict::pass, "ok", "~。CPU は、監視役は CPU の時間を測れなかったので、実行役が自分のプロセスの CPU として読んだ。"}},
        // The supervisor's figure comes first where it reads the load back.
        {{own_cpu_json(400, 400000)}, supervisor(400000),
         {Verdict::pass, "ok", "~見えているとき 5.0%、隠れているとき 1.0%、最小化のとき 0.0%（監視役が OS から測った、実行役と子プロセスの CPU の時間。GPU で描く分とフレームの数は、外から見えないので数えない）。CPU の読み取りは確かめた（実行役が回した 400 ミリ秒のうち 400 ミリ秒を読めた）"}},
        {{own_cpu_json(100, 20000)}, supervisor(10000),
         {Verdict::not_run, "cpu_unreadable", "~「Gain」: CPU を読めない（実行役が自分で CPU を 400 ミリ秒使ったのに、監視役が OS から読めたのは 10 ミリ秒、実行役が自分のプロセスの CPU として読めたのは 20 ミリ秒）ので、描画の負荷は判定しない。読めた数: "}},
        {{own_cpu_json(100, 400000, 1)}, supervisor(10000),
         {Verdict::not_run, "drawing_cpu_unreadable", "~。実行役から生まれたプロセスが 1 個あった。その CPU は、この数に入らない。描画の CPU を読めないので、描画の負荷は判定しない"}},
        {{own_cpu_json(400, 400000, 1)}, supervisor(10000), {Verdict::warn, "render_heavy", "~実行役から生まれたプロセスが 1 個あった"}},
        // A software GL whose own threads showed in the runner's figure while
        // the runner drew is in the count; one that did not is not.
        {{own_cpu_json(100, 400000), gl(250000)}, supervisor(10000),
         {Verdict::pass, "ok", "~。この PC の OpenGL はソフトウェアで描く（llvmpipe (LLVM 15)）。その GL が自分で持つスレッドの CPU も、この数に入っている（実行役が自分で OpenGL で 380 ミリ秒描いたとき、描いたスレッドのほかに 250 ミリ秒を読めた）。描画の負荷は目安以内"}},
        {{own_cpu_json(100, 400000), gl(20000)}, supervisor(10000),
         {Verdict::not_run, "drawing_cpu_unreadable", "~そのスレッドの CPU がこの数に入ることは確かめられなかった（実行役が自分で OpenGL で 380 ミリ秒描いたとき、描いたスレッドのほかに読めたのは 20 ミリ秒）。描画の CPU を読めないので"}},
        // The check was made for the runner's own figure only.
        {{own_cpu_json(100, 400000), gl(250000)}, supervisor(400000),
         {Verdict::not_run, "drawing_cpu_unreadable", "~が、その描画は GL が自分で持つスレッドで動くので、この CPU の数に入らない。描画の CPU を読めないので"}},
        {{R"({"own_cpu":5})"}, supervisor(10000), {Verdict::not_run, "runner_error", "~own_cpu"}},
        {{R"({"own_cpu":{"points":[{"name":"start"}]}})"}, supervisor(10000), {Verdict::not_run, "runner_error", "~at_ms"}},
    };
    for (const Case& c : cases) {
        Json doc = m;
        for (const std::string& patch : c.patches) doc = with(doc, patch);
        expect_judgement(judge_ui_render_load(doc, kNormal, c.checkpoints), c.expect, c.patches.front());
    }
}

// A busy PC gives an editor that draws on ticks of its own fewer of them:
// every pass says the load its visible stretch was measured at, and a figure
// past half its line on a PC busy outside the runner (or of a load that
// cannot be split) is said to be possibly low. A software GL's threads,
// seen in the runner's own figure, are said to be counted, never also not
// counted; the moments after opening are no one kind of editor's start.
TEST(EditorJudges, RenderLoadSaysTheLoadItsPassWasTakenAt) {
    const Json m = parse_json(R"({"class":"Gain","failure":null,"created":true,"hwnd_supported":true,"attached":true,
        "period_ms":3000,"hidden_ms":2500,"open_settle_ms":4000,"checkpoints_missed":0})");
    const std::string caution = "。見えているときの CPU は目安の半分を超えていて、";
    struct Case {
        const char* label;
        std::uint64_t visible;
        const char* load;
        Expect expect;
        bool cautioned;
    };
    const Case cases[] = {
        {"light, quiet", 100, R"({"processors":4,"busy_tenths":200,"runner_tenths":100})",
         {Verdict::pass, "ok", "~。描画の負荷は目安以内（PC の負荷: 見えているときを測ったあいだ、CPU（論理プロセッサー 4 個）の 20.0% が使われていた（そのうち、実行役（プラグインを動かすプロセス）の外で使われていたのは 10.0%））（時間で決まる判定）"},
         false},
        {"near the line, busy outside", 200, R"({"processors":4,"busy_tenths":900,"runner_tenths":100})",
         {Verdict::pass, "ok", "~見えているときの CPU は目安の半分を超えていて、そのとき PC はほかのプログラムで混んでいた。混んだ PC では、自分の間隔で描くエディターは描く回数が減って軽く読めるので、静かな PC でも確かめるとよい（時間で決まる判定）"},
         true},
        {"near the line, busy only with the runner", 200, R"({"processors":4,"busy_tenths":900,"runner_tenths":700})",
         {Verdict::pass, "ok", "~外で使われていたのは 20.0%））（時間で決まる判定）"}, false},
        {"near the line, a load not split", 200, R"({"processors":4,"busy_tenths":900})",
         {Verdict::pass, "ok", "~そのとき PC がほかのプログラムでどれだけ混んでいたかは分からない。"}, true},
        {"near the line, no load", 200, "null", {Verdict::pass, "ok", "~目安以内（PC の負荷は、この PC では読めなかった）。見えているときの CPU は"}, true},
        {"over the line", 400, R"({"processors":4,"busy_tenths":900,"runner_tenths":100})", {Verdict::warn, "render_heavy", "~"}, false},
    };
    for (const Case& c : cases) {
        const TestJudgement j =
            judge_ui_render_load(with(m, std::string(R"({"visible_load":)") + c.load + "}"), kNormal, render_stages(50, c.visible, 60, 40));
        expect_judgement(j, c.expect, c.label);
        EXPECT_EQ(j.message.find(caution) != std::string::npos, c.cautioned) << c.label << ": " << j.message;
        EXPECT_EQ(j.message.find("WebView2"), std::string::npos) << j.message;
    }
    // The start-up stretch is named for every editor alike.
    std::vector<TestCheckpoint> with_start = render_stages(50, 100, 60, 40);
    TestCheckpoint attached = snapshot("attached");
    attached.at_ms = 1500;
    attached.cpu_time_us = 1000;
    with_start.push_back(attached);
    expect_judgement(judge_ui_render_load(m, kNormal, with_start),
                     {Verdict::pass, "ok", "~。開いた直後の 1.5 秒は 0.0%（エディターが立ち上がる分。判定には入れず、そのあとの区切りで判定する）"},
                     "start-up");
    // A software GL whose own threads showed in the runner's figure: the
    // figure holds its drawing, and says so once.
    const Json gl = with(with(m, own_cpu_json(100, 400000)),
                         R"x({"cpu_check":{"spin_cpu_us":400000},"gpu_signs":["子ウィンドウに OpenGL のピクセル形式がある"],"gl_renderer":{"name":"llvmpipe (LLVM 15)","software":true,"threads_check":{"draws":40,"drawing_ms":380,"other_threads_cpu_us":250000}}})x");
    const TestJudgement j = judge_ui_render_load(gl, kNormal, {});
    expect_judgement(j, {Verdict::pass, "ok", "~（実行役が自分で読んだ、自分のプロセスの CPU の時間。子プロセスの分とフレームの数は数えない。GPU の代わりにソフトウェアの GL が CPU で描く分は、その GL 自身のスレッドの分も入る）"}, "gl");
    EXPECT_EQ(j.message.find("GPU で描く分と"), std::string::npos) << j.message;
}

TEST(EditorJudges, RegistrationsTakeTheirIdsExactly) {
    TestJudgement j = make_judgement(Verdict::warn, "kept", "kept");
    for (const char* id : {"ui.open-once ", "UI.RESIZE", "ui.other", "ui."}) {
        EXPECT_FALSE(core::testing::judge_registered(id, kOpenOnce, Json::object(), kNormal, {}, j)) << id;
        EXPECT_EQ(j.code, "kept");
    }
    EXPECT_TRUE(core::testing::judge_registered("ui.open-once", kOpenOnce, parse_json(R"({"open_ms":1})"), kNormal, {}, j));
    EXPECT_EQ(j.code, "ok");
}


// ---- ui.open-while-processing with stretches without and with the editor

// Ten cycles; each stretch's band list given as JSON text (offline
// [band, count] pairs, paced [band, count, cpu] triples).
struct Stretches {
    std::string quiet = "[]", editor = "[]";
};
std::string interleaved(const std::vector<Stretches>& offline, const std::vector<Stretches>& paced,
                        const std::string& during_max = "900", const std::string& load =
                            R"({"processors":15,"busy_tenths":930,"runner_tenths":40})") {
    std::string cycles = "[";
    for (std::size_t i = 0; i < offline.size(); ++i)
        cycles += std::string(i ? "," : "") + R"({"quiet":{"calls":200,"long_calls":)" + offline[i].quiet +
                  R"(},"editor":{"calls":200,"long_calls":)" + offline[i].editor + "}}";
    cycles += "]";
    std::uint64_t base_misses = 0, misses = 0;
    const auto count = [](const std::string& list) {
        // Sums the second numbers of the triples.
        std::uint64_t n = 0;
        for (const auto& e : parse_json(list)) n += e[1].get<std::uint64_t>();
        return n;
    };
    std::string rt = "[";
    for (std::size_t i = 0; i < paced.size(); ++i) {
        base_misses += count(paced[i].quiet);
        misses += count(paced[i].editor);
        rt += std::string(i ? "," : "") + R"({"quiet":{"calls":40,"long_calls":[],"misses":)" +
              std::to_string(count(paced[i].quiet)) + R"(,"max_late_us":0,"late_calls":)" + paced[i].quiet +
              R"(},"editor":{"calls":40,"long_calls":[],"misses":)" + std::to_string(count(paced[i].editor)) +
              R"(,"max_late_us":0,"late_calls":)" + paced[i].editor + "}}";
    }
    rt += "]";
    return owp(R"(,"during":{"calls":400,"p99_us":120,"max_us":)" + during_max +
               R"(,"max_gap_us":0,"max_phase":"IPlugView::attached","long_calls":[]},"cycles":)" + cycles +
               R"(,"load":)" + load + R"(,"realtime":{"pro_audio":false,"period_us":10667,"baseline":{"calls":400,"misses":)" +
               std::to_string(base_misses) + R"(,"max_late_us":3000},"during":{"calls":400,"cycles_done":10,"misses":)" +
               std::to_string(misses) + R"(,"max_late_us":52000,"worst_phase":"IPlugView::attached"},"cycles":)" + rt + "}");
}

TEST(EditorJudges, OpenWhileProcessingSetsTheEditorsStretchesAgainstTheOthers) {
    const std::vector<Stretches> none(10);
    const auto every = [](Stretches s) { return std::vector<Stretches>(10, s); };
    // Two cycles only, with many misses each: beyond chance, but not most cycles.
    std::vector<Stretches> two(10);
    two[3].editor = two[7].editor = "[[600,5,0]]";
    std::vector<Stretches> once(10);
    once[4].editor = "[[1065,1]]";
    struct Case {
        const char* label;
        std::string doc;
        Expect expect;
    };
    const Case cases[] = {
        {"clean", interleaved(none, none),
         {Verdict::pass, "ok", "音声処理の最中に、エディターを 10 回開いて閉じた。process は 400 回で、最長 900 マイクロ秒（エディターなしの基準: 99 パーセンタイル 100 マイクロ秒・最長 150 マイクロ秒）。実時間ペース（MMCSS に入れなかった）では、締め切りに間に合わなかったのが、エディターなしの合間で 0 回、10 回の開閉のあいだで 0 回。エディターの操作で、音声処理は止められなかった。PC の負荷: テストのあいだ、CPU（論理プロセッサー 15 個）の 93.0% が使われていた（そのうち、実行役（プラグインを動かすプロセス）の外で使われていたのは 89.0%）（時間で決まる判定）"}},
        {"a busy PC misses as often without the editor", interleaved(none, every({"[[60,3,0]]", "[[60,3,0]]"})),
         {Verdict::pass, "ok", "~。締め切りに間に合わなかったのは、エディターの操作のときに偏っていない（10 回の開閉のうち、エディターの操作のほうが多かったのは 0 回。エディターの操作のときに 30 回、エディターなしの合間に 30 回）。エディターの操作とは関わりがない（PC の負荷か、process そのものの重さ）ので、エディターのせいとはしない。PC の負荷: "}},
        {"misses in the editor's stretch of every cycle, the thread waiting",
         interleaved(none, every({"[]", "[[600,1,0]]"})),
         {Verdict::fail, "deadline_missed_by_editor", "~。エディターの操作のときに、締め切りに間に合わない（10 回の開閉のうち、エディターの操作のほうが多かったのは 10 回。エディターの操作のときに 10 回、エディターなしの合間に 0 回）（いちばん遅れたのは 52.0 ミリ秒、そのときメインスレッドは「IPlugView::attached」をしていた）。遅れた process のあいだ、音声処理スレッドはほとんど動かずに待っていた（ロックなど）。DAW では"}},
        {"the same with the thread running through its calls", interleaved(none, every({"[]", "[[600,1,55000]]"})),
         {Verdict::fail, "deadline_missed_by_editor", "~。遅れた process のあいだ、音声処理スレッドは自分で動いていた"}},
        {"two misses in every cycle", interleaved(none, every({"[]", "[[600,2,0]]"})),
         {Verdict::fail, "deadline_missed_by_editor", "~エディターの操作のときに 20 回"}},
        {"many misses in two cycles only", interleaved(none, two),
         {Verdict::pass, "ok", "~エディターの操作のほうが多かったのは 2 回。エディターの操作のときに 10 回、エディターなしの合間に 0 回）。エディターの操作とは関わりがない"}},
        {"late blocks whose calls were short started late", interleaved(none, every({"[]", "[[5,1,null]]"})),
         {Verdict::pass, "ok", "~。うち 10 回は process が短く（ブロックの長さの 50% 未満）、処理を始めるのが遅れた分。エディターの操作とは関わりがない"}},
        {"blocked in the editor's stretch of every cycle",
         interleaved(every({"[]", "[[1501,1]]"}), none, "150100"),
         {Verdict::fail, "audio_blocked", "~。1 回の process が 150.1 ミリ秒 かかった（目安 100 ミリ秒以内）。そのとき、メインスレッドは「IPlugView::attached」をしていた（10 回の開閉のうち、エディターの操作のほうが多かったのは 10 回。エディターの操作のときに 10 回、エディターなしの合間に 0 回）。エディターの操作が、音声処理を止めている"}},
        {"blocked once", interleaved(once, none, "106547"),
         {Verdict::pass, "ok", "~。1 回の process が 106.5 ミリ秒 かかった（目安 100 ミリ秒以内）。そのとき、メインスレッドは「IPlugView::attached」をしていたが、目安を超えた process は、エディターの操作のときに偏っていない"}},
        {"slow calls in the editor's stretch of every cycle", interleaved(every({"[]", "[[120,2]]"}), none, "12000"),
         {Verdict::warn, "audio_slowed", "~を超えた process が、エディターの操作のときに多かった（10 回の開閉のうち、エディターの操作のほうが多かったのは 10 回。エディターの操作のときに 20 回"}},
        {"slow calls everywhere", interleaved(every({"[[120,2]]", "[[120,2]]"}), none, "12000"),
         {Verdict::pass, "ok", "~10.7 ミリ秒 を超えた process は、エディターの操作のときに偏っていない"}},
        {"no load figure", interleaved(none, none, "900", "null"),
         {Verdict::pass, "ok", "~。PC の負荷は、この PC では読めなかった（時間で決まる判定）"}},
        {"a pair where a triple belongs", interleaved(none, every({"[]", "[[600,1]]"})),
         {Verdict::not_run, "runner_error", std::string(kRunnerError) + "「long_calls」・「late_calls」の形が違う"}},
        {"a negative band", interleaved(every({"[[-3,1]]", "[]"}), none),
         {Verdict::not_run, "runner_error", std::string(kRunnerError) + "「long_calls」・「late_calls」が負の数"}},
    };
    for (const Case& c : cases) expect_judgement(judge_ui_open_while_processing(parse_json(c.doc), kNormal), c.expect, c.label);
}

// On a PC whose other programs left hardly a processor free, an audio
// thread that waited through its late calls may have waited for a processor
// as much as for a lock: at most a warning, with the load. The load decides
// only where it was read and split from the runner's own share: the
// runner's threads are the plug-in's, and so is a PC they fill. Running
// through the calls stays the plug-in's.
TEST(EditorJudges, OpenWhileProcessingOnANearlyFullPcCannotTellALockFromAProcessor) {
    const auto every = [](Stretches s) { return std::vector<Stretches>(10, s); };
    const std::vector<Stretches> none(10);
    const auto doc = [&](const std::string& paced, const std::string& load, const char* paced_load) {
        Json d = parse_json(interleaved(none, every({"[]", paced}), "900", load));
        if (paced_load != nullptr) d["realtime"]["load"] = parse_json(paced_load);
        return d;
    };
    const std::string waited = "[[600,1,0]]", ran = "[[600,1,55000]]", unread = "[[600,1,null]]";
    struct Case {
        const char* label;
        Json doc;
        Expect expect;
    };
    const Case cases[] = {
        {"waiting, the whole test near full outside the runner",
         doc(waited, R"({"processors":2,"busy_tenths":995,"runner_tenths":20})", nullptr),
         {Verdict::warn, "deadline_missed_by_editor", "~（いちばん遅れたのは 52.0 ミリ秒、そのときメインスレッドは「IPlugView::attached」をしていた）。遅れた process のあいだ、音声処理スレッドはほとんど動かずに待っていたが、PC の CPU は、実行役（プラグインを動かすプロセス）の外で 97.5% 使われていて、ほとんど空いていなかったので、エディターの側が持つロックを待ったのか、空いた CPU を待ったのかは分けられない。このため、不合格にはせず、注意にとどめる。PC の負荷: テストのあいだ、CPU（論理プロセッサー 2 個）の 99.5% が使われていた（そのうち、実行役（プラグインを動かすプロセス）の外で使われていたのは 97.5%）（時間で決まる判定）"}},
        {"waiting, the paced part near full",
         doc(waited, R"({"processors":2,"busy_tenths":700,"runner_tenths":20})", R"({"processors":2,"busy_tenths":990,"runner_tenths":10})"),
         {Verdict::warn, "deadline_missed_by_editor", "~PC の CPU は、実時間ペースのあいだ、実行役（プラグインを動かすプロセス）の外で 98.0% 使われていて"}},
        // Fifteen processors with 6 % free outside the runner leave less
        // than one free; two with half of them free leave one.
        {"waiting, many processors, less than one free",
         doc(waited, R"({"processors":15,"busy_tenths":990,"runner_tenths":50})", nullptr),
         {Verdict::warn, "deadline_missed_by_editor", "~の外で 94.0% 使われていて、ほとんど空いていなかった"}},
        {"waiting, one processor free outside the runner",
         doc(waited, R"({"processors":2,"busy_tenths":990,"runner_tenths":400})", R"({"processors":2,"busy_tenths":990,"runner_tenths":490})"),
         {Verdict::fail, "deadline_missed_by_editor", "~ほとんど動かずに待っていた（ロックなど）"}},
        {"waiting, the processors filled by the runner's own threads",
         doc(waited, R"({"processors":2,"busy_tenths":998,"runner_tenths":992})", nullptr),
         {Verdict::fail, "deadline_missed_by_editor", "~ほとんど動かずに待っていた（ロックなど。プラグイン自身のスレッドが CPU を埋めていたのも、プラグインのせい）"}},
        {"waiting, a busy share that holds the runner's own", doc(waited, R"({"processors":2,"busy_tenths":995})", nullptr),
         {Verdict::fail, "deadline_missed_by_editor", "~ほとんど動かずに待っていた（ロックなど）"}},
        {"waiting, no load read", doc(waited, "null", "null"),
         {Verdict::fail, "deadline_missed_by_editor", "~ほとんど動かずに待っていた（ロックなど）。DAW では、エディターを開閉すると音が途切れる。PC の負荷は、この PC では読めなかった"}},
        {"running through them, near full", doc(ran, R"({"processors":2,"busy_tenths":999,"runner_tenths":10})", nullptr),
         {Verdict::fail, "deadline_missed_by_editor", "~。遅れた process のあいだ、音声処理スレッドは自分で動いていた"}},
        {"its time unread, near full", doc(unread, R"({"processors":2,"busy_tenths":999,"runner_tenths":10})", nullptr),
         {Verdict::warn, "deadline_missed_by_editor", "~音声処理スレッドが動いていたかは読めなかったが、PC の CPU は、実行役（プラグインを動かすプロセス）の外で 98.9%"}},
    };
    for (const Case& c : cases) expect_judgement(judge_ui_open_while_processing(c.doc, kNormal), c.expect, c.label);
}

// Cycles the test cut to stay inside its limit: what it saw is said; fewer
// than five of a render are not judged. The runner's own frame is not the
// plug-in's.
TEST(EditorJudges, OpenWhileProcessingCutShortOrWithoutItsFrame) {
    const std::vector<Stretches> none(10);
    Json few = parse_json(interleaved(std::vector<Stretches>(4), {}));
    few["cycles_done"] = 4;
    few["cut"] = true;
    few["realtime"] = nullptr;
    Json six = parse_json(interleaved(std::vector<Stretches>(6), none));
    six["cycles_done"] = 6;
    six["cut"] = true;
    Json paced_few = parse_json(interleaved(none, std::vector<Stretches>(3, {"[]", "[[600,1,0]]"})));
    paced_few["realtime"]["cut"] = true;
    paced_few["realtime"]["during"]["cycles_done"] = 3;
    Json frame = parse_json(owp(""));
    frame["open_failure"] = parse_json(R"({"cycle":3,"step":"エディターの枠","result":0,"message":"テスト用の切り替え"})");
    frame["class"] = "Gain";
    expect_judgement(judge_ui_open_while_processing(few, kNormal),
                     {Verdict::not_run, "too_few_cycles", "~エディターを 4 回開いて閉じた。process は 400 回で、最長 900 マイクロ秒（エディターなしの基準: 99 パーセンタイル 100 マイクロ秒・最長 150 マイクロ秒）。エディターの開閉は、テストの時間の上限に収まるように、4 回で打ち切った（予定は 10 回）。5 回に届かないので、エディターの操作が音声処理を止めるかは判定しない。PC の負荷: "},
                     "four offline cycles");
    expect_judgement(judge_ui_open_while_processing(six, kNormal),
                     {Verdict::pass, "ok", "~。エディターの操作で、音声処理は止められなかった。エディターの開閉は、テストの時間の上限に収まるように、6 回で打ち切った（予定は 10 回）。PC の負荷: "},
                     "six offline cycles");
    expect_judgement(judge_ui_open_while_processing(paced_few, kNormal),
                     {Verdict::pass, "ok", "~。実時間ペースの開閉は、テストの時間の上限に収まるように、3 回で打ち切った（予定は 10 回）。実時間ペースの開閉が 5 回に届かないので、締め切りに間に合ったかは判定していない。PC の負荷: "},
                     "three paced cycles");
    expect_judgement(judge_ui_open_while_processing(frame, kNormal),
                     {Verdict::not_run, "frame_window_failed", "「Gain」: Quarnel が、エディターを入れる自分の枠のウィンドウを作れなかった（音声処理の最中の 3 回めの開閉で。テスト用の切り替え）ので、このテストはできなかった。プラグインは、枠を渡される前で、何もしていない"},
                     "no frame in the third cycle");
}

// The request is set against the view's own getSize at that scale, read
// before its window was there: a frame that honours the request resizes the
// view to it, so the size shown afterwards is the request itself.
TEST(EditorJudges, ContentScaleWindowRequestAgainstTheOwnSize) {
    const std::string open = R"({"scale_pct":%d,"set_result":0,"attached":true,"attach_result":0,"size":{"width":%w,"height":%h},"shown_size":%s,"request":%r,"image":null,"image_error":null})";
    const auto put = [](std::string s, const std::string& key, const std::string& v) {
        for (std::size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, key.size(), v);
        return s;
    };
    const auto size = [](int w, int h) { return R"({"width":)" + std::to_string(w) + R"(,"height":)" + std::to_string(h) + "}"; };
    // The shown size is the request where there was one (the frame honoured
    // it), else the own size.
    const auto entry = [&](int pct, int w, int h, const std::string& request) {
        std::string s = put(open, "%d", std::to_string(pct));
        s = put(s, "%s", request == "null" ? size(w, h) : request);
        s = put(put(s, "%w", std::to_string(w)), "%h", std::to_string(h));
        return put(s, "%r", request);
    };
    const auto doc = [&](const std::string& r200, const std::string& r100, const std::string& live = "null") {
        return R"({"class":"Gain","failure":null,"created":true,"hwnd_supported":true,"content_scale":true,"frame_dpi":96,"opens":[)" +
               entry(100, 400, 300, r100) + "," + entry(200, 800, 600, r200) + R"(],"live":)" + live + "}";
    };
    const TestJudgement asked_twice = judge_ui_content_scale(parse_json(doc(size(1600, 1200), "null")), kNormal);
    EXPECT_EQ(asked_twice.code, "size_request_mismatch") << asked_twice.message;
    EXPECT_EQ(asked_twice.verdict, Verdict::warn);
    EXPECT_NE(asked_twice.message.find("200% で 1600×1200 を求めたが、getSize は 800×600"), std::string::npos)
        << asked_twice.message;
    // At 100 % too, and a request of its own size is no finding.
    const TestJudgement at_100 = judge_ui_content_scale(parse_json(doc(size(800, 600), size(200, 150))), kNormal);
    EXPECT_EQ(at_100.code, "size_request_mismatch") << at_100.message;
    EXPECT_NE(at_100.message.find("100% で 200×150 を求めたが、getSize は 400×300"), std::string::npos) << at_100.message;
    EXPECT_EQ(at_100.message.find("200% で"), std::string::npos) << at_100.message;
    EXPECT_EQ(judge_ui_content_scale(parse_json(doc(size(801, 600), "null")), kNormal).code, "human_check");
    EXPECT_EQ(judge_ui_content_scale(parse_json(doc(R"({"width":"x"})", "null")), kNormal).code, "runner_error");
    // The live change to 200 % is set against the view's own size at 200 %,
    // not against the size the honoured request left after it.
    const std::string live = R"({"from_pct":100,"to_pct":200,"attached":true,"set_result":0,"size_before":)" + size(400, 300) +
                             R"(,"size_after":%a,"request":%r,"image":null,"image_error":null})";
    const TestJudgement live_twice = judge_ui_content_scale(
        parse_json(doc("null", "null", put(put(live, "%a", size(1600, 1200)), "%r", size(1600, 1200)))), kNormal);
    // Off the scale as well, but the request against the own size is what
    // breaks the picture: the test carries its code.
    EXPECT_EQ(live_twice.code, "size_request_mismatch") << live_twice.message;
    EXPECT_NE(live_twice.message.find("（800×600 のはず）"), std::string::npos) << live_twice.message;
    EXPECT_NE(live_twice.message.find("開いたまま 100% → 200% で 1600×1200 を求めたが、200% で開いたときの getSize は 800×600"),
              std::string::npos)
        << live_twice.message;
    EXPECT_EQ(judge_ui_content_scale(parse_json(doc("null", "null", put(put(live, "%a", size(800, 600)), "%r", size(800, 600)))),
                                     kNormal)
                  .code,
              "human_check");
}

}  // namespace
}  // namespace quarnel::core::editor_judges_test
