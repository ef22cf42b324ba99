// What the machine does to the editor tests is not the plug-in's, through the
// real quarnel-cli run: a frame of the runner's own that cannot be made, a
// heavy editor that opens slowly on a PC this test keeps busy, an audio
// thread that waits while the editor is open on a PC with no processor free,
// an editor's drawing measured on a PC this test keeps busy, and cycles a
// short time limit would cut.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/tests/cli_test_support.h"
#include "core/json/json.h"
#include "suite/tests/busy_cpu.h"
#include "suite/tests/fault_plugins.h"

namespace quarnel::suite {
namespace {

struct Found {
    cli::Outcome outcome;
    json::Json doc;
    std::vector<json::Json> tests;
};

Found run_editor(const std::string& bundle_name, const std::vector<std::string>& extra, const std::string& tag) {
    const std::string data = std::string(QUARNEL_TEST_TMP_DIR) + "\\editor-machine-" + tag;
    std::vector<std::string> args = {"run", bundle(bundle_name)};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"--no-container", "--yes", "--json", "--no-compare", "--data-dir", data});
    Found f;
    f.outcome = cli::run_cli(args, "editor-machine-" + tag);
    if (auto d = json::parse(f.outcome.out)) f.doc = *d;
    if (!f.doc.is_object() || !f.doc.contains("tests")) {
        ADD_FAILURE() << tag << ": " << f.outcome.err;
        return f;
    }
    for (const json::Json& t : f.doc["tests"]) f.tests.push_back(t);
    return f;
}

std::string text_of(const json::Json& t, const char* key) {
    return t.is_object() && t.contains(key) && t[key].is_string() ? t[key].get<std::string>() : std::string();
}

const json::Json& entry(const Found& f, const std::string& test) {
    static const json::Json none = json::Json::object();
    for (const json::Json& t : f.tests)
        if (t["test"] == test) return t;
    ADD_FAILURE() << test << " is not in the run";
    return none;
}

// The runner's own switch for the test of a frame that cannot be made, set
// for the programs this test starts.
class FrameFailsSwitch {
public:
    explicit FrameFailsSwitch(const wchar_t* from) { SetEnvironmentVariableW(L"QUARNEL_TEST_FRAME_FAILS", from); }
    ~FrameFailsSwitch() { SetEnvironmentVariableW(L"QUARNEL_TEST_FRAME_FAILS", nullptr); }
    FrameFailsSwitch(const FrameFailsSwitch&) = delete;
    FrameFailsSwitch& operator=(const FrameFailsSwitch&) = delete;
};

// No frame of the runner's own can be made, in any session of the run: every
// editor test is not run with the runner's reason and the class named, none
// is the plug-in's fail (the opening test once failed "step_failed", each
// later session "editor_not_created" or "editor_open_failed"), and the run
// record says no window could be made. A frame that fails once the plug-in's
// editor has lived in the runner is said to be that opening's and no longer
// the runner's alone: this platform does not count the runner's GDI and USER
// objects, so it is undecided, with what the runner read of its windows (an
// editor that leaves a window behind at every opening grew them); one to
// reattach to leaves only the reattaching untried, as undecided.
TEST(EditorMachineCli, AFrameOfTheRunnersOwnThatCannotBeMadeIsNotThePlugIns) {
    const char* const kTests[] = {"ui.open-once",    "ui.open-close.repeat", "ui.close.leftovers",
                                  "ui.resize",       "ui.content-scale",     "ui.many-editors",
                                  "ui.open-while-processing", "ui.render-load", "ref.editor-automation"};
    {
        FrameFailsSwitch all(L"1");
        std::vector<std::string> extra;
        for (const char* t : kTests) extra.insert(extra.end(), {"--only", t});
        const Found f = run_editor("QuarnelGain", extra, "no-frame");
        for (const char* id : kTests) {
            SCOPED_TRACE(id);
            const json::Json& t = entry(f, id);
            EXPECT_EQ(text_of(t, "verdict") + " " + text_of(t, "code"), "not_run frame_window_failed")
                << text_of(t, "message");
            EXPECT_NE(text_of(t, "message").find("自分の枠のウィンドウを作れなかった（"), std::string::npos)
                << text_of(t, "message");
            EXPECT_NE(text_of(t, "message").find("QUARNEL_TEST_FRAME_FAILS"), std::string::npos)
                << text_of(t, "message");
            EXPECT_TRUE(text_of(t, "message").starts_with("「QuarnelGain」: ")) << text_of(t, "message");
            EXPECT_NE(text_of(t, "message").find("プラグインは、枠を渡される前で、何もしていない"), std::string::npos)
                << text_of(t, "message");
        }
        EXPECT_NE(f.outcome.code, 1u) << "nothing of the plug-in failed";
        ASSERT_TRUE(f.doc.contains("environment")) << f.outcome.out.substr(0, 2000);
        const json::Json& desktop = f.doc["environment"]["desktop"];
        EXPECT_EQ(desktop["available"], false) << desktop.dump();
        EXPECT_NE(text_of(desktop, "reason").find("枠のウィンドウを 1 つも作れなかった（テスト用の切り替え"), std::string::npos)
            << desktop.dump();
    }
    {
        FrameFailsSwitch fourth(L"4");
        // Three openings before the frame that fails: one editor that leaves
        // nothing behind, one that leaves a hidden window at every opening.
        struct Editor {
            const char* bundle;
            std::vector<std::string> extra;
            const char* windows;
        };
        const Editor editors[] = {{"QuarnelGain", {}, "（増えていない）"},
                                  {"EditorFaults", {"--class", fault_class(809)}, "（増えていた）"}};
        for (const Editor& e : editors) {
            SCOPED_TRACE(e.bundle);
            std::vector<std::string> extra = e.extra;
            extra.insert(extra.end(), {"--only", "ui.open-close.repeat"});
            const Found f = run_editor(e.bundle, extra, std::string("fourth-frame-") + e.bundle);
            const json::Json& t = entry(f, "ui.open-close.repeat");
            const std::string message = text_of(t, "message");
            EXPECT_EQ(text_of(t, "verdict") + " " + text_of(t, "code"), "not_run frame_window_undecided") << message;
            EXPECT_NE(message.find("（慣らしを含めて 4 回めの開閉で。"), std::string::npos) << message;
            EXPECT_NE(message.find("プラグインのエディターは、この実行役の中で、もう 3 回枠を渡されていた"), std::string::npos)
                << message;
            EXPECT_NE(message.find("GDI・USER のオブジェクトの数を読めない"), std::string::npos) << message;
            EXPECT_NE(message.find(e.windows), std::string::npos) << message;
            EXPECT_EQ(message.find("何もしていない"), std::string::npos) << message;
            EXPECT_EQ(f.doc["environment"]["desktop"]["available"], true);
        }
    }
    {
        // The second frame is the one the open editor is reattached to: the
        // keys, the wheel and the size constraint were tried and passed, the
        // reattaching was not (it was the plug-in's "constraint_unstable").
        FrameFailsSwitch second(L"2");
        const Found f = run_editor("QuarnelGain", {"--only", "vst3.editor.contract", "--preset", "deep"}, "second-frame");
        const json::Json& t = entry(f, "vst3.editor.contract");
        EXPECT_EQ(text_of(t, "verdict") + " " + text_of(t, "code"), "not_run frame_window_undecided") << text_of(t, "message");
        EXPECT_NE(text_of(t, "message").find("付け替える先の、Quarnel 自身の枠のウィンドウを作れなかった（テスト用の切り替え"),
                  std::string::npos)
            << text_of(t, "message");
        EXPECT_NE(text_of(t, "message").find("プラグインのエディターは、この実行役の中で、もう 1 回枠を渡されていた"),
                  std::string::npos)
            << text_of(t, "message");
    }
}

// The heavy editor's opening is its own work, about a second on an unloaded
// PC; on the PC this test keeps busy with other programs it takes seconds,
// and a bare window of the runner's own is as much slower. Judged against
// the bare windows of the same session it is no slow opening (it was
// "editor_slow_open"), and the text says the load.
TEST(EditorMachineCli, AHeavyEditorsOpeningOnABusyPcIsSetAgainstABareWindow) {
    BusyProcesses load(4);
    ASSERT_GE(load.started(), 2u);
    const Found f = run_editor("EditorFaults", {"--class", fault_class(840), "--only", "ui.open-once"}, "heavy-open");
    load.stop();
    const json::Json& t = entry(f, "ui.open-once");
    const std::string message = text_of(t, "message");
    EXPECT_EQ(text_of(t, "verdict") + " " + text_of(t, "code"), "pass ok") << message;
    ASSERT_TRUE(t.contains("measurements")) << t.dump();
    const json::Json& m = t["measurements"];
    ASSERT_TRUE(m["bare_open_us"].is_array()) << m.dump();
    EXPECT_GE(m["bare_open_us"].size(), 6u);
    // Over 2 s, the opening is named beside the machine's pace and load.
    if (message.find("エディターを開くのに") != std::string::npos) {
        EXPECT_NE(message.find("プラグインが遅いとは言えない"), std::string::npos) << message;
        EXPECT_NE(message.find("PC の負荷"), std::string::npos) << message;
    }
}

// While its editor is open, the audio thread waits 12 ms in every block: on
// a free PC a lock the editor's side holds. On the PC this test fills, the
// thread's waiting cannot be told from waiting for a processor: at most a
// warning that names the load (it was "deadline_missed_by_editor", a fail).
TEST(EditorMachineCli, AudioThatWaitsWhileTheEditorIsOpenOnAFullPcIsAtMostAWarning) {
    BusyCpu load;
    const Found f =
        run_editor("EditorFaults", {"--class", fault_class(841), "--only", "ui.open-while-processing"}, "waits-full");
    load.stop();
    const json::Json& t = entry(f, "ui.open-while-processing");
    const std::string message = text_of(t, "message");
    EXPECT_EQ(text_of(t, "verdict"), "warn") << text_of(t, "code") << " " << message;
    EXPECT_NE(message.find("エディターの側が持つロックを待ったのか、空いた CPU を待ったのかは分けられない"), std::string::npos)
        << message;
    EXPECT_NE(message.find("PC の負荷"), std::string::npos) << message;
}

// The load the paced part of the run was measured at, outside the runner
// (the busy share less the runner's own), and the processors counted.
struct Outside {
    std::int64_t tenths = 1000;
    std::int64_t processors = 1;
    bool read = false;
    // Other programs left at least one processor free on average.
    bool left_a_processor() const { return read && (1000 - tenths) * processors >= 1000; }
};
Outside outside_of(const json::Json& load) {
    Outside o;
    if (!load.is_object() || !load.contains("runner_tenths")) return o;
    o.read = true;
    o.tenths = load["busy_tenths"].get<std::int64_t>() - load["runner_tenths"].get<std::int64_t>();
    o.processors = load["processors"].get<std::int64_t>();
    return o;
}

// While active, the plug-in keeps a thread of its own spinning on every
// processor, and while its editor is open its audio thread waits 12 ms in
// every block. The PC is full, but of the plug-in's own threads: where other
// programs leave a processor free, the waiting is the plug-in's, a fail (it
// was a warning that the lock could not be told from a busy PC).
TEST(EditorMachineCli, AnEditorThatFillsTheProcessorsItselfIsNotExcusedByThem) {
    const Found f =
        run_editor("EditorFaults", {"--class", fault_class(843), "--only", "ui.open-while-processing"}, "fills-itself");
    const json::Json& t = entry(f, "ui.open-while-processing");
    const std::string message = text_of(t, "message");
    ASSERT_TRUE(t.contains("measurements")) << t.dump();
    const json::Json& m = t["measurements"];
    ASSERT_TRUE(m.contains("realtime") && m["realtime"].is_object()) << m.dump();
    const Outside outside = outside_of(m["realtime"]["load"]);
    ASSERT_TRUE(outside.read) << "the runner's own share was not read: " << m["realtime"]["load"].dump();
    std::printf("outside the runner %lld tenths of %lld processors: %s %s\n", static_cast<long long>(outside.tenths),
                static_cast<long long>(outside.processors), text_of(t, "verdict").c_str(), text_of(t, "code").c_str());
    if (outside.left_a_processor()) {
        EXPECT_EQ(text_of(t, "verdict") + " " + text_of(t, "code"), "fail deadline_missed_by_editor") << message;
        EXPECT_EQ(message.find("空いた CPU を待ったのかは分けられない"), std::string::npos) << message;
    }
    EXPECT_NE(message.find("実行役（プラグインを動かすプロセス）の外で使われていたのは "), std::string::npos) << message;
}

// The plug-in slows the UI thread from its instance's creation (a window
// hook of its own that takes a millisecond of every window message, and a
// timer that takes half the thread while it waits), and its editor opens in
// about 6 s. The bare windows that set the machine's pace are opened before
// its instance exists: they open at the machine's pace, as beside a plug-in
// that slows nothing (measured here, in the same order, with the hook they
// took over ten times as long and raised the opening's allowance to
// minutes).
TEST(EditorMachineCli, TheBareWindowsAreOpenedBeforeThePlugInCanSlowTheThread) {
    const auto bare_mean = [](const json::Json& t) {
        const json::Json& list = t["measurements"]["bare_open_us"];
        std::uint64_t sum = 0;
        for (const json::Json& us : list) sum += us.get<std::uint64_t>();
        return list.empty() ? 0 : sum / list.size();
    };
    const Found slows =
        run_editor("EditorFaults", {"--class", fault_class(844), "--only", "ui.open-once"}, "slows-ui-thread");
    const Found plain = run_editor("QuarnelGain", {"--only", "ui.open-once"}, "slows-ui-thread-control");
    const json::Json& t = entry(slows, "ui.open-once");
    const json::Json& c = entry(plain, "ui.open-once");
    ASSERT_TRUE(t.contains("measurements") && c.contains("measurements")) << t.dump();
    ASSERT_GE(t["measurements"]["bare_open_us"].size(), 6u) << t.dump();
    ASSERT_GE(c["measurements"]["bare_open_us"].size(), 6u) << c.dump();
    const std::uint64_t hooked = bare_mean(t), unhooked = bare_mean(c);
    const std::string message = text_of(t, "message");
    std::printf("bare window beside the plug-in that slows the thread %llu us, beside one that does not %llu us: %s %s\n%s\n",
                static_cast<unsigned long long>(hooked), static_cast<unsigned long long>(unhooked),
                text_of(t, "verdict").c_str(), text_of(t, "code").c_str(), message.c_str());
    EXPECT_LE(hooked, unhooked * 5 + 20000) << message;
    EXPECT_NE(message.find("エディターを開くのに "), std::string::npos) << message;
    EXPECT_NE(message.find("プラグインのモジュールを読み込む前に、素のウィンドウを開くのに平均 "), std::string::npos) << message;
}

// An editor that draws a frame on every tick of its own timer, about a
// quarter of a core near the drawing-load line on an unloaded PC, on a PC
// this test keeps busy: its ticks come late and it reads lighter. A pass
// says the load its visible stretch was measured at and, past half its line
// on a PC so busy, that the figure may read low; it never passes silently.
TEST(EditorMachineCli, AnEditorThatDrawsOnEveryTickSaysTheLoadItsPassWasTakenAt) {
    BusyProcesses load(2);
    ASSERT_GE(load.started(), 2u);
    const Found f = run_editor("EditorFaults", {"--class", fault_class(845), "--only", "ui.render-load"}, "every-tick");
    load.stop();
    const json::Json& t = entry(f, "ui.render-load");
    const std::string message = text_of(t, "message");
    const std::string verdict = text_of(t, "verdict") + " " + text_of(t, "code");
    ASSERT_TRUE(t.contains("measurements")) << t.dump();
    const Outside outside = outside_of(t["measurements"]["visible_load"]);
    std::printf("outside the runner %lld tenths while visible: %s\n%s\n", static_cast<long long>(outside.tenths),
                verdict.c_str(), message.c_str());
    ASSERT_TRUE(verdict == "pass ok" || verdict == "warn render_heavy") << message;
    if (verdict == "pass ok") {
        EXPECT_NE(message.find("描画の負荷は目安以内（PC の負荷: 見えているときを測ったあいだ、CPU（論理プロセッサー "),
                  std::string::npos)
            << message;
        const std::size_t at = message.find("見えているとき ");
        ASSERT_NE(at, std::string::npos) << message;
        const double visible = std::atof(message.c_str() + at + std::string("見えているとき ").size());
        if (visible >= 12.5 && (!outside.read || outside.tenths >= 500))
            EXPECT_NE(message.find("混んだ PC では、自分の間隔で描くエディターは描く回数が減って軽く読める"), std::string::npos)
                << message;
    }
    EXPECT_EQ(message.find("WebView2"), std::string::npos) << message;
}

// On a PC this test keeps busy with a spinning process per processor,
// other programs leave the runner less than one processor free while the
// editor is hidden: that load can hide what an editor draws on its own
// ticks, so the runner measures every stretch once more, and the verdict
// says it was measured again and that it rests on a busy PC's figure (or,
// where the second round found the PC free, that the second alone is
// judged). An editor whose refresh timer prepares frames whatever its
// visibility (about a tenth of a core on a quiet PC) is never passed
// silently; one that draws nothing while hidden (QuarnelGain's) still
// passes. What the busy PC does to the figures themselves is not asserted.
TEST(EditorMachineCli, TheDrawingLoadOnABusyPCIsMeasuredAgainAndItsVerdictSaysItRestsOnABusyPCsFigure) {
    BusyProcesses load(1);
    ASSERT_GE(load.started(), 2u);
    const Found refreshes =
        run_editor("EditorFaults", {"--class", fault_class(856), "--only", "ui.render-load"}, "refreshes-busy");
    const Found quiet_editor = run_editor("QuarnelGain", {"--only", "ui.render-load"}, "draws-nothing-hidden-busy");
    load.stop();
    const auto hides = [](const json::Json& l) {
        const Outside o = outside_of(l);
        return !l.is_object() || (o.read ? !o.left_a_processor()
                                         : (1000 - l["busy_tenths"].get<std::int64_t>()) * l["processors"].get<std::int64_t>() < 1000);
    };
    for (const Found* f : {&refreshes, &quiet_editor}) {
        const json::Json& t = entry(*f, "ui.render-load");
        const std::string message = text_of(t, "message");
        const std::string verdict = text_of(t, "verdict") + " " + text_of(t, "code");
        std::printf("%s\n%s\n", verdict.c_str(), message.c_str());
        ASSERT_TRUE(t.contains("measurements")) << t.dump();
        const json::Json& m = t["measurements"];
        // This platform gives the PC's load (GetSystemTimes).
        ASSERT_TRUE(m.contains("hidden_load") && m["hidden_load"].is_object()) << m.dump();
        // The test's own load must have been seen, or nothing here is shown.
        ASSERT_TRUE(hides(m["hidden_load"])) << "the PC was not kept busy: " << m["hidden_load"].dump();
        ASSERT_TRUE(m["measured_again"].is_object()) << m.dump();
        const std::string reasons = m["measured_again"]["reasons"].dump();
        EXPECT_NE(reasons.find("busy_pc"), std::string::npos) << reasons;
        EXPECT_NE(message.find("PC の負荷で、描く分が隠れるかもしれなかった"), std::string::npos) << message;
        EXPECT_NE(message.find("エディターをもう一度見せてから、どの区切りも測り直した（1 回目: "), std::string::npos) << message;
        if (hides(m["measured_again"]["hidden_load"]))
            EXPECT_NE(message.find("。この判定は、混んだ PC で測った数による（PC の負荷: 隠れている・最小化のときを測ったあいだ"),
                      std::string::npos)
                << message;
        else
            EXPECT_NE(message.find("2 回目の数で判定する"), std::string::npos) << message;
        if (f == &refreshes)
            EXPECT_TRUE(verdict == "pass ok" || verdict == "warn render_while_hidden") << message;
        else
            EXPECT_EQ(verdict, "pass ok") << message;
    }
}

// Heavy blocks and a heavy editor, under a limit of 24 s: all the planned
// cycles do not fit. The test cuts them itself and says what it saw (it was
// stopped by the limit with no verdict), and every cycle was a step.
TEST(EditorMachineCli, CyclesTheLimitWouldCutAreCutByTheTestAndSaid) {
    const Found f = run_editor("EditorFaults",
                               {"--class", fault_class(840), "--only", "ui.open-while-processing", "--test-limit-s", "24"},
                               "heavy-cut");
    const json::Json& t = entry(f, "ui.open-while-processing");
    const std::string message = text_of(t, "message");
    const std::string verdict = text_of(t, "verdict");
    EXPECT_TRUE(verdict == "pass" || verdict == "warn" || (verdict == "not_run" && text_of(t, "code") == "too_few_cycles"))
        << verdict << " " << text_of(t, "code") << " " << message;
    EXPECT_NE(message.find("テストの時間の上限に収まるように"), std::string::npos) << message;
    EXPECT_TRUE(!t.contains("stop") || t["stop"].is_null()) << t.dump();
}

// As its module loads, the plug-in hooks the loading thread's window
// messages (about 20 ms each) and its attached takes 1.5 s. The bare windows
// that set the machine's pace are timed before the module is loaded, so the
// hooks never slow them: at the strict level the opening warns (it passed,
// the bare windows at 764 ms raising the allowance to 76 s). Beside it the
// same slow editor without the hooks warns as it did. A try on which the PC
// itself read slow enough to cover the opening is tried again.
TEST(EditorMachineCli, AHookSetAsTheModuleLoadsDoesNotRaiseTheOpeningsAllowance) {
    const auto bare_mean = [](const json::Json& t) {
        const json::Json& list = t["measurements"]["bare_open_us"];
        std::uint64_t sum = 0;
        for (const json::Json& us : list) sum += us.get<std::uint64_t>();
        return list.empty() ? std::uint64_t{0} : sum / list.size();
    };
    for (const char* name : {"QuarnelEditorHooksAtLoad", "QuarnelEditorSlowWithoutHooks"}) {
        SCOPED_TRACE(name);
        std::string verdict, message;
        for (int attempt = 0; attempt < 3 && verdict != "warn editor_slow_open"; ++attempt) {
            const Found f = run_editor(name, {"--only", "ui.open-once", "--strictness", "strict"},
                                       std::string(name) + "-" + std::to_string(attempt));
            const json::Json& t = entry(f, "ui.open-once");
            ASSERT_TRUE(t.contains("measurements")) << t.dump();
            ASSERT_GE(t["measurements"]["bare_open_us"].size(), 6u) << t.dump();
            verdict = text_of(t, "verdict") + " " + text_of(t, "code");
            message = text_of(t, "message");
            // A hooked bare window sends tens of messages, each 20 ms: one
            // timed before the load opens in milliseconds.
            const std::uint64_t mean = bare_mean(t);
            std::printf("%s: bare window %llu us: %s\n%s\n", name, static_cast<unsigned long long>(mean),
                        verdict.c_str(), message.c_str());
            EXPECT_LT(mean, 200000u) << message;
        }
        EXPECT_EQ(verdict, "warn editor_slow_open") << message;
        EXPECT_NE(message.find("（目安 1000 ミリ秒以内"), std::string::npos) << message;
        EXPECT_NE(message.find("プラグインのモジュールを読み込む前に、素のウィンドウを開くのに平均 "), std::string::npos)
            << message;
    }
}

}  // namespace
}  // namespace quarnel
