// The editor judges of opening, closing and sizing by tables: the shared
// checks, then each judge's decisions over small measurement documents and
// checkpoint records. The judges of the editor under load are in
// editor_load_judges_test.cpp.
#include <gtest/gtest.h>

#include "core/judge/editor_checks.h"
#include "core/judge/tests/judge_fixture.h"

namespace quarnel::core::editor_judges_test {
namespace {

using testing::Expect;
using testing::expect_judgement;
using testing::judge_registered;
using testing::kRunnerError;
using testing::parse_json;
using testing::snapshot;
using testing::with;

const Thresholds kNormal{};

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
        {"{}", R"({"open_ms":2001})", {Verdict::warn, "editor_slow_open", "「Gain」: エディターを開くのに 2001 ミリ秒かかった（目安 2000 ミリ秒以内。同じセッションで、プラグインのモジュールを読み込む前に、素のウィンドウを開くのに平均 8.0 ミリ秒（3 回）。PC の負荷: テストのあいだ、CPU（論理プロセッサー 8 個）の 12.0% が使われていた（そのうち、実行役（プラグインを動かすプロセス）の外で使われていたのは 9.0%）。時間で決まる判定）。重い準備は、開いたあとに少しずつ行うと、DAW が待たされない"}},
        // A PC on which a bare window took four times its unhurried pace
        // gives the editor four times the time.
        {R"({"bare_open_us":[30000,50000],"load":{"processors":2,"busy_tenths":998}})", R"({"open_ms":8000})", {Verdict::pass, "ok", "~閉じた（大きさの変更: できる、拡大率への対応: あり）。エディターを開くのに 8000 ミリ秒かかったが、この PC は遅かった（同じセッションで、プラグインのモジュールを読み込む前に、素のウィンドウを開くのに平均 40.0 ミリ秒（2 回）。ふつうは 10.0 ミリ秒 以内）ので、この PC の速さでの目安 8000 ミリ秒以内で、プラグインが遅いとは言えない（PC の負荷: テストのあいだ、CPU（論理プロセッサー 2 個）の 99.8% が使われていた（実行役（プラグインを動かすプロセス）が自分で使った分は読めず、外で使われていた分に分けられない）。時間で決まる判定）"}},
        {R"({"bare_open_us":[30000,50000]})", R"({"open_ms":8001})", {Verdict::warn, "editor_slow_open", "~8001 ミリ秒かかった（目安 2000 ミリ秒以内。この PC が遅かった分を入れて 8000 ミリ秒まで見た。同じセッションで、プラグインのモジュールを読み込む前に、素のウィンドウを開くのに平均 40.0 ミリ秒（2 回）"}},
        {R"({"bare_open_us":[10000,10000]})", R"({"open_ms":2001})", {Verdict::warn, "editor_slow_open", "~（目安 2000 ミリ秒以内。同じセッションで"}},
        // However slow the PC read (a hook of the plug-in's would read so),
        // the allowance stops at four times the line.
        {R"({"bare_open_us":[800000,800000]})", R"({"open_ms":8001})", {Verdict::warn, "editor_slow_open", "~8001 ミリ秒かかった（目安 2000 ミリ秒以内。この PC が遅かった分を入れて 8000 ミリ秒まで見た。同じセッションで、プラグインのモジュールを読み込む前に、素のウィンドウを開くのに平均 800.0 ミリ秒（2 回）（この PC の遅さで広げるのは、目安の 4 倍の 8000 ミリ秒まで）"}},
        {R"({"bare_open_us":[800000,800000]})", R"({"open_ms":8000})", {Verdict::pass, "ok", "~この PC の速さでの目安 8000 ミリ秒以内"}},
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
        expect_judgement(judge_registered(test_id::kUiOpenOnce, with(kOpenOnce, c.patch), timings, kNormal), c.expect, c.patch);
    }
    expect_judgement(judge_registered(test_id::kUiOpenOnce, with(kOpenOnce, "{}", {"size"}), fast, kNormal),
                     {Verdict::not_run, "runner_error", "~「size」がない"}, "size missing");
    expect_judgement(judge_registered(test_id::kUiOpenOnce, with(kOpenOnce, "{}", {"bare_open_us"}), parse_json(R"({"open_ms":2001})"), kNormal),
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
        expect_judgement(judge_registered(test_id::kUiOpenCloseRepeat, with(kRepeat, c.patch), kNormal, c.checkpoints), c.expect, c.patch);

    // A handle growth that warns beside a GDI growth that fails.
    auto list = repeat_series(100, 1, 5);
    list.back().handles = 300;
    const TestJudgement j = judge_registered(test_id::kUiOpenCloseRepeat, with(kRepeat, R"({"cycles_done":50})"), kNormal, list);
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
        expect_judgement(judge_registered(test_id::kUiCloseLeftovers, with(kLeftovers, c.patch), Thresholds{}, c.checkpoints), c.expect, c.patch);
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
    for (const Case& c : cases) expect_judgement(judge_registered(test_id::kUiResize, with(kResize, c.patch)), c.expect, c.patch);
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
    for (const Case& c : cases) expect_judgement(judge_registered(test_id::kUiContentScale, with(base, c.patch), kNormal), c.expect, c.patch);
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
    expect_judgement(judge_registered(test_id::kUiContentScale, with(base, opens(open_entry(100, 400, 300, unseen.c_str()),
                                                             open_entry(150, 600, 450, unseen.c_str()))),
                                            kNormal),
                     {Verdict::not_run, "image_unseen",
                      "「Gain」: 画像にエディターが写らないので、見た目は確かめられない。拡大率 100〜200% の 2 通りで開いて、落ちず、"
                      "大きさは拡大率に合っていた。エディターが写らない画像（描いていないのではなく、撮り方で見えない。見た目は判定して"
                      "いない）: 100%（写らない）、150%（写らない）。画像（作業フォルダーの evidence）: g.png、g.png"},
                     "unseen");
    const Json mismatched = with(base, opens(open_entry(100, 400, 300, unseen.c_str()), open_entry(150, 400, 300)));
    const TestJudgement j = judge_registered(test_id::kUiContentScale, mismatched, kNormal);
    EXPECT_EQ(j.code, "size_not_scaled") << j.message;
    EXPECT_NE(j.message.find("エディターが写らない画像"), std::string::npos) << j.message;
    EXPECT_EQ(j.message.find("画像が全部同じ色"), std::string::npos) << j.message;

    expect_judgement(judge_registered(test_id::kUiOpenOnce, with(kOpenOnce, R"({"image":)" + unseen + "}"), parse_json(R"({"open_ms":12})"),
                                        kNormal),
                     {Verdict::pass, "ok",
                      "「Gain」: エディターを開いて（400×300）、閉じた（大きさの変更: できる、拡大率への対応: あり）。撮った画像には、"
                      "エディターが写らなかった（写らない）ので、画像は判定に使っていない"},
                     "open-once unseen");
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
    const TestJudgement asked_twice = judge_registered(test_id::kUiContentScale, parse_json(doc(size(1600, 1200), "null")), kNormal);
    EXPECT_EQ(asked_twice.code, "size_request_mismatch") << asked_twice.message;
    EXPECT_EQ(asked_twice.verdict, Verdict::warn);
    EXPECT_NE(asked_twice.message.find("200% で 1600×1200 を求めたが、getSize は 800×600"), std::string::npos)
        << asked_twice.message;
    // At 100 % too, and a request of its own size is no finding.
    const TestJudgement at_100 = judge_registered(test_id::kUiContentScale, parse_json(doc(size(800, 600), size(200, 150))), kNormal);
    EXPECT_EQ(at_100.code, "size_request_mismatch") << at_100.message;
    EXPECT_NE(at_100.message.find("100% で 200×150 を求めたが、getSize は 400×300"), std::string::npos) << at_100.message;
    EXPECT_EQ(at_100.message.find("200% で"), std::string::npos) << at_100.message;
    EXPECT_EQ(judge_registered(test_id::kUiContentScale, parse_json(doc(size(801, 600), "null")), kNormal).code, "human_check");
    EXPECT_EQ(judge_registered(test_id::kUiContentScale, parse_json(doc(R"({"width":"x"})", "null")), kNormal).code, "runner_error");
    // The live change to 200 % is set against the view's own size at 200 %,
    // not against the size the honoured request left after it.
    const std::string live = R"({"from_pct":100,"to_pct":200,"attached":true,"set_result":0,"size_before":)" + size(400, 300) +
                             R"(,"size_after":%a,"request":%r,"image":null,"image_error":null})";
    const TestJudgement live_twice = judge_registered(test_id::kUiContentScale,
        parse_json(doc("null", "null", put(put(live, "%a", size(1600, 1200)), "%r", size(1600, 1200)))), kNormal);
    // Off the scale as well, but the request against the own size is what
    // breaks the picture: the test carries its code.
    EXPECT_EQ(live_twice.code, "size_request_mismatch") << live_twice.message;
    EXPECT_NE(live_twice.message.find("（800×600 のはず）"), std::string::npos) << live_twice.message;
    EXPECT_NE(live_twice.message.find("開いたまま 100% → 200% で 1600×1200 を求めたが、200% で開いたときの getSize は 800×600"),
              std::string::npos)
        << live_twice.message;
    EXPECT_EQ(judge_registered(test_id::kUiContentScale, parse_json(doc("null", "null", put(put(live, "%a", size(800, 600)), "%r", size(800, 600)))),
                                     kNormal)
                  .code,
              "human_check");
}

// What a request against the own size does to the look is said only where
// a picture shows it: a window left partly unfilled (a band of one colour
// at the bottom or right, on screen) is the editor seen broken, and the
// finding then names the test before a lighter one; a whole picture, one
// off screen or none says only the sizes. An own size that stayed the 100 %
// one at a larger scale is said so.
TEST(EditorJudges, ContentScaleWindowRequestWordedAsThePictureShows) {
    const auto image = [](const char* edges) {
        return std::string(R"({"file":"x.png","width":600,"height":450,"blank":false,"partial":true,)") + edges + "}";
    };
    const auto doc = [](bool content_scale, const std::string& image_150, const std::string& image_100) {
        return std::string(R"({"class":"Gain","failure":null,"created":true,"hwnd_supported":true,"content_scale":)") +
               (content_scale ? "true" : "false") +
               R"(,"frame_dpi":96,"opens":[{"scale_pct":100,"set_result":0,"attached":true,"attach_result":0,"size":{"width":400,"height":300},"shown_size":{"width":400,"height":300},"request":)" +
               (content_scale ? "null" : R"({"width":600,"height":450})") + R"(,"image":)" + image_100 +
               R"(,"image_error":null})" +
               (content_scale ? R"(,{"scale_pct":150,"set_result":0,"attached":true,"attach_result":0,"size":{"width":400,"height":300},"shown_size":{"width":600,"height":450},"request":{"width":600,"height":450},"image":)" +
                                    image_150 + R"(,"image_error":null})"
                              : std::string()) +
               R"(],"live":null})";
    };
    const std::string band = image(R"("off_screen":false,"edge_bottom_rows":150,"edge_right_columns":200)");
    const std::string off_screen = image(R"("off_screen":true,"edge_bottom_rows":150,"edge_right_columns":0)");
    const std::string whole = R"({"file":"x.png","width":600,"height":450,"blank":false,"partial":false,"off_screen":false,"edge_bottom_rows":0,"edge_right_columns":0})";
    struct Case {
        const char* name;
        std::string doc;
        const char* code;
        const char* said;       // in the message
        const char* not_said;   // never in it
    };
    const Case cases[] = {
        {"whole picture", doc(true, whole, "null"), "size_request_mismatch",
         "150% で 600×450 を求めたが、getSize は 400×300（100% のときの大きさのまま）", "崩れて見える"},
        {"no picture", doc(true, "null", "null"), "size_request_mismatch", "（100% のときの大きさのまま）", "崩れて見える"},
        {"off screen", doc(true, off_screen, "null"), "size_request_mismatch", "getSize は 400×300", "崩れて見える"},
        {"unfilled", doc(true, band, "null"), "size_request_mismatch",
         "中身は getSize の大きさで描かれ、画像では窓の一部が空いている（崩れて見える）: 150%（下端の 150 行・右端の 200 列が一色）",
         "ほか"},
        // Beside a finding found first, the request names the test only
        // where its picture shows the editor broken; at 100 % the own size
        // is the 100 % one and is not said to have stayed.
        {"first finding kept", doc(false, "", whole), "no_content_scale", "100% で 600×450 を求めたが、getSize は 400×300。",
         "のときの大きさのまま"},
        {"broken picture weighs more", doc(false, "", band), "size_request_mismatch", "（崩れて見える）: 100%", "のときの大きさのまま"},
    };
    for (const Case& c : cases) {
        const TestJudgement j = judge_registered(test_id::kUiContentScale, parse_json(c.doc), kNormal);
        EXPECT_EQ(j.verdict, Verdict::warn) << c.name << ": " << j.message;
        EXPECT_EQ(j.code, c.code) << c.name << ": " << j.message;
        EXPECT_NE(j.message.find(c.said), std::string::npos) << c.name << ": " << j.message;
        EXPECT_EQ(j.message.find(c.not_said), std::string::npos) << c.name << ": " << j.message;
    }
}

}  // namespace
}  // namespace quarnel::core::editor_judges_test
