#include "core/session/session_tracker.h"

#include <gtest/gtest.h>

#include <string_view>

namespace session_tracker_test {
using namespace quarnel::core;
namespace proto = quarnel::core::protocol;

namespace {

const char* kHello = R"({"type": "hello", "protocol": 5, "runner_version": "1.2", "arch": "x64"})";

std::string heartbeat(std::uint64_t seq, std::uint64_t unit, const char* call = nullptr, std::uint64_t call_ms = 0) {
    return "{\"type\": \"heartbeat\", \"seq\": " + std::to_string(seq) + ", \"unit\": " + std::to_string(unit) +
           ", \"call\": " + (call ? "\"" + std::string(call) + "\"" : std::string("null")) +
           ", \"call_ms\": " + std::to_string(call_ms) + "}";
}

std::string result(const char* command, bool ok = true) {
    return std::string("{\"type\": \"result\", \"command\": \"") + command + "\", \"ok\": " + (ok ? "true" : "false") + "}";
}

struct Fixture {
    WatchLimits limits;
    SessionTracker t{limits, 1000};
    Fixture() = default;
    explicit Fixture(WatchLimits l) : limits(l), t(l, 1000) {}
    void hello(std::uint64_t now = 1000) { t.on_line(kHello, now); }
};

}  // namespace

TEST(SessionTracker, NormalConversationCompletes) {
    Fixture f;
    f.hello(1010);
    EXPECT_EQ(f.t.state, TrackerState::working);
    EXPECT_EQ(f.t.runner_version, "1.2");
    f.t.on_line(heartbeat(1, 0), 1020);
    f.t.command_sent("load", 30000, 1030);
    f.t.on_line(R"({"type": "data", "kind": "factory", "payload": {"vendor": "v"}})", 1040);
    f.t.on_line(R"({"type": "log", "level": "info", "message": "m"})", 1040);
    f.t.on_line(R"({"type": "error", "code": "c", "message": "e"})", 1040);
    f.t.on_line(result("load"), 1080);
    EXPECT_EQ(f.t.state, TrackerState::idle);
    ASSERT_EQ(f.t.results.size(), 1u);
    EXPECT_EQ(f.t.results[0].elapsed_ms, 50u);
    f.t.shutdown_sent(1100);
    EXPECT_EQ(f.t.state, TrackerState::shutdown_sent);
    f.t.on_runner_exit(0, 1200);
    EXPECT_TRUE(f.t.stopped);
    EXPECT_EQ(f.t.outcome, SessionOutcome::completed);
    EXPECT_EQ(f.t.code, "ok");
    EXPECT_EQ(f.t.data.size(), 1u);
    EXPECT_EQ(f.t.logs.size(), 1u);
    EXPECT_EQ(f.t.runner_errors[0].first, "c");
}

TEST(SessionTracker, FirstStopWinsLaterFaultsIgnored) {
    Fixture f;
    f.hello();
    f.t.on_line(heartbeat(1, 3, "process"), 1100);
    f.t.stop_crashed(proto::CrashInfo{}, 1200);
    EXPECT_EQ(f.t.outcome, SessionOutcome::crashed);
    EXPECT_EQ(f.t.call, "process");
    // None of these may change the recorded stop.
    f.t.stop_cancelled(1300);
    f.t.stop_job_memory(1ull << 40, 1300);
    f.t.stop_too_many_processes(1000, 1300);
    f.t.on_line("not json", 1300);
    f.t.tick(100000000);
    f.t.on_line(R"({"type": "data", "kind": "note", "payload": {}})", 1300);
    f.t.on_runner_exit(3, 1400);
    EXPECT_EQ(f.t.outcome, SessionOutcome::crashed);
    EXPECT_EQ(f.t.code, "exception");
    EXPECT_EQ(f.t.message, "実行役が落ちた（落ちたときの記録は読めなかった）");
    EXPECT_EQ(f.t.limit, 0u);
    EXPECT_TRUE(f.t.data.empty());
    EXPECT_TRUE(f.t.exit_seen);
    EXPECT_EQ(f.t.exit_code, 3u);
}

TEST(SessionTracker, ProtocolFaults) {
    struct Case {
        std::vector<std::string> lines;
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {{heartbeat(1, 0)}, "message_before_hello", "hello より前に、ほかのメッセージが届いた"},
        {{kHello, kHello}, "unexpected_hello", "hello が 2 回届いた"},
        {{R"({"type": "hello", "protocol": 4, "runner_version": "1", "arch": "x64"})"}, "protocol_mismatch",
         "やりとりの版が合わない（実行役 4、監視役 5）"},
        {{R"({"type": "hello", "protocol": 5, "runner_version": "1", "arch": "x86"})"}, "arch_mismatch",
         "実行役のアーキテクチャが x64 ではない（x86）"},
        {{kHello, heartbeat(4, 0), heartbeat(4, 0)}, "bad_sequence", "合図の通し番号が増えていない"},
        {{kHello, heartbeat(1, 5), heartbeat(2, 0), heartbeat(3, 5)}, "bad_sequence", "作業の単位の番号が戻った"},
        {{kHello, result("load"), result("load")}, "unexpected_result", "指示を出していないのに、結果が届いた"},
        {{kHello, "[1]"}, "not_object", "実行役から、決まりに合わない行が届いた: いちばん外側がオブジェクトではない"},
        {{kHello, R"({"type": "bogus"})"}, "unknown_type", "実行役から、決まりに合わない行が届いた: 知らない種類のメッセージ"},
        {{kHello, std::string("{\"a\": \"\0\"}", 10)}, "nul_byte", "実行役から、決まりに合わない行が届いた: 行の中に 0 のバイトがある"},
        {{kHello, "{\"a\": \"\xFF\"}"}, "bad_utf8", "実行役から、決まりに合わない行が届いた: UTF-8 として正しくない"},
        {{kHello, "{\"a\": " + std::string(40, '[') + "}"}, "too_deep", "実行役から、決まりに合わない行が届いた: JSON の入れ子が深すぎる"},
        {{kHello, R"({"type": "heartbeat", "seq": 1.5, "unit": 0, "call": null, "call_ms": 0})"}, "bad_field",
         "実行役から、決まりに合わない行が届いた: 「seq」がない、または整数ではない"},
    };
    for (const auto& c : cases) {
        Fixture f;
        for (const auto& l : c.lines) f.t.on_line(l, 1010);
        EXPECT_TRUE(f.t.stopped) << c.code;
        EXPECT_EQ(f.t.outcome, SessionOutcome::runner_error) << c.code;
        EXPECT_EQ(f.t.code, c.code);
        EXPECT_EQ(f.t.message, c.message);
    }
    Fixture units;
    for (const auto& l : {std::string(kHello), heartbeat(1, 5), heartbeat(2, 5), heartbeat(3, 0), heartbeat(4, 6)})
        units.t.on_line(l, 1010);
    EXPECT_FALSE(units.t.stopped);
    EXPECT_EQ(units.t.last_unit, 6u);

    Fixture wrong;
    wrong.hello();
    wrong.t.command_sent("load", 100, 1010);
    wrong.t.on_line(result("run"), 1020);
    EXPECT_EQ(wrong.t.code, "unexpected_result");
    EXPECT_EQ(wrong.t.message, "待っていた指示（load）とは違う結果（run）が届いた");
}

TEST(SessionTracker, LineRateWindow) {
    Fixture f;
    f.hello(1000);
    for (int i = 0; i < 4999; ++i) f.t.on_line(R"({"type": "progress", "current": 1, "total": 2})", 1500);
    EXPECT_FALSE(f.t.stopped);  // 5000 lines in the window, hello included
    f.t.on_line(R"({"type": "progress", "current": 1, "total": 2})", 2000);  // a new window
    EXPECT_FALSE(f.t.stopped);
    for (int i = 0; i < 4999; ++i) f.t.on_line(R"({"type": "progress", "current": 1, "total": 2})", 2999);
    EXPECT_FALSE(f.t.stopped);
    f.t.on_line(R"({"type": "progress", "current": 1, "total": 2})", 2999);
    EXPECT_EQ(f.t.code, "message_flood");
    EXPECT_EQ(f.t.message, "実行役が 1 秒に 5000 行を超えて送ってきた");
}

TEST(SessionTracker, ExitCodes) {
    // An end before any command, without a crash record, is not the plug-in's
    // (it was never called): a runner killed from outside (code 0 on Wine) or
    // a program that is not our runner. Once a command went out, an end
    // without notice is the plug-in's crash.
    struct Case {
        bool hello;
        bool command;
        bool shutdown;
        std::uint32_t exit;
        SessionOutcome outcome;
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {true, true, true, 0, SessionOutcome::completed, "ok", "正しく終わった"},
        {true, true, true, 3, SessionOutcome::crashed, "exit_without_notice",
         "実行役が、終わる指示を受ける前に勝手に終わった（終了コード 3）"},
        {true, true, false, 0, SessionOutcome::crashed, "exit_without_notice",
         "実行役が、終わる指示を受ける前に勝手に終わった（終了コード 0）"},
        {true, true, false, 0xC0000005u, SessionOutcome::crashed, "exit_without_notice",
         "実行役が落ちた（知らせなし。終了コードは例外のコード 0xC0000005）"},
        {false, false, false, 1, SessionOutcome::runner_error, "ended_before_plugin",
         "実行役が、やりとりを始める前に終わった（終了コード 1。落ちたときの記録はない）。外から終わらせられたか、"
         "実行役のファイルが別のプログラムか壊れたものに入れ替わっている。プラグインを呼ぶ前なので、プラグインのせいではない"},
        {false, false, false, 0, SessionOutcome::runner_error, "ended_before_plugin",
         "実行役が、やりとりを始める前に終わった（終了コード 0。"},
        {true, false, false, 0, SessionOutcome::runner_error, "ended_before_plugin",
         "実行役が、プラグインを呼ぶ前に終わった（終了コード 0。"},
        {false, false, false, 0xC0000005u, SessionOutcome::runner_error, "ended_before_plugin",
         "実行役が、やりとりを始める前に終わった（終了コード 例外のコード 0xC0000005。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Fixture f;
        if (c.hello) f.hello();
        if (c.command) {
            f.t.command_sent("load", 100, 1001);
            f.t.on_line(result("load"), 1002);
        }
        if (c.shutdown) f.t.shutdown_sent(1003);
        f.t.on_runner_exit(c.exit, 1004);
        EXPECT_EQ(f.t.outcome, c.outcome);
        EXPECT_EQ(f.t.code, c.code);
        EXPECT_TRUE(f.t.message.starts_with(c.message)) << f.t.message;
        if (c.exit >= 0xC0000000u) {
            EXPECT_EQ(f.t.exception_code, c.exit);
        }
    }
}

TEST(SessionTracker, TimeChecksAreStrict) {
    {
        Fixture f;
        f.t.tick(11000);
        EXPECT_FALSE(f.t.stopped);
        f.t.tick(11001);
        EXPECT_EQ(f.t.code, "no_hello");
        EXPECT_TRUE(f.t.message.starts_with("実行役が、起動してから 10 秒たっても、やりとりを始めない（")) << f.t.message;
        // Before hello the plug-in is not loaded: not its hang.
        EXPECT_EQ(f.t.outcome, SessionOutcome::runner_error);
        EXPECT_EQ(f.t.limit, 10000u);
        EXPECT_EQ(f.t.observed, 10001u);
    }
    {
        Fixture f;
        f.hello();
        f.t.on_line(heartbeat(1, 0, "setActive"), 1000);
        f.t.tick(6000);
        EXPECT_FALSE(f.t.stopped);
        f.t.tick(6001);
        EXPECT_EQ(f.t.code, "heartbeat_timeout");
        EXPECT_EQ(f.t.message, "固まった: 生存の合図が 5000 ミリ秒途切れた");
        EXPECT_EQ(f.t.call, "setActive");
    }
    {
        Fixture f;
        f.hello();
        f.t.on_line(heartbeat(1, 2, "process"), 1000);
        f.t.command_sent("run", 2000, 1000);
        f.t.on_line(heartbeat(2, 2, "process", 2000), 3000);
        f.t.tick(3000);
        EXPECT_FALSE(f.t.stopped);
        f.t.on_line(heartbeat(3, 2, "process", 2251), 3001);
        f.t.tick(3001);
        EXPECT_EQ(f.t.code, "call_limit");
        EXPECT_EQ(f.t.message, "固まった: 作業が上限（2000 ミリ秒）を超えた。呼んでいたもの: process");
        EXPECT_EQ(f.t.limit, 2000u);
        EXPECT_EQ(f.t.observed, 2001u);
    }
    {
        // No unit current while the result is awaited: the step limit still holds.
        Fixture f;
        f.hello();
        f.t.command_sent("run", 2000, 1000);
        for (std::uint64_t s = 1; s <= 12; ++s) {
            f.t.on_line(heartbeat(s, 0), 1000 + s * 250);
            f.t.tick(1000 + s * 250);
        }
        EXPECT_TRUE(f.t.stopped);
        EXPECT_EQ(f.t.code, "call_limit");
        EXPECT_EQ(f.t.message, "固まった: 作業が上限（2000 ミリ秒）を超えた。呼んでいたもの: （分からない）");
    }
    {
        WatchLimits l;
        l.run_limit_ms = 7200000;
        Fixture f(l);
        f.hello();
        for (std::uint64_t now = 1000; now <= 7201001; now += 1000) {
            f.t.on_line(heartbeat(now, 0), now);
            f.t.tick(now);
        }
        f.t.tick(7201001);
        EXPECT_EQ(f.t.code, "run_time");
        EXPECT_EQ(f.t.outcome, SessionOutcome::guard);
        EXPECT_EQ(f.t.message, "歯止め: 1 回の実行の時間が上限（7200 秒）を超えた");
    }
    {
        // A runner that will not end after "shutdown" is not a clean completion.
        Fixture f;
        f.hello();
        f.t.command_sent("load", 100, 1000);
        f.t.on_line(result("load"), 1001);
        f.t.shutdown_sent(1002);
        f.t.tick(6002);
        EXPECT_FALSE(f.t.stopped);
        f.t.tick(6003);
        EXPECT_EQ(f.t.outcome, SessionOutcome::hung);
        EXPECT_EQ(f.t.code, "shutdown_timeout");
    }
}

TEST(SessionTracker, EventStopsAndLimits) {
    WatchLimits l;
    l.job_memory_max_bytes = 512ull << 20;
    l.system_free_min_bytes = 2048ull << 20;
    l.max_processes = 4;
    {
        Fixture f(l);
        f.t.stop_too_many_processes(4, 1);
        EXPECT_FALSE(f.t.stopped);
        f.t.stop_too_many_processes(5, 1);
        EXPECT_EQ(f.t.message, "歯止め: Job の中のプロセス（5 個）が上限（4 個）を超えた");
        EXPECT_EQ(f.t.observed, 5u);
    }
    {
        Fixture f(l);
        f.t.stop_job_memory(600ull << 20, 1);
        EXPECT_EQ(f.t.message, "歯止め: 実行役（Job 全体）のメモリが上限（512 MB）に達した");
        EXPECT_EQ(f.t.limit, 512ull << 20);
    }
    {
        Fixture f(l);
        f.t.stop_system_memory(2048ull << 20, 1);
        EXPECT_FALSE(f.t.stopped);
        f.t.stop_system_memory(1000ull << 20, 1);
        EXPECT_EQ(f.t.message, "歯止め: PC 全体の空きメモリ（1000 MB）が、残す量（2048 MB）を切った");
    }
    {
        Fixture f(l);
        f.t.stop_process_limit(4, 1);
        EXPECT_EQ(f.t.message, "歯止め: Job の中のプロセスが上限（4 個）に達した");
    }
    {
        Fixture f(l);
        f.t.stop_line_too_long(1);
        EXPECT_EQ(f.t.message, "実行役が、上限（1048576 バイト）を超える長さの行を送ってきた");
    }
    {
        Fixture f(l);
        proto::CrashInfo c;
        c.valid = true;
        c.exception_code = 0xC0000005u;
        c.module_path = "C:\\p.dll";
        c.call = "IAudioProcessor::process";
        c.guard_side = 2;
        f.t.stop_crashed(c, 1);
        EXPECT_EQ(f.t.message, "実行役が落ちた（例外のコード 0xC0000005）");
        EXPECT_EQ(f.t.call, "IAudioProcessor::process");
        EXPECT_EQ(f.t.module, "C:\\p.dll");
        EXPECT_EQ(f.t.guard_side, 2u);
    }
    {
        // A record that names no call in progress: the call the last
        // heartbeat sampled (a long-past load) is not put in its place.
        Fixture f(l);
        f.hello();
        f.t.on_line(heartbeat(1, 1, "LoadLibrary"), 1100);
        proto::CrashInfo c;
        c.valid = true;
        c.exception_code = 0xC0000005u;
        c.heap = proto::HeapState::damaged;
        c.heap_call = "IAudioProcessor::process";
        f.t.stop_crashed(c, 1200);
        EXPECT_EQ(f.t.call, "");
        EXPECT_EQ(f.t.heap, proto::HeapState::damaged);
        EXPECT_EQ(f.t.heap_call, "IAudioProcessor::process");
    }
    {
        Fixture f(l);
        f.t.on_line(heartbeat(1, 1, "x"), 1);  // before hello: stops
        Fixture g(l);
        g.hello();
        g.t.stop(SessionOutcome::completed, "ok", "");
        EXPECT_TRUE(g.t.call.empty());
    }
    EXPECT_EQ(outcome_name(SessionOutcome::launch_failed), "launch_failed");
    EXPECT_EQ(outcome_name(static_cast<SessionOutcome>(9)), "launch_failed");
    EXPECT_EQ(outcome_name(SessionOutcome::cancelled), "cancelled");
}

TEST(SessionTracker, DataBoundsAndKeptEntries) {
    Fixture f;
    f.hello();
    f.t.data_bytes = kMaxDataBytes - 10;
    proto::RunnerMessage m;
    m.type = proto::RunnerMessage::Type::data;
    m.kind = "note";
    m.payload = std::string(10, 'x');
    f.t.on_message(m, 1);
    EXPECT_FALSE(f.t.stopped);
    EXPECT_EQ(f.t.data_bytes, kMaxDataBytes);
    m.payload = "y";
    f.t.on_message(m, 1);
    EXPECT_EQ(f.t.code, "too_much_data");
    EXPECT_EQ(f.t.data.size(), 1u);

    Fixture g;
    g.hello();
    proto::RunnerMessage log;
    log.type = proto::RunnerMessage::Type::log;
    for (int i = 0; i < 250; ++i) g.t.on_message(log, 1);
    EXPECT_EQ(g.t.logs.size(), 200u);
}

// A test past its limit whose plug-in kept returning from its calls (or
// whose steps kept coming) ran out of time; a call that never returns, or a
// runner that shows no sign of work, is a hang.
TEST(SessionTracker, OutOfTimeIsToldApartFromAHang) {
    struct Case {
        const char* name;
        bool calls_return;
        bool steps;
        SessionOutcome outcome;
        const char* code;
    };
    const Case cases[] = {
        {"calls return", true, false, SessionOutcome::guard, "test_time"},
        {"steps come", false, true, SessionOutcome::guard, "test_time"},
        {"one call never returns", false, false, SessionOutcome::hung, "call_limit"},
        {"short calls of one name", false, false, SessionOutcome::guard, "test_time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.hello();
        f.t.command_sent("run", 2000, 1000);
        for (std::uint64_t s = 1; s <= 12 && !f.t.stopped; ++s) {
            const std::uint64_t now = 1000 + s * 250;
            // A call that never returns is older at every heartbeat; short
            // calls of one name each read as just begun.
            const bool short_calls = std::string_view(c.name) == "short calls of one name";
            f.t.on_line(heartbeat(s, 2, c.calls_return && s % 2 == 0 ? nullptr : "IAudioProcessor::process",
                                  short_calls ? 0 : (s - 1) * 250),
                        now);
            if (c.steps) {
                proto::RunnerMessage step;
                step.type = proto::RunnerMessage::Type::data;
                step.kind = "test_step";
                f.t.on_message(step, now);
            }
            f.t.tick(now);
        }
        ASSERT_TRUE(f.t.stopped);
        EXPECT_EQ(outcome_name(f.t.outcome), outcome_name(c.outcome));
        EXPECT_EQ(f.t.code, c.code);
        if (c.outcome == SessionOutcome::guard)
            EXPECT_EQ(f.t.message,
                      "テストの時間が上限（2000 ミリ秒）に達したので、終わる前に止めた。プラグインは動き続けていた（呼び出しは戻っていて、固まってはいない）");
    }
}

// The slow calls of the step in progress, as the heartbeats saw them: each
// call as long as it had run when last seen, short ones not at all, and
// every command starts them afresh.
TEST(SessionTracker, SlowCallsOfTheStepAreCountedAsTheHeartbeatsSawThem) {
    Fixture f;
    f.hello();
    f.t.command_sent("run", 60000, 1000);
    std::uint64_t seq = 0;
    const auto beat = [&](const char* call, std::uint64_t call_ms) {
        ++seq;
        f.t.on_line(heartbeat(seq, 2, call, call_ms), 1000 + seq * 250);
    };
    beat("getState", 50);             // one call seen three times
    beat("getState", 300);
    beat("getState", 550);
    beat("setState", 120);            // another, seen once
    beat("setState", 30);             // a new call of the same name: short
    beat(nullptr, 0);
    beat("setParamNormalized", 390);  // still running when the session stops
    f.t.stop(SessionOutcome::guard, "test_time", "");
    EXPECT_EQ(f.t.slow_calls.count, 3u);
    EXPECT_EQ(f.t.slow_calls.total_ms, 550u + 120u + 390u);
    ASSERT_EQ(f.t.slow_calls.slowest.size(), 3u);
    EXPECT_EQ(f.t.slow_calls.slowest[0].name, "getState");
    EXPECT_EQ(f.t.slow_calls.slowest[0].ms, 550u);
    EXPECT_EQ(f.t.slow_calls.slowest[2].name, "setState");

    Fixture g;
    g.hello();
    g.t.command_sent("run", 60000, 1000);
    g.t.on_line(heartbeat(1, 2, "getState", 400), 1250);
    g.t.on_line(heartbeat(2, 0, nullptr, 0), 1500);
    g.t.on_line(result("run"), 1600);
    g.t.command_sent("run", 60000, 2000);
    g.t.on_line(heartbeat(3, 3, "process", 10), 2250);
    g.t.stop(SessionOutcome::guard, "test_time", "");
    EXPECT_EQ(g.t.slow_calls.count, 0u);
}

}  // namespace session_tracker_test

namespace session_tracker_test {

// A runner writing a long record sends its heartbeat only after it: every
// message it sends, and bytes of a line still arriving, show it alive. A
// silence longer than the limit after them is still a stop.
TEST(SessionTracker, AnyMessageOrArrivingLineIsASignOfLife) {
    struct Case {
        const char* name;
        bool lines;
        bool bytes;
        bool stops;
    };
    const Case cases[] = {
        {"data lines keep coming", true, false, false},
        {"one long line keeps arriving", false, true, false},
        {"nothing comes", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.hello();
        f.t.on_line(heartbeat(1, 1), 1000);
        f.t.command_sent("scan", 60000, 1000);
        for (std::uint64_t now = 2000; now <= 12000 && !f.t.stopped; now += 1000) {
            if (c.lines) f.t.on_line(R"({"type": "data", "kind": "parameters", "payload": {}})", now);
            if (c.bytes) f.t.on_bytes(now);
            f.t.tick(now);
        }
        EXPECT_EQ(f.t.stopped, c.stops);
        if (c.stops) EXPECT_EQ(f.t.code, "heartbeat_timeout");
        if (c.stops) continue;
        f.t.tick(12000 + 5000);
        EXPECT_FALSE(f.t.stopped);
        f.t.tick(12000 + 5001);
        EXPECT_EQ(f.t.code, "heartbeat_timeout");
        EXPECT_EQ(f.t.observed, 5001u);
    }
    // Bytes before hello say nothing: the hello wait still holds.
    Fixture f;
    f.t.on_bytes(5000);
    EXPECT_EQ(f.t.last_heartbeat_at, 1000u);
}

}  // namespace session_tracker_test

namespace session_tracker_test {

// A scan's limit is one class's: the time between two classes (the record of
// the last one being sent) counts from the end of its unit, not from the
// command, and the runner's count of its classes is a sign of work. A gap
// longer than the limit with no sign of work is still a hang.
TEST(SessionTracker, EachClassOfAScanHasItsOwnLimit) {
    struct Case {
        const char* name;
        std::uint64_t gap_ms;
        bool progress;
        const char* code;  // empty: not stopped
    };
    const Case cases[] = {
        {"classes and gaps within the limit", 1500, false, ""},
        {"a long gap with the scan's count coming", 4000, true, "test_time"},
        {"a long gap with nothing", 4000, false, "call_limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.hello();
        f.t.command_sent("scan", 2000, 1000);
        std::uint64_t now = 1000, seq = 0;
        // Three classes of 1.5 s each, every one followed by the gap: far
        // more than 2 s in all.
        for (std::uint64_t unit = 1; unit <= 3 && !f.t.stopped; ++unit) {
            for (std::uint64_t t = 0; t < 1500 && !f.t.stopped; t += 250, now += 250) {
                f.t.on_line(heartbeat(++seq, unit, "IComponent::getBusInfo"), now);
                f.t.tick(now);
            }
            for (std::uint64_t t = 0; t < c.gap_ms && !f.t.stopped; t += 250, now += 250) {
                f.t.on_line(heartbeat(++seq, 0), now);
                if (c.progress) f.t.on_line(R"({"type": "progress", "current": 1, "total": 3})", now);
                f.t.tick(now);
            }
        }
        EXPECT_EQ(f.t.code, c.code);
    }
}

}  // namespace session_tracker_test
