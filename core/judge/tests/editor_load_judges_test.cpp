// The judges of the editor under load by tables: many editors open at once,
// the editor opened and closed while audio is processed, and the CPU the
// editor uses while visible, hidden and minimised.
#include <gtest/gtest.h>

#include "core/judge/tests/judge_fixture.h"

namespace quarnel::core::editor_load_judges_test {
namespace {

using testing::Expect;
using testing::expect_judgement;
using testing::judge_registered;
using testing::kRunnerError;
using testing::parse_json;
using testing::snapshot;
using testing::with;

const Thresholds kNormal{};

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
        expect_judgement(judge_registered(test_id::kUiManyEditors, with(kMany, c.patch), kNormal, c.checkpoints), c.expect, c.patch);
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
    for (const Case& c : cases) expect_judgement(judge_registered(test_id::kUiOpenWhileProcessing, parse_json(c.doc), kNormal), c.expect, c.doc);
}

// Appends stages after the list's last (or from 0), each lasting 1000 ms
// at its rate in tenths of a per cent.
void add_stages(std::vector<TestCheckpoint>& list, std::initializer_list<std::pair<const char*, std::uint64_t>> stages) {
    std::uint64_t at = list.empty() ? 0 : list.back().at_ms, cpu = list.empty() ? 0 : *list.back().cpu_time_us;
    for (const auto& [name, rate] : stages) {
        at += 1000;
        cpu += rate * 1000;
        TestCheckpoint c = snapshot(name);
        c.at_ms = at;
        c.cpu_time_us = cpu;
        list.push_back(c);
    }
}

std::vector<TestCheckpoint> render_stages(std::uint64_t base, std::uint64_t visible, std::uint64_t hidden,
                                          std::uint64_t minimized) {
    std::vector<TestCheckpoint> list;
    add_stages(list, {{"start", 0}, {"idle", base}, {"opened", 0}, {"visible", visible}, {"hiding", 0}, {"hidden", hidden},
                      {"minimizing", 0}, {"minimized", minimized}});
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
    for (const Case& c : cases) expect_judgement(judge_registered(test_id::kUiRenderLoad, m, kNormal, c.checkpoints), c.expect, c.expect.code);
    expect_judgement(judge_registered(test_id::kUiRenderLoad, with(m, R"({"attached":false})"), kNormal, {}),
                     {Verdict::fail, "editor_attach_failed", "「Gain」: エディターを、Quarnel のウィンドウにつなげなかった"}, "attach");
}

// The stretches measured once more, after render_stages: each lasts 1000
// ms, at the rates given (tenths of a per cent).
std::vector<TestCheckpoint> measured_again(std::vector<TestCheckpoint> list, std::uint64_t visible,
                                           std::uint64_t hidden, std::uint64_t minimized) {
    add_stages(list, {{"again-opened", 0}, {"again-visible", visible}, {"again-hiding", 0}, {"again-hidden", hidden},
                      {"again-minimizing", 0}, {"again-minimized", minimized}});
    return list;
}

// Near the line, or on a PC whose load can hide the figure, the runner
// measures every stretch once more and the judge reads both rounds: the
// figure over both, or the second alone where only the first was taken on
// a PC that could hide the drawing. A verdict that still rests on such a
// PC's figure says so; one on a quiet PC says nothing of it.
TEST(EditorJudges, RenderLoadMeasuredAgainIsJudgedOverBothRoundsAndSaysWhereABusyPCHoldsIt) {
    const Json m = parse_json(R"({"class":"Gain","failure":null,"created":true,"hwnd_supported":true,"attached":true,
        "period_ms":3000,"hidden_ms":2500,"open_settle_ms":4000,"checkpoints_missed":0})");
    const std::string quiet = R"({"processors":2,"busy_tenths":200,"runner_tenths":100})";
    const std::string busy = R"({"processors":2,"busy_tenths":998,"runner_tenths":150})";
    const auto doc = [&](const std::string& first_load, const char* reasons, const std::string& again_load) {
        std::string patch = R"({"hidden_load":)" + first_load;
        if (reasons != nullptr)
            patch += std::string(R"(,"measured_again":{"reasons":)") + reasons + R"(,"visible_load":null,"hidden_load":)" +
                     again_load + "}";
        return with(m, patch + "}");
    };
    const std::string on_busy_pc = "。この判定は、混んだ PC で測った数による（PC の負荷: 隠れている・最小化のときを測ったあいだ";
    struct Case {
        const char* label;
        Json m;
        std::vector<TestCheckpoint> checkpoints;
        Expect expect;
        bool busy_said;
    };
    const Case cases[] = {
        // One round at 5.1 % over a 5 % line warns; measured again at 2.0 %
        // the two rounds pass, and say both figures.
        {"one round near the line", doc(quiet, nullptr, "null"), render_stages(0, 48, 51, 0),
         {Verdict::warn, "render_while_hidden", "~隠れているとき 5.1%"}, false},
        {"near the line, measured again", doc(quiet, R"(["near_line"])", quiet),
         measured_again(render_stages(0, 48, 51, 0), 48, 20, 0),
         {Verdict::pass, "ok", "「Gain」: CPU（1 コアに対して。エディターなしのとき 0.0% との差）: 見えているとき 4.8%、隠れているとき 3.5%、最小化のとき 0.0%（監視役が OS から測った、実行役と子プロセスの CPU の時間。GPU で描く分とフレームの数は、外から見えないので数えない）。1 回目の隠れている・最小化のときの数が目安（5%）の近くだったので、エディターをもう一度見せてから、どの区切りも測り直した（1 回目: 見えているとき 4.8%、隠れているとき 5.1%、最小化のとき 0.0%。2 回目: 見えているとき 4.8%、隠れているとき 2.0%、最小化のとき 0.0%）。2 回を合わせた数で判定する。描画の負荷は目安以内（PC の負荷は、この PC では読めなかった）（時間で決まる判定）"},
         false},
        // Busy in both rounds: the pass rests on a busy PC's figure, and says so.
        {"busy in both rounds", doc(busy, R"(["busy_pc"])", busy), measured_again(render_stages(0, 48, 40, 30), 48, 35, 30),
         {Verdict::pass, "ok", "~。PC の負荷で、描く分が隠れるかもしれなかったので、エディターをもう一度見せてから、どの区切りも測り直した（1 回目: 見えているとき 4.8%、隠れているとき 4.0%、最小化のとき 3.0%。2 回目: 見えているとき 4.8%、隠れているとき 3.5%、最小化のとき 3.0%）。2 回を合わせた数で判定する"},
         true},
        {"busy in both rounds, over the line", doc(busy, R"(["near_line","busy_pc"])", busy),
         measured_again(render_stages(0, 48, 90, 30), 48, 80, 30),
         {Verdict::warn, "render_while_hidden", "~近くだったことと、PC の負荷で、描く分が隠れるかもしれなかったことから、エディターをもう一度"}, true},
        // Busy only the first time: the quiet round alone is judged.
        {"busy first, quiet again", doc(busy, R"(["busy_pc"])", quiet), measured_again(render_stages(0, 48, 30, 30), 48, 134, 130),
         {Verdict::warn, "render_while_hidden", "~隠れているとき 13.4%、最小化のとき 13.0%（監視役が OS から測った、実行役と子プロセスの CPU の時間。GPU で描く分とフレームの数は、外から見えないので数えない）。PC の負荷で、描く分が隠れるかもしれなかったので、エディターをもう一度見せてから、どの区切りも測り直した（1 回目: 見えているとき 4.8%、隠れているとき 3.0%、最小化のとき 3.0%。2 回目: 見えているとき 4.8%、隠れているとき 13.4%、最小化のとき 13.0%）。1 回目は、PC の負荷で描く分が隠れるかもしれない数だったので、2 回目の数で判定する。隠れている・最小化のときも"},
         false},
        // Measured again, but the second round's checkpoints were not all
        // read: the first round is judged, and its busy PC is said.
        {"second round unread", doc(busy, R"(["busy_pc"])", busy), render_stages(0, 48, 30, 30),
         {Verdict::pass, "ok", "~隠れているとき 3.0%、最小化のとき 3.0%"}, true},
        {"quiet, not measured again", doc(quiet, nullptr, "null"), render_stages(0, 48, 10, 0), {Verdict::pass, "ok", "~"}, false},
        {"load of the hidden stretches not read", doc("null", R"(["busy_pc"])", "null"),
         measured_again(render_stages(0, 48, 10, 0), 48, 10, 0),
         {Verdict::pass, "ok", "~。この判定は、PC の負荷を読めなかったので、混んだ PC で測った数かもしれない。"}, false},
    };
    for (const Case& c : cases) {
        const TestJudgement j = judge_registered(test_id::kUiRenderLoad, c.m, kNormal, c.checkpoints);
        expect_judgement(j, c.expect, c.label);
        EXPECT_EQ(j.message.find(on_busy_pc) != std::string::npos, c.busy_said) << c.label << ": " << j.message;
        if (c.busy_said)
            EXPECT_NE(j.message.find("静かな PC でも確かめるとよい（時間で決まる判定）"), std::string::npos) << j.message;
    }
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
    for (const Case& c : cases) expect_judgement(judge_registered(test_id::kUiRenderLoad, with(m, c.patch), kNormal, c.checkpoints), c.expect, c.patch);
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
        expect_judgement(judge_registered(test_id::kUiRenderLoad, doc, kNormal, c.checkpoints), c.expect, c.patches.front());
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
            judge_registered(test_id::kUiRenderLoad, with(m, std::string(R"({"visible_load":)") + c.load + "}"), kNormal, render_stages(50, c.visible, 60, 40));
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
    expect_judgement(judge_registered(test_id::kUiRenderLoad, m, kNormal, with_start),
                     {Verdict::pass, "ok", "~。開いた直後の 1.5 秒は 0.0%（エディターが立ち上がる分。判定には入れず、そのあとの区切りで判定する）"},
                     "start-up");
    // A software GL whose own threads showed in the runner's figure: the
    // figure holds its drawing, and says so once.
    const Json gl = with(with(m, own_cpu_json(100, 400000)),
                         R"x({"cpu_check":{"spin_cpu_us":400000},"gpu_signs":["子ウィンドウに OpenGL のピクセル形式がある"],"gl_renderer":{"name":"llvmpipe (LLVM 15)","software":true,"threads_check":{"draws":40,"drawing_ms":380,"other_threads_cpu_us":250000}}})x");
    const TestJudgement j = judge_registered(test_id::kUiRenderLoad, gl, kNormal, {});
    expect_judgement(j, {Verdict::pass, "ok", "~（実行役が自分で読んだ、自分のプロセスの CPU の時間。子プロセスの分とフレームの数は数えない。GPU の代わりにソフトウェアの GL が CPU で描く分は、その GL 自身のスレッドの分も入る）"}, "gl");
    EXPECT_EQ(j.message.find("GPU で描く分と"), std::string::npos) << j.message;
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
    for (const Case& c : cases) expect_judgement(judge_registered(test_id::kUiOpenWhileProcessing, parse_json(c.doc), kNormal), c.expect, c.label);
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
    for (const Case& c : cases) expect_judgement(judge_registered(test_id::kUiOpenWhileProcessing, c.doc, kNormal), c.expect, c.label);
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
    expect_judgement(judge_registered(test_id::kUiOpenWhileProcessing, few, kNormal),
                     {Verdict::not_run, "too_few_cycles", "~エディターを 4 回開いて閉じた。process は 400 回で、最長 900 マイクロ秒（エディターなしの基準: 99 パーセンタイル 100 マイクロ秒・最長 150 マイクロ秒）。エディターの開閉は、テストの時間の上限に収まるように、4 回で打ち切った（予定は 10 回）。5 回に届かないので、エディターの操作が音声処理を止めるかは判定しない。PC の負荷: "},
                     "four offline cycles");
    expect_judgement(judge_registered(test_id::kUiOpenWhileProcessing, six, kNormal),
                     {Verdict::pass, "ok", "~。エディターの操作で、音声処理は止められなかった。エディターの開閉は、テストの時間の上限に収まるように、6 回で打ち切った（予定は 10 回）。PC の負荷: "},
                     "six offline cycles");
    expect_judgement(judge_registered(test_id::kUiOpenWhileProcessing, paced_few, kNormal),
                     {Verdict::pass, "ok", "~。実時間ペースの開閉は、テストの時間の上限に収まるように、3 回で打ち切った（予定は 10 回）。実時間ペースの開閉が 5 回に届かないので、締め切りに間に合ったかは判定していない。PC の負荷: "},
                     "three paced cycles");
    expect_judgement(judge_registered(test_id::kUiOpenWhileProcessing, frame, kNormal),
                     {Verdict::not_run, "frame_window_failed", "「Gain」: Quarnel が、エディターを入れる自分の枠のウィンドウを作れなかった（音声処理の最中の 3 回めの開閉で。テスト用の切り替え）ので、このテストはできなかった。プラグインは、枠を渡される前で、何もしていない"},
                     "no frame in the third cycle");
}

}  // namespace
}  // namespace quarnel::core::editor_load_judges_test
