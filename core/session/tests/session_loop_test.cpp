// End to end: the real session loop starts a real child process (the scripted
// fake runner) through the platform's launch and watches it misbehave.
#include "core/session/runner_session.h"

#include <atomic>
#include <fstream>

#include <gtest/gtest.h>

#include "core/platform/capture.h"
#include "core/platform/capture_system.h"
#include "core/platform/files.h"
#include "core/platform/gui_services.h"
#include "core/platform/tests/capture_standin.h"
#include "core/protocol/messages.h"
#include "core/session/pending_dumps.h"
#include "core/session/sandbox.h"
// <excpt.h> (through windows.h, which the capture stand-in needs) turns every
// later `exception_code` into `_exception_code`; the session's record has a
// member of that name.
#undef exception_code

using namespace quarnel::core;
namespace proto = quarnel::core::protocol;

namespace {

const std::string kBin = QUARNEL_TEST_BIN_DIR;
const std::string kTmp = QUARNEL_TEST_TMP_DIR;
const std::string kFake = kBin + "\\fake_runner.exe";

std::vector<SessionStep> batch_steps() {
    return {
        SessionStep{"load", proto::load_command("C:\\x\\Gain.vst3", ""), 1, true, 0, ""},
        SessionStep{"run", proto::run_command("a.b", "", 60000, ""), 3, false, 0, "a.b"},
        SessionStep{"unload", proto::unload_command(), 1, false, 0, ""},
    };
}

struct Harness {
    std::unique_ptr<Sandbox> sandbox;
    SessionRequest request;
    explicit Harness(const std::string& script) {
        std::string error;
        quarnel::platform::create_directories(kTmp + "\\session-work", error);
        SandboxOptions options{kTmp + "\\session-root", kFake, true, "flag"};
        sandbox = create_sandbox(options, error);
        EXPECT_TRUE(sandbox) << error;
        request.runner_path = kFake;
        request.runner_arguments = {"--script=" + script};
        request.work_folder = kTmp + "\\session-work";
        request.sandbox = sandbox.get();
        request.kind = 3;
        request.steps = batch_steps();
        // The session's own limits (the loosest it accepts) stay in force:
        // far above what a well-behaved script needs, so that a busy machine
        // cannot trip them. The cases that must trip one shorten just that one.
    }
};

}  // namespace

TEST(RunnerSession, OutcomesOfScriptedRunners) {
    struct Case {
        const char* script;
        SessionOutcome outcome;
        const char* code;
        const char* message_start;
    };
    const Case cases[] = {
        {"normal", SessionOutcome::completed, "ok", "正しく終わった"},
        {"load_fails", SessionOutcome::completed, "ok", "正しく終わった"},
        {"bad_line", SessionOutcome::runner_error, "bad_field", "実行役から、決まりに合わない行が届いた: 「seq」"},
        {"flood", SessionOutcome::runner_error, "message_flood", "実行役が 1 秒に 5000 行を超えて"},
        {"long_line", SessionOutcome::runner_error, "line_too_long", "実行役が、上限（1048576 バイト）"},
        {"wrong_hello", SessionOutcome::runner_error, "protocol_mismatch", "やりとりの版が合わない（実行役 4、監視役 5）"},
        {"early_exit", SessionOutcome::crashed, "exit_without_notice", "実行役が、終わる指示を受ける前に勝手に終わった（終了コード 3）"},
        {"exit_at_once", SessionOutcome::runner_error, "ended_before_plugin", "実行役が、やりとりを始める前に終わった（終了コード 1。"},
        {"crash_now", SessionOutcome::crashed, "exception", "実行役が落ちた（例外のコード 0xC0000005）"},
        {"hang_in_load", SessionOutcome::hung, "call_limit", "固まった: 作業が上限（2000 ミリ秒）を超えた。呼んでいたもの: IPluginFactory::createInstance"},
        {"silent_run", SessionOutcome::hung, "call_limit", "固まった: 作業が上限（2000 ミリ秒）を超えた。呼んでいたもの: （分からない）"},
        {"no_heartbeat", SessionOutcome::hung, "heartbeat_timeout", "固まった: 生存の合図が 1000 ミリ秒途切れた"},
        {"hang_at_exit", SessionOutcome::hung, "shutdown_timeout", "結果は受け取ったが"},
        {"silent", SessionOutcome::runner_error, "no_hello", "実行役が、起動してから 10 秒たっても"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        Harness h(c.script);
        const std::string script = c.script;
        if (script == "no_heartbeat") h.request.limits.heartbeat_timeout_ms = 1000;
        if (script == "hang_in_load") h.request.limits.load_limit_ms = 2000;
        if (script == "silent_run") h.request.limits.test_limit_ms = 2000;
        SessionResult r = run_runner_session(h.request);
        EXPECT_EQ(outcome_name(r.outcome), outcome_name(c.outcome)) << r.code << " " << r.message;
        EXPECT_EQ(r.code, c.code) << r.message;
        EXPECT_TRUE(r.message.starts_with(c.message_start)) << r.message;
        EXPECT_NE(r.process_id, 0u);
        EXPECT_TRUE(r.all_exited);
        EXPECT_FALSE(r.contained);
        if (std::string(c.script) == "normal") {
            ASSERT_EQ(r.results.size(), 3u);
            EXPECT_EQ(r.results[1].command, "run");
            ASSERT_EQ(r.data.size(), 1u);
            EXPECT_EQ(r.data[0].kind, "test_result");
            EXPECT_EQ(r.runner_version, "fake-1");
            EXPECT_TRUE(r.exit_seen);
            EXPECT_EQ(r.exit_code, 0u);
            EXPECT_EQ(r.pending_ms, 0u);
            // Sampled after each step, before shutdown and after the end.
            EXPECT_GE(r.observation.polls, 5u);
        }
        if (std::string(c.script) == "load_fails") {
            EXPECT_EQ(r.results.size(), 1u);
        }
        if (std::string(c.script) == "crash_now") {
            EXPECT_EQ(r.call, "IAudioProcessor::process");
            EXPECT_EQ(r.module, "C:\\plugins\\Bad.vst3");
            EXPECT_EQ(r.guard_side, 2u);
            EXPECT_EQ(r.exception_code, 0xC0000005u);
            EXPECT_EQ(r.location, "other");
            EXPECT_TRUE(r.dump_error.empty()) << r.dump_error;
            EXPECT_FALSE(r.dump.empty());
        }
        if (std::string(c.script) == "hang_in_load") {
            EXPECT_EQ(r.limit, 2000u);
            EXPECT_GT(r.observed, 2000u);
            EXPECT_GT(r.pending_ms, 2000u);
        }
    }
}

// A session that leaves its last connection readings to be settled later
// returns before they are read; settled, its observation has every reading
// it asked for (after each step, before shutdown and after the end), once.
TEST(RunnerSession, ConnectionReadingsLeftForLaterAreAllSettledOnce) {
    Harness h("normal");
    h.request.samples_settled_later = true;
    SessionResult r = run_runner_session(h.request);
    ASSERT_EQ(r.outcome, SessionOutcome::completed) << r.message;
    ASSERT_TRUE(r.late_samples);
    const std::uint64_t before = r.observation.polls;
    settle_connection_samples(r);
    EXPECT_FALSE(r.late_samples);
    EXPECT_GE(r.observation.polls, 5u);
    EXPECT_GE(r.observation.polls, before);
    const std::uint64_t settled = r.observation.polls;
    settle_connection_samples(r);
    EXPECT_EQ(r.observation.polls, settled);
}

TEST(RunnerSession, CheckpointsAreAnsweredAndCapturesOutsideTheJobRefused) {
    Harness h("checkpoint");
    std::vector<std::uint64_t> steps;
    h.request.on_step = [&](std::uint64_t i) { steps.push_back(i); };
    SessionResult r = run_runner_session(h.request);
    EXPECT_EQ(r.outcome, SessionOutcome::completed) << r.code << " " << r.message;
    ASSERT_EQ(r.checkpoints.size(), 1u);
    EXPECT_EQ(r.checkpoints[0].name, "before");
    EXPECT_EQ(r.checkpoints[0].step, 1u);
    EXPECT_EQ(r.checkpoints_dropped, 1u);
    EXPECT_EQ(r.captures_refused, 1u);
    EXPECT_EQ(steps, (std::vector<std::uint64_t>{0, 1, 2}));
}

// The capture of the runner's window through Windows.Graphics.Capture, with
// the system's runtime objects played by the scripted stand-in (Wine has
// none): the frame of the fake runner's 64 x 48 window, its bottom 7 rows and
// right 5 columns black, is stored as the PNG and described in the answer.
TEST(RunnerSession, CapturesOfTheRunnersWindowAreStoredAsEvidence) {
    namespace standin = quarnel::platform::standin;
    const auto pattern = [](int x, int y) -> std::uint32_t {
        return y >= 48 - 7 || x >= 64 - 5 ? 0xFF000000u : standin::coordinate_pattern(x, y);
    };
    standin::Script script;
    script.pattern = pattern;
    auto system = std::make_shared<standin::CaptureStandIn>(script);
    quarnel::platform::replace_capture_system(system);
    struct Restore {
        ~Restore() { quarnel::platform::replace_capture_system(nullptr); }
    } restore;
    // The device is made before the session starts, as a run's warm-up makes
    // it, so that a busy machine's slow device start cannot use up the
    // session's time for one capture.
    {
        HWND own = CreateWindowExW(0, L"STATIC", L"warm-up", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
        std::string error;
        auto task = quarnel::platform::start_window_capture(own, 8, 8, 1000, error);
        ASSERT_TRUE(task) << error;
        const ULONGLONG until = GetTickCount64() + 120000;
        while (!task->done() && GetTickCount64() < until) Sleep(10);
        ASSERT_TRUE(task->done());
        DestroyWindow(own);
    }

    Harness h("capture");
    SessionResult r = run_runner_session(h.request);
    EXPECT_EQ(r.outcome, SessionOutcome::completed) << r.code << " " << r.message;
    std::string line;
    for (const auto& d : r.data)
        if (d.kind == "note") line = proto::Json::parse(d.payload).value("text", "");
    ASSERT_FALSE(line.empty());
    const proto::Json answer = proto::Json::parse(line);
    if (answer.value("error", "") == "D3D11 の装置を作れない")
        GTEST_SKIP() << "no Direct3D 11 device here (no display): " << line;
    EXPECT_EQ(answer.value("type", ""), "capture_done") << line;
    EXPECT_EQ(answer.value("file", ""), "a.b.1.png") << line;
    EXPECT_EQ(answer.value("ok", false), true) << line;
    EXPECT_EQ(answer.value("error", ""), "") << line;
    EXPECT_EQ(answer.value("blank", true), false) << line;
    EXPECT_EQ(answer.value("edge_bottom_rows", 0), 7) << line;
    EXPECT_EQ(answer.value("edge_right_columns", 0), 5) << line;
    EXPECT_EQ(r.captures_done, 1u);
    EXPECT_EQ(r.captures_refused, 0u);

    const std::string path = h.sandbox->subfolder_path("evidence") + "\\a.b.1.png";
    std::string error;
    auto file = quarnel::platform::open_read_only_file(path, error);
    ASSERT_TRUE(file) << error;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file->size()));
    ASSERT_TRUE(file->read_at(0, bytes));
    const auto image = quarnel::platform::decode_image_rgba(bytes, error, 8192);
    ASSERT_TRUE(image) << error;
    ASSERT_EQ(image->width, 64u);
    ASSERT_EQ(image->height, 48u);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const std::uint32_t bgra = pattern(x, y);
            const std::uint8_t* p = &image->pixels[(static_cast<std::size_t>(y) * 64 + x) * 4];
            ASSERT_EQ(p[0], (bgra >> 16) & 0xFF) << x << ", " << y;
            ASSERT_EQ(p[1], (bgra >> 8) & 0xFF) << x << ", " << y;
            ASSERT_EQ(p[2], bgra & 0xFF) << x << ", " << y;
            ASSERT_EQ(p[3], 255) << x << ", " << y;
        }
    const standin::Ledger l = system->ledger();
    EXPECT_EQ(l.cursor, std::optional<bool>(false));
    EXPECT_EQ(l.border, std::optional<bool>(false));
    EXPECT_EQ(l.objects_alive, 0);
    // Both captures, the one before the session and the session's, closed
    // what they made.
    EXPECT_EQ(l.closed, (std::vector<std::string>{"frame", "session", "pool", "device", "frame", "session", "pool",
                                                  "device"}));
}

TEST(RunnerSession, CancelFlagStopsTheSession) {
    Harness h("normal");
    std::atomic<bool> cancel{true};
    h.request.cancel = &cancel;
    SessionResult r = run_runner_session(h.request);
    EXPECT_EQ(r.outcome, SessionOutcome::cancelled);
    EXPECT_EQ(r.code, "cancelled");
    EXPECT_EQ(r.message, "使う人が止めた");
}

TEST(RunnerSession, ForeignPipeClientIsRefused) {
    Harness h("foreign");
    SessionResult r = run_runner_session(h.request);
    EXPECT_NE(r.outcome, SessionOutcome::completed) << r.message;
    EXPECT_EQ(r.code, "host_error") << r.message;
    EXPECT_EQ(r.outcome, SessionOutcome::runner_error);
}

TEST(RunnerSession, LaunchFailures) {
    {
        Harness h("normal");
        h.request.runner_path = kTmp + "\\missing-runner.exe";
        SessionResult r = run_runner_session(h.request);
        EXPECT_EQ(r.outcome, SessionOutcome::launch_failed);
        EXPECT_EQ(r.code, "launch_failed");
        EXPECT_TRUE(r.message.starts_with("実行役が見つからない: ")) << r.message;
    }
    {
        Harness h("normal");
        h.request.limits.max_processes = 99;
        SessionResult r = run_runner_session(h.request);
        EXPECT_EQ(r.code, "bad_limits");
        ASSERT_EQ(r.errors.size(), 1u);
        EXPECT_EQ(r.limits.max_processes, 32u);
    }
    {
        Harness h("normal");
        h.request.work_folder = kTmp + "\\no-such-folder";
        SessionResult r = run_runner_session(h.request);
        EXPECT_EQ(r.code, "launch_failed");
        EXPECT_TRUE(r.message.starts_with("作業フォルダーがない: ")) << r.message;
    }
    {
        // No sandbox given: the session makes a contained one and never runs
        // the plug-in uncontained when AppContainer is missing.
        Harness h("normal");
        h.request.sandbox = nullptr;
        h.request.work_dir = kTmp + "\\session-root";
        SessionResult r = run_runner_session(h.request);
        if (r.outcome == SessionOutcome::launch_failed) {
            EXPECT_EQ(r.code, "containment_unavailable");
            EXPECT_TRUE(r.message.starts_with("実行役を閉じ込める場所（AppContainer）を用意できない: ")) << r.message;
            EXPECT_EQ(r.process_id, 0u);
            GTEST_SKIP() << "AppContainer is not available here (Wine): the contained run cannot be shown";
        }
        EXPECT_TRUE(r.contained);
        EXPECT_EQ(r.outcome, SessionOutcome::completed);
    }
}

// Two runners crashing one after the other, their dumps left to the pending
// dumps: each session returns before its dump is written, and each dump is
// still complete, in its own file, once the pending dumps are waited for.
TEST(RunnerSession, CrashDumpsWrittenBesideTheNextSessionAreCompleteAndNamed) {
    PendingDumps pending;
    std::vector<SessionResult> results;
    for (int i = 0; i < 2; ++i) {
        Harness h("crash_now");
        h.request.pending_dumps = &pending;
        results.push_back(run_runner_session(h.request));
    }
    std::vector<std::string> files;
    for (const SessionResult& r : results) {
        EXPECT_EQ(r.outcome, SessionOutcome::crashed);
        EXPECT_EQ(r.code, "exception");
        ASSERT_NE(r.dump_ticket, 0u);
        // Nothing claims a dump before it is written.
        EXPECT_TRUE(r.dump.empty());
        EXPECT_EQ(r.exception_code, 0xC0000005u);
    }
    EXPECT_NE(results[0].dump_ticket, results[1].dump_ticket);
    pending.wait_all();
    EXPECT_EQ(pending.held(), 0u);
    for (const SessionResult& r : results) {
        const DumpOutcome o = pending.wait(r.dump_ticket);
        EXPECT_TRUE(o.dump_error.empty()) << o.dump_error;
        EXPECT_TRUE(o.dump.ends_with("\\dumps\\quarnel-runner-x64-" + std::to_string(r.process_id) + ".dmp"))
            << o.dump;
        std::ifstream in(o.dump, std::ios::binary);
        char magic[4] = {};
        ASSERT_TRUE(in.read(magic, 4)) << o.dump;
        EXPECT_EQ(std::string(magic, 4), "MDMP");
        // The runner was ended with its Job after the dump, as the session
        // ends it itself.
        EXPECT_TRUE(o.all_exited);
        EXPECT_EQ(o.processes_left, 0u);
        EXPECT_GE(o.processes_created, 1u);
        files.push_back(o.dump);
    }
    EXPECT_NE(files[0], files[1]);
    // A ticket never handed out has no outcome.
    EXPECT_TRUE(pending.wait(99).dump.empty());
}
