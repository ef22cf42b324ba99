#include "core/attribution/attribution.h"

#include <gtest/gtest.h>

namespace quarnel::core {
namespace {

json::Json parsed(std::string_view text) {
    auto doc = json::parse(text);
    EXPECT_TRUE(doc.has_value()) << text;
    return doc ? *doc : json::Json();
}

// What the runner's load member tells: whether it was read, what was busy
// outside the runner, and the two things a load can say of the plug-in.
TEST(AttributionTest, TheLoadSplitsIntoTheRunnersShareAndWhatWasBusyOutside) {
    struct Case {
        const char* name;
        const char* load;
        bool read;
        std::optional<std::uint64_t> outside;
        bool filled;
        bool no_processor_left;
    };
    const Case cases[] = {
        {"quiet", R"({"processors":4,"busy_tenths":200,"runner_tenths":100})", true, 100, false, false},
        {"busy outside", R"({"processors":2,"busy_tenths":995,"runner_tenths":20})", true, 975, false, true},
        {"the runner's own share is more than the busy share", R"({"processors":2,"busy_tenths":300,"runner_tenths":400})",
         true, 0, false, false},
        {"not split", R"({"processors":2,"busy_tenths":995})", true, std::nullopt, false, false},
        {"its threads fill the processors", R"({"processors":2,"busy_tenths":1000,"runner_tenths":990,"audio_tenths":250})",
         true, 10, true, false},
        {"one processor is never filled by it", R"({"processors":1,"busy_tenths":1000,"runner_tenths":990})", true, 10,
         false, true},
        {"a few busy threads on a busy PC", R"({"processors":15,"busy_tenths":990,"runner_tenths":50})", true, 940, false,
         true},
        // A PC other programs keep full leaves the plug-in little: its threads
        // beside the audio thread taking most of that is the plug-in
        // competing with itself, its audio thread alone taking it is not.
        {"its threads take most of what a full PC left",
         R"({"processors":2,"busy_tenths":999,"runner_tenths":59,"audio_tenths":20})", true, 940, true, true},
        {"its audio thread takes what a full PC left",
         R"({"processors":2,"busy_tenths":999,"runner_tenths":59,"audio_tenths":55})", true, 940, false, true},
        {"its few threads beside the audio thread take crumbs",
         R"({"processors":15,"busy_tenths":1000,"runner_tenths":4,"audio_tenths":1})", true, 996, false, true},
        // Processes the plug-in started are its side, their CPU unread: the
        // outside share is known to be no more than none, and excuses nothing.
        {"processes the plug-in started", R"({"processors":2,"busy_tenths":950,"runner_tenths":200,"plugin_processes":2})",
         true, 0, false, false},
        {"processes the plug-in started, the runner unread", R"({"processors":2,"busy_tenths":950,"plugin_processes":1})",
         true, 0, false, false},
        {"busy beyond 100 %", R"({"processors":2,"busy_tenths":1001})", false, std::nullopt, false, false},
        {"no processors", R"({"processors":0,"busy_tenths":100})", false, std::nullopt, false, false},
        {"a float", R"({"processors":2,"busy_tenths":100.0})", false, std::nullopt, false, false},
        {"null", "null", false, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json::Json doc = parsed(c.load);
        const MachineLoad load = read_machine_load(&doc);
        EXPECT_EQ(load.read, c.read);
        EXPECT_EQ(load.outside(), c.outside);
        EXPECT_EQ(load.filled_by_runner(), c.filled);
        EXPECT_EQ(load.outside_left_no_processor(), c.no_processor_left);
    }
    EXPECT_FALSE(read_machine_load(nullptr).read);
}

// The stretch a load outside the runner explains, and how it is weighed
// against work of a known length.
TEST(AttributionTest, OnlyTheLoadOutsideTheRunnerExplainsAStretch) {
    EXPECT_EQ(explained_stretch_permille(0), 1000u);
    EXPECT_EQ(explained_stretch_permille(500), 2000u);
    EXPECT_EQ(explained_stretch_permille(1000), 100000u);  // busy all the time: any stretch

    struct Case {
        const char* name;
        const char* load;
        std::uint64_t work_us, measured_us;
        std::uint64_t explained_us;
        bool beyond;
        bool explains_to_measured;  // outside_explains_stretch(work, measured)
    };
    const Case cases[] = {
        {"half busy outside explains twice the work", R"({"processors":2,"busy_tenths":600,"runner_tenths":100})", 1000,
         2000, 2000, false, true},
        {"a quiet PC explains little", R"({"processors":2,"busy_tenths":200,"runner_tenths":100})", 1000, 2000, 1111,
         true, false},
        {"within a tenth of it", R"({"processors":2,"busy_tenths":200,"runner_tenths":100})", 1000, 1200, 1111, false,
         false},
        {"the runner's own load explains nothing", R"({"processors":2,"busy_tenths":1000,"runner_tenths":1000})", 1000,
         3000, 1000, true, false},
        {"a load not split explains all, but is not known to", R"({"processors":2,"busy_tenths":1000})", 1000, 3000,
         3000, false, false},
        {"never less than the work", R"({"processors":2,"busy_tenths":200,"runner_tenths":100})", 1000, 800, 1000, false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json::Json doc = parsed(std::string(R"({"load":)") + c.load + "}");
        const StretchLoad load = load_over(doc, LoadStretch::paced_run);
        const StretchShare share = share_of_stretch(load, c.work_us, c.measured_us);
        EXPECT_EQ(share.explained_us, c.explained_us);
        EXPECT_EQ(share.beyond_outside, c.beyond);
        EXPECT_EQ(outside_explains_stretch(load, c.work_us, c.measured_us), c.explains_to_measured);
    }
}

// Which member each stretch reads, and the words that name it.
TEST(AttributionTest, EachStretchReadsItsOwnLoadAndNamesIt) {
    const json::Json m = parsed(R"({"load":{"processors":2,"busy_tenths":500,"runner_tenths":100},
        "visible_load":{"processors":4,"busy_tenths":800},
        "realtime":{"load":{"processors":8,"busy_tenths":100,"runner_tenths":50}}})");
    EXPECT_EQ(load_text(load_over(m, LoadStretch::test)),
              "PC の負荷: テストのあいだ、CPU（論理プロセッサー 2 個）の 50.0% が使われていた（そのうち、"
              "実行役（プラグインを動かすプロセス）の外で使われていたのは 40.0%）");
    EXPECT_EQ(load_text(load_over(m, LoadStretch::visible)),
              "PC の負荷: 見えているときを測ったあいだ、CPU（論理プロセッサー 4 個）の 80.0% が使われていた"
              "（実行役（プラグインを動かすプロセス）が自分で使った分は読めず、外で使われていた分に分けられない）");
    const StretchLoad paced = load_over_paced_cycles(m["realtime"], m);
    EXPECT_EQ(paced.stretch, LoadStretch::paced_run);
    EXPECT_EQ(paced.figures.processors, 8u);
    const StretchLoad whole = load_over_paced_cycles(parsed("{}"), m);
    EXPECT_EQ(whole.stretch, LoadStretch::test);
    EXPECT_EQ(whole.figures.processors, 2u);
    EXPECT_EQ(load_text(load_over(parsed("{}"), LoadStretch::test)), "PC の負荷は、この PC では読めなかった");

    // A PC busy outside by half, or of a load not split, may have held the
    // plug-in up; a quiet one is not said to.
    EXPECT_EQ(busy_outside_words(load_over(m, LoadStretch::test)), "");
    EXPECT_EQ(busy_outside_words(load_over(m, LoadStretch::visible)),
              "そのとき PC がほかのプログラムでどれだけ混んでいたかは分からない");
    const json::Json busy = parsed(R"({"load":{"processors":2,"busy_tenths":700,"runner_tenths":200}})");
    EXPECT_EQ(busy_outside_words(load_over(busy, LoadStretch::test)), "そのとき PC はほかのプログラムで混んでいた");
    // Busy with processes the plug-in started: not split, and no excuse.
    const json::Json children =
        parsed(R"({"load":{"processors":2,"busy_tenths":950,"runner_tenths":200,"plugin_processes":2}})");
    EXPECT_EQ(load_text(load_over(children, LoadStretch::test)),
              "PC の負荷: テストのあいだ、CPU（論理プロセッサー 2 個）の 95.0% が使われていた（プラグインが起こしたプロセス 2 "
              "個も実行役（プラグインを動かすプロセス）と同じプラグインの側だが、その CPU は読めないので、外で使われていた分に"
              "分けられず、PC の負荷のせいとはしない）");
    EXPECT_EQ(busy_outside_words(load_over(children, LoadStretch::test)), "");
    EXPECT_FALSE(pc_busy_outside(load_over(children, LoadStretch::test)));
    const StretchShare share = share_of_stretch(load_over(children, LoadStretch::test), 1000, 3000);
    EXPECT_EQ(share.explained_us, 1000u);
    EXPECT_TRUE(share.beyond_outside);
}

// Lateness while the audio thread waited: a wait is held up by the machine
// no more than running work beside it in the same run was, so the mean less
// that hold-up is the plug-in's; over the line, it waited itself. Late
// blocks it waited through are its own where the stand-in of the same run
// was not late as often.
TEST(AttributionTest, LatenessWhileTheThreadWaitedIsThePlugInsUnlessTheOutsideWasHeldUpAsMuch) {
    struct Case {
        const char* name;
        std::uint64_t mean_us, line_us, outside_mean_us, work_us;
        std::uint64_t held_up_us, own_mean_us;
        bool plugins;
    };
    const Case cases[] = {
        {"a 12-ms wait beside work hardly held up", 12100, 10666, 10900, 10666, 234, 11866, true},
        {"a 12-ms wait beside work held up 3 ms", 15000, 10666, 13666, 10666, 3000, 12000, true},
        {"the outside held up as much", 12500, 10666, 16000, 10666, 5334, 7166, false},
        {"the stand-in not held up at all", 11000, 10666, 9000, 10666, 0, 11000, true},
        {"at the line is not over it", 10666, 10666, 10666, 10666, 0, 10666, false},
        {"held up beyond the mean", 12000, 10666, 30000, 10000, 20000, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WaitedLateness w = waited_lateness(c.mean_us, c.line_us, c.outside_mean_us, c.work_us);
        EXPECT_EQ(w.held_up_us, c.held_up_us);
        EXPECT_EQ(w.own_mean_us, c.own_mean_us);
        EXPECT_EQ(w.plugins, c.plugins);
    }
    const StretchLoad busy =
        load_over(parsed(R"({"load":{"processors":2,"busy_tenths":950,"runner_tenths":100}})"), LoadStretch::paced_run);
    const StretchLoad children =
        load_over(parsed(R"({"load":{"processors":2,"busy_tenths":950,"runner_tenths":100,"plugin_processes":2}})"),
                  LoadStretch::paced_run);
    EXPECT_TRUE(waited_late_blocks_are_plugins(busy, true, true));
    EXPECT_FALSE(waited_late_blocks_are_plugins(busy, true, false));
    EXPECT_FALSE(waited_late_blocks_are_plugins(busy, false, true));
    EXPECT_TRUE(waited_late_blocks_are_plugins(children, true, false));
    EXPECT_TRUE(waited_late_blocks_are_plugins(children, false, false));
    const CallsRun waited{246, 2952000, 2976600, 20000, true};
    const std::string text = waited_own_text(waited, waited_lateness(12100, 10666, 10900, 10666), 10666, 10666, 100);
    EXPECT_TRUE(text.starts_with("。ブロックの長さの 100% 以上かかった 246 回の process のあいだ、音声処理スレッドが自分で"
                                 "使った CPU の時間は合わせて 20.0 ミリ秒"))
        << text;
    EXPECT_TRUE(text.ends_with("使った割合の平均は 111.2% で、100% を超える。この PC の負荷ではなく、プラグインが自分で待っていた"))
        << text;
}

// An editor's own timer ticks fewer where other programs leave it less
// than one processor free: its drawing figure is then hidden by the PC,
// and the verdict that rests on it says so. A PC busy by half with many
// processors free hides nothing; a load not split counts the runner's own
// share as taken; a load not read cannot rule it out.
TEST(AttributionTest, APCThatLeavesLessThanAProcessorFreeCanHideAnEditorsDrawing) {
    struct Case {
        const char* name;
        const char* load;
        bool hides;
        const char* words;  // "" where nothing is said, else a part of what is
    };
    const Case cases[] = {
        {"quiet", R"({"processors":4,"busy_tenths":200,"runner_tenths":100})", false, ""},
        {"half busy outside, many processors free", R"({"processors":16,"busy_tenths":600,"runner_tenths":20})", false, ""},
        {"two cores filled by other programs", R"({"processors":2,"busy_tenths":998,"runner_tenths":150})", true,
         "。この判定は、混んだ PC で測った数による（PC の負荷: 隠れている・最小化のときを測ったあいだ、CPU（論理プロセッサー 2 個）の 99.8% が使われていた（そのうち、実行役（プラグインを動かすプロセス）の外で使われていたのは 84.8%）。ほかのプログラムが残した空きは、プロセッサー 1 個分に満たなかった）。混んだ PC では、自分のタイマーで描くエディターは描く回数が減って軽く読めたり"},
        {"fifteen cores, a little more than one free", R"({"processors":15,"busy_tenths":930,"runner_tenths":10})", false, ""},
        {"fifteen cores, less than one free", R"({"processors":15,"busy_tenths":990,"runner_tenths":50})", true, "混んだ PC で測った数による"},
        {"busy with the runner's own threads", R"({"processors":2,"busy_tenths":1000,"runner_tenths":900})", false, ""},
        {"not split, the whole PC full", R"({"processors":2,"busy_tenths":998})", true,
         "（実行役（プラグインを動かすプロセス）が自分で使った分は読めず、外で使われていた分に分けられない）。PC 全体の空きが、プロセッサー 1 個分に満たなかった）"},
        {"not split, room left", R"({"processors":2,"busy_tenths":400})", false, ""},
        {"not read", "null", true, "。この判定は、PC の負荷を読めなかったので、混んだ PC で測った数かもしれない。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json::Json m = parsed(std::string(R"({"hidden_load":)") + c.load + "}");
        const StretchLoad load = load_over(m, LoadStretch::hidden);
        EXPECT_EQ(load_can_hide_drawing(load), c.hides);
        const std::string words = drawing_figure_on_busy_pc_text(load);
        if (*c.words == '\0') EXPECT_EQ(words, "");
        else EXPECT_NE(words.find(c.words), std::string::npos) << words;
    }
}

// Whether the audio thread ran through calls over a line, as far as the
// step its CPU figure moves in lets the figure decide.
TEST(AttributionTest, TheThreadsOwnTimeTellsWhetherLateCallsRanOrWaited) {
    struct Case {
        const char* name;
        CallsRun calls;
        std::uint64_t line_us, step_us;
        RanThrough expected;
    };
    const Case cases[] = {
        {"ran through", {1, 10000, 10100, 9000, true}, 5000, 100, RanThrough::ran},
        {"waited", {1, 10000, 10100, 500, true}, 5000, 100, RanThrough::waited},
        {"within a step of half", {1, 10000, 10100, 4900, true}, 5000, 1000, RanThrough::unclear},
        {"its own time reaches the line for each", {2, 40000, 40200, 12000, true}, 5000, 100, RanThrough::ran},
        {"four readings are off by two steps", {4, 20000, 20400, 9000, true}, 5000, 600, RanThrough::unclear},
        {"the last band has no upper edge", {1, 10000, 10100, 4000, false}, 5000, 2000, RanThrough::unclear},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ran_through(c.calls, c.line_us, c.step_us), c.expected);
    }
    EXPECT_EQ(cpu_reading_margin(1, 100), 100u);
    EXPECT_EQ(cpu_reading_margin(5, 100), 300u);
    EXPECT_TRUE(cpu_figure_usable(true, 15600));
    EXPECT_FALSE(cpu_figure_usable(true, 0));
    EXPECT_FALSE(cpu_figure_usable(false, 15600));
}

// An editor test's late calls: a thread that did not run on a PC that left
// it no processor waited for a lock or for a processor, which cannot be
// told; elsewhere the wait is the plug-in's.
TEST(AttributionTest, AWaitOnAPCThatLeftNoProcessorIsUndecided) {
    struct Case {
        const char* name;
        const char* load;
        bool cpu_known;
        std::uint64_t cpu_us, wall_us;
        bool crowded;
        const char* how_starts;
    };
    const Case cases[] = {
        {"waited, PC full outside", R"({"processors":2,"busy_tenths":995,"runner_tenths":20})", true, 100, 10000, true,
         "。遅れた process のあいだ、音声処理スレッドはほとんど動かずに待っていたが、PC の CPU は、実行役"},
        {"unread, PC full outside", R"({"processors":2,"busy_tenths":995,"runner_tenths":20})", false, 0, 10000, true,
         "。遅れた process のあいだ、音声処理スレッドが動いていたかは読めなかったが"},
        {"ran through, PC full outside", R"({"processors":2,"busy_tenths":995,"runner_tenths":20})", true, 9000, 10000,
         false, "。遅れた process のあいだ、音声処理スレッドは自分で動いていた"},
        {"waited, PC quiet", R"({"processors":2,"busy_tenths":300,"runner_tenths":20})", true, 100, 10000, false,
         "。遅れた process のあいだ、音声処理スレッドはほとんど動かずに待っていた（ロックなど）"},
        {"waited, its own threads full", R"({"processors":2,"busy_tenths":1000,"runner_tenths":990,"audio_tenths":250})",
         true, 100, 10000, false, "。遅れた process のあいだ、音声処理スレッドはほとんど動かずに待っていた（ロックなど。プラグイン自身"},
        {"waited, load not split", R"({"processors":2,"busy_tenths":995})", true, 100, 10000, false,
         "。遅れた process のあいだ、音声処理スレッドはほとんど動かずに待っていた（ロックなど）"},
        {"unread, PC quiet", R"({"processors":2,"busy_tenths":300,"runner_tenths":20})", false, 0, 10000, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json::Json m = parsed(std::string(R"({"load":)") + c.load + "}");
        const LateCallWait w = late_call_wait(load_over(m, LoadStretch::test), c.cpu_known, c.cpu_us, c.wall_us);
        EXPECT_EQ(w.crowded, c.crowded);
        EXPECT_TRUE(w.how.starts_with(c.how_starts)) << w.how;
        if (std::string_view(c.how_starts).empty()) EXPECT_EQ(w.how, "");
    }
}

// Whose a stop or a failure of ours is, rule by rule.
TEST(AttributionTest, StopsAndFailuresOfOursArePutDownToTheirOwner) {
    using O = SessionOutcome;
    for (O o : {O::crashed, O::hung, O::guard}) EXPECT_TRUE(stopped_by_plugin(o)) << outcome_name(o);
    for (O o : {O::completed, O::runner_error, O::launch_failed, O::cancelled})
        EXPECT_FALSE(stopped_by_plugin(o)) << outcome_name(o);

    EXPECT_TRUE(cut_by_time_limit(O::guard, "test_time", true));
    EXPECT_FALSE(cut_by_time_limit(O::guard, "test_time", false));  // in the load or unload
    EXPECT_FALSE(cut_by_time_limit(O::guard, "job_memory", true));
    EXPECT_FALSE(cut_by_time_limit(O::hung, "test_time", true));

    EXPECT_TRUE(stop_counts_against_plugin("crashed", false));
    EXPECT_FALSE(stop_counts_against_plugin("system_memory_low", false));
    EXPECT_FALSE(stop_counts_against_plugin("crashed", true));

    EXPECT_TRUE(stop_at_tests_own_limit(O::guard, true, true));
    EXPECT_FALSE(stop_at_tests_own_limit(O::guard, true, false));
    EXPECT_FALSE(stop_at_tests_own_limit(O::crashed, true, true));
    EXPECT_FALSE(stop_at_tests_own_limit(O::guard, false, true));

    EXPECT_TRUE(stop_kept_as_reference(true, Verdict::crashed));
    EXPECT_FALSE(stop_kept_as_reference(true, Verdict::not_run));
    EXPECT_FALSE(stop_kept_as_reference(false, Verdict::crashed));

    for (O o : {O::crashed, O::hung, O::guard, O::runner_error}) EXPECT_TRUE(changed_copy_explains_stop(o, true));
    EXPECT_TRUE(changed_copy_explains_stop(O::completed, false));
    EXPECT_FALSE(changed_copy_explains_stop(O::completed, true));
    EXPECT_FALSE(changed_copy_explains_stop(O::cancelled, false));
    EXPECT_TRUE(copy_change_may_be_plugins(true, false));
    EXPECT_FALSE(copy_change_may_be_plugins(true, true));
    EXPECT_FALSE(copy_change_may_be_plugins(false, false));

    // How far a load got, and whether the plug-in's code ran in it.
    struct Load {
        const char* name;
        LoadReach load;
        bool stopped_by_plugin;
        bool ran;
    };
    const Load loads[] = {
        {"loaded", {true, true, "", 0}, false, true},
        {"another build's module refused by the system", {true, false, "LoadLibrary", 193}, false, false},
        {"a DLL missing", {true, false, "LoadLibrary", 126}, false, false},
        {"its entry point refused", {true, false, "LoadLibrary", 1114}, false, true},
        {"its InitDll failed", {true, false, "InitDll", 0}, false, true},
        {"no factory", {true, false, "GetPluginFactory", 0}, false, true},
        {"crashed in its load", {false, false, "", 0}, true, true},
        {"no answer, no stop of its own", {false, false, "", 0}, false, false},
    };
    for (const Load& l : loads) EXPECT_EQ(plugin_code_ran_in_load(l.load, l.stopped_by_plugin), l.ran) << l.name;

    // Whose a change of our copy may be, by when the session found it.
    using At = CopyFoundAt;
    struct Seen {
        const char* name;
        CopyChangeSeen seen;
        bool plugins;
    };
    const Seen seen[] = {
        {"found as the load was to be sent", {At::before_load, true, false}, false},
        {"found after a load the system refused", {At::after_load_step, false, false}, false},
        {"found after a load that ran its code", {At::after_load_step, true, false}, true},
        {"found after a test began", {At::while_loaded, true, false}, true},
        {"in the AppContainer", {At::while_loaded, true, true}, false},
    };
    for (const Seen& c : seen) EXPECT_EQ(copy_change_may_be_plugins(c.seen), c.plugins) << c.name;

    EXPECT_TRUE(stopped_before_plugin("ended_before_plugin"));
    EXPECT_TRUE(stopped_before_plugin("no_hello"));
    EXPECT_FALSE(stopped_before_plugin("protocol"));
    EXPECT_TRUE(crash_is_ours("runner"));
    EXPECT_FALSE(crash_is_ours("plugin"));
    EXPECT_FALSE(crash_is_ours(""));

    // A crash in our code is ours only with no plug-in call in progress on
    // the faulting thread and no damage found on the heaps.
    struct Crash {
        const char* name;
        CrashFacts facts;
        CrashOwner owner;
    };
    const Crash crashes[] = {
        {"in the plug-in's module", {"plugin", false, "", false, false, ""}, CrashOwner::plugin},
        {"in another module, under a call", {"other", true, "IComponent::getState", true, true, ""}, CrashOwner::plugin},
        {"in our stream under getState", {"runner", true, "IComponent::getState", true, true, ""},
         CrashOwner::plugin_call},
        {"in our code, heaps damaged after an oversized block",
         {"runner", false, "", true, true, "IAudioProcessor::process（ブロック 2、1024 サンプル）"}, CrashOwner::plugin_heap},
        {"in our code, heaps found damaged at the crash", {"runner", false, "", true, true, ""}, CrashOwner::plugin_heap},
        {"in our code, no call, heaps sound", {"runner", false, "", true, false, ""}, CrashOwner::ours},
        {"in our code, no call, heaps not checked", {"runner", false, "", false, false, ""}, CrashOwner::ours},
        {"in our code, only the main thread's call (of another thread)",
         {"runner", false, "IEditController::setParamNormalized", true, false, ""}, CrashOwner::ours},
    };
    for (const Crash& c : crashes) EXPECT_EQ(whose_crash(c.facts), c.owner) << c.name;

    struct Memory {
        const char* name;
        MemoryStop stop;
        bool pcs;
    };
    constexpr std::uint64_t MB = 1 << 20;
    const Memory memory[] = {
        {"others took it", {O::guard, "system_memory", 4000 * MB, 3000 * MB, 200 * MB}, true},
        {"the runner took what was free above the line", {O::guard, "system_memory", 4000 * MB, 3000 * MB, 1000 * MB},
         false},
        {"below the line from the start", {O::guard, "system_memory", 2000 * MB, 3000 * MB, 10 * MB}, true},
        {"another guard", {O::guard, "job_memory", 4000 * MB, 3000 * MB, 200 * MB}, false},
        {"not a guard's stop", {O::crashed, "system_memory", 4000 * MB, 3000 * MB, 200 * MB}, false},
    };
    for (const Memory& m : memory) EXPECT_EQ(stop_for_pcs_memory(m.stop), m.pcs) << m.name;
}

// The words of whose it was, as the verdicts say them.
TEST(AttributionTest, TheWordsOfWhoseItWas) {
    const std::pair<std::string, const char*> texts[] = {
        {not_put_down_to(Party::plugin), "ので、プラグインのせいとはしない"},
        {not_put_down_to(Party::editor), "ので、エディターのせいとはしない"},
        {not_doing_of(Party::state), "状態のせいではない"},
        {put_down_to_pc_load(), "。この PC の負荷なので、プラグインのせいとはしない"},
        {before_plugin_text(PluginStage::not_called), "プラグインを呼ぶ前なので、プラグインのせいではない"},
        {before_plugin_text(PluginStage::not_loaded), "プラグインを読み込む前なので、プラグインのせいではない"},
        {our_error_text("実行役が、X"), "Quarnel の側の誤り: 実行役が、X"},
        {crash_of_ours_text("M", "（W）", ""),
         "実行役（Quarnel 自身のコード）の中で落ちた: M（W）。プラグインを呼んでいないときだった。落ちたのは Quarnel "
         "の側なので、プラグインのせいとは決めず、判定していない"},
        {plugins_crash_in_our_code_text({"runner", true, "G", true, false, ""}),
         "。落ちたのは実行役（Quarnel）のコードの中だが、そのスレッドはプラグインの G の最中だった（プラグインが渡したものを"
         "使って、またはプラグインに呼ばれて、落ちた）ので、プラグインが落としたものとする"},
        {plugins_crash_in_our_code_text({"runner", false, "", true, true, "P"}),
         "。落ちたのは実行役（Quarnel）のコードの中だが、その前に、プラグインの P のあとで、プロセスのヒープが壊れているの"
         "が見つかった（プラグインがバッファーの外に書いた）ので、プラグインが落としたものとする"},
        {plugins_crash_in_our_code_text({"runner", false, "", true, true, ""}),
         "。落ちたのは実行役（Quarnel）のコードの中だが、落ちたときに確かめると、プロセスのヒープが壊れていた（プラグインが"
         "バッファーの外に書いた）ので、プラグインが落としたものとする"},
        {heap_unchecked_text({"runner", false, "", false, false, ""}),
         "。プロセスのヒープが壊れていたかどうかは、確かめられなかった"},
        {heap_unchecked_text({"runner", false, "", true, false, ""}), ""},
        {cut_by_time_text("S", std::nullopt),
         "S。このテストは途中の区切りを知らせないので、どこまで進んだかは分からない。最後まで走らなかったので、判定して"
         "いない（テスト 1 件の上限を長くすれば、最後まで走る）"},
    };
    for (const auto& [got, expected] : texts) EXPECT_EQ(got, expected);
}

// A process of the runner's Job is the plug-in's unless it came up before
// the runner began to load the plug-in's module, which either its creation
// or the Job's notice of it shows; a figure not read proves nothing.
TEST(AttributionTest, AProcessThatStartedBeforeThePlugInsLoadIsNotThePlugIns) {
    struct Case {
        const char* name;
        JobProcessStart start;
        bool before;
    };
    const Case cases[] = {
        {"Wine's desktop at the runner's start", {1000, 1002, 1200}, true},
        {"created before, its notice taken after the load began", {1000, 1300, 1200}, true},
        {"creation not read, noticed before", {0, 1100, 1200}, true},
        {"started by the plug-in as it loads", {1200, 1201, 1200}, false},
        {"started by the plug-in later", {5000, 5003, 1200}, false},
        {"in the same millisecond as the load's start", {1200, 0, 1200}, false},
        {"neither time read", {0, 0, 1200}, false},
        {"the load never began (or its moment was not said)", {1000, 1002, std::nullopt}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(started_before_plugin_load(c.start), c.before) << c.name;
    EXPECT_EQ(started_before_plugin_load_text("explorer.exe 1 個"),
              "（プラグインのモジュールを読み込む前に起動したもの（explorer.exe 1 個）は、実行役の起動で始まったもので、"
              "プラグインのせいではないので数えていない）");
}

// A slow PC widens an editor's opening line in the measure of its bare
// windows, up to four times the line.
TEST(AttributionTest, ASlowPcsAllowanceForAnOpeningHasACeiling) {
    struct Case {
        const char* name;
        std::uint64_t line_ms;
        std::uint64_t bare_mean_us;
        std::uint64_t limit_ms;
        bool capped;
    };
    const Case cases[] = {
        {"an unhurried PC", 1000, 7000, 1000, false},
        {"at the unhurried pace", 2000, 10000, 2000, false},
        {"twice as slow", 1000, 20000, 2000, false},
        {"rounded up", 1000, 10001, 1001, false},
        {"at the ceiling", 2000, 40000, 8000, false},
        {"a window hook of the plug-in's at 76 times", 1000, 764490, 4000, true},
    };
    for (const Case& c : cases) {
        const OpenAllowance a = slow_pc_open_allowance(c.line_ms, c.bare_mean_us);
        EXPECT_EQ(a.limit_ms, c.limit_ms) << c.name;
        EXPECT_EQ(a.capped, c.capped) << c.name;
    }
    EXPECT_EQ(open_allowance_capped_text(1000), "（この PC の遅さで広げるのは、目安の 4 倍の 4000 ミリ秒まで）");
}

// Whether the plug-in's own calls took a stretch's time: only calls that
// held their caller up count, and together they fill at least a third of it.
TEST(AttributionTest, SlowCallsOfThePluginTakeTheTimeOnlyWhenTheyFillAThirdOfIt) {
    struct Case {
        const char* name;
        std::vector<std::uint64_t> calls_ms;
        std::uint64_t elapsed_ms;
        bool took;
    };
    const Case cases[] = {
        {"400-ms calls seen end to end (each seen for part of its run)", std::vector<std::uint64_t>(100, 275), 60000,
         true},
        {"each seen at its shortest, still a third", std::vector<std::uint64_t>(150, 150), 60000, true},
        {"slow calls, but a small part of the time", {400, 400, 400}, 60000, false},
        {"many calls under a tenth of a second are our work between them", std::vector<std::uint64_t>(1000, 99), 60000,
         false},
        {"no call seen", {}, 60000, false},
        {"no time", {400}, 0, false},
    };
    for (const Case& c : cases) {
        SlowCalls calls;
        for (std::uint64_t ms : c.calls_ms) count_slow_call(calls, "setParamNormalized", ms);
        EXPECT_EQ(calls_took_the_time(calls, c.elapsed_ms), c.took) << c.name;
    }

    SlowCalls calls;
    count_slow_call(calls, "a", 150);
    count_slow_call(calls, "b", 99);  // not slow: not counted
    count_slow_call(calls, "c", 390);
    count_slow_call(calls, "d", 200);
    count_slow_call(calls, "e", 120);
    EXPECT_EQ(calls.count, 4u);
    EXPECT_EQ(calls.total_ms, 860u);
    ASSERT_EQ(calls.slowest.size(), kSlowestCallsKept);
    EXPECT_EQ(calls.slowest[0].name, "c");
    EXPECT_EQ(calls.slowest[1].name, "d");
    EXPECT_EQ(calls.slowest[2].name, "a");
    // As a test's measurements carry them, and back.
    const json::Json carried = slow_calls_json(calls);
    const std::optional<SlowCalls> back = read_slow_calls(&carried);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->count, 4u);
    EXPECT_EQ(back->total_ms, 860u);
    ASSERT_EQ(back->slowest.size(), 3u);
    EXPECT_EQ(back->slowest[0].name, "c");
    EXPECT_EQ(back->slowest[0].ms, 390u);
    const json::Json out_of_shape = json::Json{{"count", 1}, {"total_ms", 200}, {"slowest", {{{"name", "a"}}}}};
    EXPECT_FALSE(read_slow_calls(&out_of_shape));
    EXPECT_FALSE(read_slow_calls(nullptr));
    const std::string text = calls_took_the_time_text("止めた", calls, 2000, std::string("3 段階め"));
    EXPECT_TRUE(text.starts_with("止めた。3 段階め。プラグインの呼び出しが遅く")) << text;
    EXPECT_NE(text.find("100 ミリ秒以上かかった呼び出しが 4 回、合わせて少なくとも 860 ミリ秒（2000 ミリ秒のうち）"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("c 390 ミリ秒、d 200 ミリ秒、a 150 ミリ秒"), std::string::npos) << text;
}

// An editor keeps the UI thread blocked when its handlers hold it up again
// and again; one slow paint as it opens is no pattern.
TEST(AttributionTest, AnEditorKeepsTheUiThreadBlockedWhenItsHandlersStallAgainAndAgain) {
    struct Case {
        const char* name;
        std::vector<std::uint64_t> handlers_ms;
        bool blocked;
    };
    const Case cases[] = {
        {"a 30-ms timer that blocks 200 ms each time", std::vector<std::uint64_t>(40, 200), true},
        {"three stalls", {120, 100, 150}, true},
        {"one slow first paint", {450}, false},
        {"two stalls", {300, 300}, false},
        {"many handlers just under a tenth of a second", std::vector<std::uint64_t>(500, 99), false},
    };
    for (const Case& c : cases) {
        SlowCalls handlers;
        for (std::uint64_t ms : c.handlers_ms) count_slow_call(handlers, "WM_TIMER", ms);
        EXPECT_EQ(ui_thread_kept_blocked(handlers), c.blocked) << c.name;
    }
    SlowCalls handlers;
    for (int i = 0; i < 4; ++i) count_slow_call(handlers, "WM_TIMER", 200 + i);
    EXPECT_EQ(ui_thread_blocked_text(handlers, 90),
              "エディターが UI スレッドを止めていた: ウィンドウの処理（タイマー・描画など）が 100 ミリ秒以上戻らなかったことが 4 回"
              "（処理したメッセージ 90 個のうち）、合わせて 806 ミリ秒。長かったもの: WM_TIMER 203 ミリ秒、WM_TIMER 202 ミリ秒、WM_TIMER "
              "201 ミリ秒。どの処理も戻っていて、固まってはいない。DAW では、そのたびに画面と操作が止まる");
}

}  // namespace
}  // namespace quarnel::core
