#include "core/suite_driver/random_calls.h"

#include <gtest/gtest.h>

#include "core/protocol/framing.h"

namespace quarnel::core {
namespace {

using K = RandomCallStepKind;

RandomCallStep setup(std::uint32_t rate, std::uint32_t block, bool dbl) {
    RandomCallStep s;
    s.kind = K::setup;
    s.sample_rate = rate;
    s.max_block = block;
    s.double_precision = dbl;
    return s;
}
RandomCallStep plain(K kind) {
    RandomCallStep s;
    s.kind = kind;
    return s;
}
RandomCallStep set_parameter(std::uint32_t p, std::uint32_t v) {
    RandomCallStep s;
    s.kind = K::set_parameter;
    s.parameter = p;
    s.value = v;
    return s;
}
RandomCallStep program(std::uint32_t p) {
    RandomCallStep s;
    s.kind = K::program;
    s.program = p;
    return s;
}
RandomCallStep process(std::uint32_t blocks, std::uint32_t samples, RandomCallSignal signal,
                       std::vector<RandomParameterChange> changes) {
    RandomCallStep s;
    s.kind = K::process;
    s.blocks = blocks;
    s.block_samples = samples;
    s.signal = signal;
    s.changes = std::move(changes);
    return s;
}
RandomCallStep flush(std::vector<RandomParameterChange> changes) {
    RandomCallStep s;
    s.kind = K::flush;
    s.changes = std::move(changes);
    return s;
}

void expect_same(const std::vector<RandomCallStep>& got, const std::vector<RandomCallStep>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i + 1));
        EXPECT_EQ(describe_random_call_step(got[i]), describe_random_call_step(want[i]));
        EXPECT_EQ(got[i].kind, want[i].kind);
        EXPECT_EQ(got[i].sample_rate, want[i].sample_rate);
        EXPECT_EQ(got[i].max_block, want[i].max_block);
        EXPECT_EQ(got[i].double_precision, want[i].double_precision);
        EXPECT_EQ(got[i].blocks, want[i].blocks);
        EXPECT_EQ(got[i].block_samples, want[i].block_samples);
        EXPECT_EQ(got[i].signal, want[i].signal);
        EXPECT_EQ(got[i].changes, want[i].changes);
        EXPECT_EQ(got[i].parameter, want[i].parameter);
        EXPECT_EQ(got[i].value, want[i].value);
        EXPECT_EQ(got[i].program, want[i].program);
        EXPECT_EQ(got[i].bypass_on, want[i].bypass_on);
    }
}

TEST(RandomCallGenerator, ReproducesTheTwoKnownSequences) {
    expect_same(generate_random_call_sequence(1, 1, 12, RandomCallCaps{true, true, 4, 12}),
                {program(2), set_parameter(0, 887), setup(96000, 256, true), set_parameter(0, 756), program(0),
                 plain(K::load_state), setup(192000, 32, false), plain(K::activate), plain(K::save_state),
                 plain(K::load_state), plain(K::start_processing),
                 process(2, 1, RandomCallSignal::silence, {{9, 541, 1}})});
    expect_same(
        generate_random_call_sequence(42, 2, 24, RandomCallCaps{false, false, 0, 3}),
        {set_parameter(1, 151), setup(44100, 64, false), plain(K::activate), plain(K::deactivate), plain(K::activate),
         set_parameter(0, 712), plain(K::save_state), plain(K::deactivate), set_parameter(1, 960),
         plain(K::load_state), set_parameter(2, 480), set_parameter(2, 696), plain(K::save_state),
         plain(K::save_state), setup(96000, 128, false), plain(K::save_state), plain(K::activate),
         plain(K::start_processing),
         process(3, 64, RandomCallSignal::pink_noise, {{1, 451, 77}, {2, 364, 98}}),
         process(4, 128, RandomCallSignal::pink_noise, {{2, 130, 111}, {1, 812, 224}}), plain(K::load_state),
         flush({{0, 167, 0}}), set_parameter(1, 311), process(2, 32, RandomCallSignal::silence, {{0, 829, 51}})});
}

TEST(RandomCallGenerator, KeepsTheLifecycleAndTheCaps) {
    // Over many sequences: no process before setup, activate and start; no kind
    // the caps rule out; block sizes within the last setup; a prefix is stable.
    const RandomCallCaps none{};
    for (std::uint64_t seq = 1; seq <= 40; ++seq) {
        const auto steps = generate_random_call_sequence(7, seq, 300, none);
        const auto prefix = generate_random_call_sequence(7, seq, 50, none);
        for (std::size_t i = 0; i < prefix.size(); ++i)
            EXPECT_EQ(describe_random_call_step(prefix[i]), describe_random_call_step(steps[i]));
        int state = 0;
        std::uint32_t block = 0;
        for (const RandomCallStep& s : steps) {
            EXPECT_TRUE(s.kind != K::set_parameter && s.kind != K::program && s.kind != K::bypass &&
                        s.kind != K::open_editor && s.kind != K::close_editor);
            EXPECT_TRUE(s.changes.empty());
            switch (s.kind) {
                case K::setup: EXPECT_LE(state, 1); state = 1; block = s.max_block; break;
                case K::activate: EXPECT_EQ(state, 1); state = 2; break;
                case K::deactivate: EXPECT_EQ(state, 2); state = 1; break;
                case K::start_processing: EXPECT_EQ(state, 2); state = 3; break;
                case K::stop_processing: EXPECT_EQ(state, 3); state = 2; break;
                case K::process:
                    EXPECT_EQ(state, 3);
                    EXPECT_LE(s.block_samples, block);
                    EXPECT_TRUE(s.block_samples == 1 || s.block_samples >= 32);
                    EXPECT_GE(s.blocks, 1u);
                    EXPECT_LE(s.blocks, 4u);
                    break;
                case K::flush: EXPECT_EQ(state, 3); break;
                default: break;
            }
        }
    }
    EXPECT_NE(describe_random_call_step(generate_random_call_sequence(42, 1, 1, none)[0]) +
                  describe_random_call_step(generate_random_call_sequence(42, 1, 2, none)[1]),
              describe_random_call_step(generate_random_call_sequence(42, 2, 1, none)[0]) +
                  describe_random_call_step(generate_random_call_sequence(42, 2, 2, none)[1]));
}

TEST(RandomCallGenerator, EditorStepsAlternate) {
    const auto steps = generate_random_call_sequence(3, 1, 1000, RandomCallCaps{true, true, 0, 0});
    bool open = false, bypass = false;
    int opened = 0;
    for (const RandomCallStep& s : steps) {
        if (s.kind == K::open_editor) {
            EXPECT_FALSE(open);
            open = true;
            ++opened;
        }
        if (s.kind == K::close_editor) {
            EXPECT_TRUE(open);
            open = false;
        }
        if (s.kind == K::bypass) {
            EXPECT_NE(s.bypass_on, bypass);
            bypass = s.bypass_on;
        }
    }
    EXPECT_GT(opened, 0);
}

TEST(RandomCallParameters, SelectsAndCaps) {
    std::vector<ParameterInfo> list;
    const auto add = [&](std::uint32_t id, std::uint32_t flags, std::int32_t steps = 0, std::string title = "p") {
        ParameterInfo p;
        p.id = id;
        p.flags = flags;
        p.step_count = steps;
        p.title = std::move(title);
        list.push_back(p);
    };
    add(1, 1);                     // movable
    add(2, 1 | 2);                 // read-only
    add(3, 0x10000 | 1);           // bypass, not movable
    add(4, 0x10000);               // second bypass: ignored
    add(5, 0x8000, 0);             // program without steps: not taken
    add(6, 0x8000 | 1, 5000);      // program, capped at 1024
    add(7, 0);                     // neither flag
    add(8, 1, 0, "skip me");       // skipped by title
    for (std::uint32_t i = 0; i < 4100; ++i) add(100 + i, 1);
    SkipParameters skip;
    skip.titles.push_back("skip me");
    const RandomCallParameters p = select_random_call_parameters(list, skip);
    ASSERT_TRUE(p.bypass && p.program);
    EXPECT_EQ(p.bypass->id, 3u);
    EXPECT_EQ(p.program->id, 6u);
    ASSERT_EQ(p.movable.size(), 4096u);
    EXPECT_EQ(p.movable[0].id, 1u);
    EXPECT_EQ(p.movable[1].id, 100u);
    EXPECT_EQ(p.movable.back().id, 100u + 4094);
    const RandomCallCaps caps = make_random_call_caps(p, true);
    EXPECT_EQ(caps, (RandomCallCaps{true, true, 1024, 4096}));
    EXPECT_EQ(protocol::render_line_value(random_call_caps_value(caps)), R"({"editor": true, "bypass": true, "program_steps": 1024, "movable": 4096})");
}

TEST(RandomCallPosition, ReadsLabels) {
    struct Case {
        std::string_view label;
        std::uint64_t length;
        std::optional<std::uint64_t> expected;
    };
    const Case cases[] = {
        {"start", 10, 0},          {"cleanup", 10, 11},     {"call-1", 10, 1},      {"call-10", 10, 10},
        {"call-11", 10, {}},       {"call-0", 10, {}},      {"call-", 10, {}},      {"call-1a", 10, {}},
        {"call-+1", 10, {}},       {"call- 1", 10, {}},     {"call-0000017", 17, 17}, {"call-00000017", 17, {}},
        {"Start", 10, {}},         {"", 10, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_random_call_position(c.label, c.length), c.expected) << c.label;
    EXPECT_EQ(find_random_call_step_kind("close-editor"), K::close_editor);
    EXPECT_FALSE(find_random_call_step_kind("Setup"));
    EXPECT_EQ(random_call_step_label(static_cast<K>(200)), "準備");
    EXPECT_EQ(random_call_step_name(static_cast<K>(200)), "setup");
}

TEST(RandomCallTexts, DescribeStepsCapsAndPositions) {
    RandomCallStep bypass_on = plain(K::bypass);
    bypass_on.bypass_on = true;
    RandomCallStep odd_signal = process(1, 64, static_cast<RandomCallSignal>(7), {});
    const std::pair<RandomCallStep, std::string_view> steps[] = {
        {process(3, 512, RandomCallSignal::sine, {}), "処理（process: 512 サンプル × 3 ブロック、正弦波）"},
        {odd_signal, "処理（process: 64 サンプル × 1 ブロック、無音）"},
        {flush({{0, 1, 0}, {1, 2, 0}}), "パラメーターの変化だけの処理（process: サンプル数 0、パラメーターの変化 2 つ）"},
        {set_parameter(5, 0), "コントローラーの値の設定（動かせるパラメーターの 6 番めを 0.000）"},
        {set_parameter(0, 7), "コントローラーの値の設定（動かせるパラメーターの 1 番めを 0.007）"},
        {set_parameter(0, 1000), "コントローラーの値の設定（動かせるパラメーターの 1 番めを 1.000）"},
        {setup(44100, 4096, true), "準備（setupProcessing: 44100 Hz・最大ブロック長 4096・64 ビット）"},
        {program(3), "プログラムの切り替え（3 番。0 から数えて）"},
        {bypass_on, "バイパスを入れる"},
        {plain(K::bypass), "バイパスを切る"},
        {plain(K::load_state), "状態の読み込み（setState。最後に保存した状態）"},
        {plain(K::open_editor), "エディターを開く"},
    };
    for (const auto& [step, text] : steps) EXPECT_EQ(describe_random_call_step(step), text);
    EXPECT_EQ(describe_random_call_caps({}),
              "エディター: 開け閉めしない・バイパス: ない・プログラムの切り替え: ない・動かせるパラメーター: 0 個");
    EXPECT_EQ(describe_random_call_caps({true, true, 4, 12}),
              "エディター: 開け閉めする・バイパス: ある・プログラムの切り替え: 5 個・動かせるパラメーター: 12 個");
    EXPECT_EQ(describe_random_call_caps({false, false, 1024, 1}),
              "エディター: 開け閉めしない・バイパス: ない・プログラムの切り替え: 1025 個・動かせるパラメーター: 1 個");

    const RandomCallPlan plan{42, 4, 24, {false, false, 0, 3}, "ABC"};
    EXPECT_EQ(describe_random_call_position(plan, 2, 0),
              "4 本の並びの 2 本めを始める前（インスタンスを作って、最初の状態を保存しているところ）");
    EXPECT_EQ(describe_random_call_position(plan, 2, 25),
              "4 本の並びの 2 本めのあとの片づけ（エディターを閉じ、処理を止めて無効にし、インスタンスを片づけているところ）");
    EXPECT_EQ(describe_random_call_position(plan, 2, 11),
              "4 本の並びの 2 本めの 11 番め（コントローラーの値の設定（動かせるパラメーターの 3 番めを 0.480））");
    EXPECT_EQ(describe_random_call_stop(plan, {2, "call-011", "", 0}), describe_random_call_position(plan, 2, 11));
    EXPECT_EQ(describe_random_call_stop(plan, {2, "call-25", "", 0}), "4 本の並びの 2 本め");
    EXPECT_EQ(describe_random_call_stop(plan, {3, "bogus", "", 0}), "4 本の並びの 3 本め");
}

TEST(RandomCallTexts, RecentStepsWindow) {
    const RandomCallPlan plan{9, 2, 500, {true, true, 3, 5}, ""};
    EXPECT_TRUE(recent_random_call_steps(plan, 1, 0, 20).empty());
    const auto one = recent_random_call_steps(plan, 1, 1, 20);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_TRUE(one[0].starts_with("1 "));
    const auto mid = recent_random_call_steps(plan, 1, 25, 20);
    ASSERT_EQ(mid.size(), 21u);
    EXPECT_TRUE(mid.front().starts_with("5 "));
    EXPECT_TRUE(mid.back().starts_with("25 "));
    const auto steps = generate_random_call_sequence(9, 1, 25, plan.caps);
    EXPECT_EQ(mid.back(), "25 " + describe_random_call_step(steps[24]));
    const auto cleanup = recent_random_call_steps(plan, 1, 501, 20);
    ASSERT_EQ(cleanup.size(), 20u);
    EXPECT_TRUE(cleanup.front().starts_with("481 "));
    EXPECT_TRUE(cleanup.back().starts_with("500 "));
}

TestJudgement judgement(Verdict v, std::string code, std::string message) {
    TestJudgement j;
    j.verdict = v;
    j.code = std::move(code);
    j.message = std::move(message);
    return j;
}

TEST(RandomCallStopJudgement, BuildsTheMessage) {
    const RandomCallPlan plan{42, 4, 24, {false, false, 0, 3}, "ABC"};
    const TestJudgement stop = judgement(Verdict::crashed, "crashed", "実行役が落ちた");
    const TestJudgement rest = judgement(Verdict::pass, "ok", "よい");
    const std::string repro = "。再現のしかた: quarnel-cli run <プラグイン> --preset deep --only deep.random-calls "
                              "--seed 42 --class ABC --no-editor（回数をプロファイルで変えたときは、同じプロファイルで）";

    EXPECT_EQ(judge_deep_random_calls_stop(stop, rest, {}, 0, plan).message, "よい");

    // At the start: no earlier calls, no editor note; the clean rest counted.
    const TestJudgement at_start = judge_deep_random_calls_stop(stop, rest, {{2, "start", "crashed", 2}}, 0, plan);
    EXPECT_EQ(at_start.verdict, Verdict::crashed);
    EXPECT_EQ(at_start.code, "crashed");
    EXPECT_EQ(at_start.message,
              "でたらめな順番の呼び出し（乱数の種 42）の、4 本の並びの 2 本めを始める前（インスタンスを作って、最初の状態を"
              "保存しているところ）で、実行役が落ちた" + repro +
                  "。残りの 3 本では、落ちず、固まらず、NaN・inf・過大な音も出なかった");

    // At call 1: one entry only, so no list of earlier calls.
    const std::string at_one = judge_deep_random_calls_stop(stop, rest, {{2, "call-1", "crashed", 2}}, 0, plan).message;
    EXPECT_EQ(at_one.find("その前の"), std::string::npos);

    // At call 3: the two calls before it, oldest first; the failing rest quoted.
    const TestJudgement failing = judgement(Verdict::fail, "x", "NaN が出た");
    const std::string at_three =
        judge_deep_random_calls_stop(stop, failing, {{2, "call-3", "crashed", 2}}, 0, plan).message;
    EXPECT_NE(at_three.find("で、実行役が落ちた。その前の 2 個（古い順）: 1 コントローラーの値の設定（動かせるパラメーターの 2 "
                            "番めを 0.151） → 2 準備（setupProcessing: 44100 Hz・最大ブロック長 64・32 ビット）" + repro +
                            "。残りの並びでは: NaN が出た"),
              std::string::npos)
        << at_three;
}

TEST(RandomCallStopJudgement, ListsOtherStopsUntriedAndEditor) {
    // Find a sequence whose step is an editor step, to see the editor note.
    const RandomCallPlan plan{5, 8, 200, {true, false, 0, 0}, ""};
    const auto steps = generate_random_call_sequence(5, 1, 200, plan.caps);
    std::uint64_t editor_at = 0;
    for (std::size_t i = 0; i < steps.size() && editor_at == 0; ++i)
        if (steps[i].kind == K::open_editor) editor_at = i + 1;
    ASSERT_GT(editor_at, 0u);
    std::vector<RandomCallStop> stops;
    stops.push_back({1, "call-" + std::to_string(editor_at), "crashed", 1});
    for (std::uint64_t s = 2; s <= 7; ++s) stops.push_back({s, "start", "hung", s});
    const TestJudgement stop = judgement(Verdict::crashed, "hung", "固まった");
    const TestJudgement rest = judgement(Verdict::crashed, "c", "c");
    const std::string m = judge_deep_random_calls_stop(stop, rest, stops, 0, plan).message;
    EXPECT_NE(m.find("。エディターの開け閉めの途中で止まった（並びの中の 1 つなので、エディターだけの問題とは限らない）"),
              std::string::npos);
    EXPECT_NE(m.find("--seed 5（回数"), std::string::npos) << "no class, editor allowed: nothing between";
    EXPECT_NE(m.find("。ほかに、8 本の並びの 2 本めを始める前"), std::string::npos);
    // The later stops hung, and are said so.
    EXPECT_NE(m.find("8 本の並びの 6 本めを始める前（インスタンスを作って、最初の状態を保存しているところ）、ほか 1 本でも固まった"),
              std::string::npos)
        << m;
    EXPECT_EQ(m.find("7 本めを始める前"), std::string::npos);
    EXPECT_EQ(m.find("残り"), std::string::npos) << "a crashed rest adds nothing";

    // Ten sequences, untried from 6, two stops: 5 untried, 3 remaining.
    const RandomCallPlan ten{5, 10, 200, {}, "X"};
    const std::string u = judge_deep_random_calls_stop(stop, judgement(Verdict::pass, "ok", ""),
                                                       {{1, "start", "c", 1}, {2, "start", "c", 2}}, 6, ten)
                              .message;
    EXPECT_NE(u.find("。止まる並びが多い（続けて 3 本、または合わせて 8 本）ので、6 本めから先は試していない。残りの 3 本では"),
              std::string::npos)
        << u;
}

TEST(RandomCallSequenceFile, ListsTheCallsWithTheMarker) {
    const RandomCallPlan plan{42, 4, 24, {false, false, 0, 3}, "ABC"};
    EXPECT_EQ(random_calls_sequence_file_name("ABC", 2), "deep.random-calls.ABC.sequence-2.txt");
    const std::string head =
        "Plugin Quarnel でたらめな順番の呼び出し（deep.random-calls）の並び\r\n"
        "クラス ID: ABC\r\n"
        "乱数の種: 42\r\n"
        "並び: 4 本（1 本 24 回）の 2 本め。1 本ごとに新しいインスタンス\r\n"
        "並びの材料: エディター: 開け閉めしない・バイパス: ない・プログラムの切り替え: ない・動かせるパラメーター: 3 個\r\n"
        "再現のしかた: quarnel-cli run <プラグイン> --preset deep --only deep.random-calls --seed 42 --class ABC "
        "--no-editor（回数をプロファイルで変えたときは、同じプロファイルで）\r\n";
    EXPECT_EQ(write_random_call_sequence_file(plan, 2, 3, "落ちた"),
              head +
                  "起きたこと: 4 本の並びの 2 本めの 3 番め（有効化（setActive(true)））で、落ちた\r\n"
                  "\r\n"
                  "       1  コントローラーの値の設定（動かせるパラメーターの 2 番めを 0.151）\r\n"
                  "       2  準備（setupProcessing: 44100 Hz・最大ブロック長 64・32 ビット）\r\n"
                  ">>     3  有効化（setActive(true)）  ← ここ\r\n");
    const std::string start = write_random_call_sequence_file(plan, 2, 0, "x");
    EXPECT_EQ(start, head + "起きたこと: 4 本の並びの 2 本めを始める前（インスタンスを作って、最初の状態を保存しているところ）で、x\r\n\r\n");
    const std::string cleanup = write_random_call_sequence_file(plan, 2, 25, "x");
    EXPECT_TRUE(cleanup.ends_with("      24  処理（process: 32 サンプル × 2 ブロック、無音、パラメーターの変化 1 つ）\r\n"
                                  ">> 片づけ  ← ここ\r\n"))
        << cleanup;
    RandomCallPlan no_class = plan;
    no_class.class_id.clear();
    no_class.caps.editor = true;
    const std::string plain_file = write_random_call_sequence_file(no_class, 1, 0, "x");
    EXPECT_EQ(plain_file.find("クラス ID"), std::string::npos);
    EXPECT_NE(plain_file.find("--seed 42（回数"), std::string::npos);
}

}  // namespace
}  // namespace quarnel::core
