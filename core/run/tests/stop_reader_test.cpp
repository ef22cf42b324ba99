#include "core/run/stop_reader.h"

#include <gtest/gtest.h>

#include "core/catalogue/catalogue_ids.h"

namespace quarnel::core {
namespace {

constexpr std::uint64_t MB = 1 << 20;

// A session that stopped so, after the load step came back (or not).
SessionResult stopped(SessionOutcome outcome, std::string code, std::string message, bool loaded = true) {
    SessionResult s;
    s.outcome = outcome;
    s.code = std::move(code);
    s.message = std::move(message);
    if (loaded) s.results.push_back(ResultEntry{"load", true, "", "", 0});
    return s;
}

std::optional<RunnerTestProgress> step_at(std::string label, std::uint64_t index, std::uint64_t total) {
    RunnerTestProgress p;
    p.label = std::move(label);
    p.index = index;
    p.total = total;
    return p;
}

// What each stop makes of the test it fell on, by the rules of whose it was.
TEST(StopReader, EachStopIsReadByWhoseItWas) {
    const auto guard = [](std::string code, std::uint64_t limit, std::uint64_t observed) {
        SessionResult s = stopped(SessionOutcome::guard, std::move(code), "歯止め: M");
        s.limit = limit;
        s.observed = observed;
        return s;
    };
    SessionResult ours = stopped(SessionOutcome::crashed, "crashed", "例外 0xC0000005");
    ours.location = "runner";
    ours.heap = protocol::HeapState::sound;
    // Our stream faulted on the address the plug-in's getState handed it.
    SessionResult under_call = ours;
    under_call.call = "IComponent::getState [S]";
    under_call.call_kind = protocol::CrashCall::plugin;
    under_call.crash_thread = protocol::CrashThread::main;
    // Our renderer faulted after the plug-in wrote past a heap buffer.
    SessionResult heap = ours;
    heap.heap = protocol::HeapState::damaged;
    heap.heap_call = "IAudioProcessor::process（ブロック 2、1024 サンプル） [S]";
    // What the main thread was inside while our audio thread faulted with
    // the heaps sound: still ours.
    SessionResult other_thread = ours;
    other_thread.call = "IEditController::setParamNormalized [S]";
    other_thread.call_kind = protocol::CrashCall::other_thread;
    other_thread.crash_thread = protocol::CrashThread::audio;
    SessionResult memory = guard("system_memory", 3000 * MB, 3900 * MB);
    memory.available_at_start_bytes = 4000 * MB;
    memory.limits.system_free_min_bytes = 3000 * MB;
    memory.peak_job_memory_bytes = 200 * MB;
    // Cut by the time limit while the plug-in's own calls took most of it,
    // or while they were slow only now and then.
    const auto cut_with_calls = [&guard](std::uint64_t each_ms, std::uint64_t count) {
        SessionResult s = guard("test_time", 60000, 60010);
        for (std::uint64_t i = 0; i < count; ++i) count_slow_call(s.slow_calls, "setParamNormalized", each_ms);
        count_slow_call(s.slow_calls, "getState", each_ms + 10);
        return s;
    };
    const std::string cut_end = "。最後まで走らなかったので、判定していない（テスト 1 件の上限を長くすれば、最後まで走る）";

    struct Case {
        const char* name;
        SessionResult session;
        const char* phase;
        std::string_view test;
        std::optional<RunnerTestProgress> step;
        Verdict verdict;
        const char* code;
        std::string message;  // "~" + part: the message holds the part
        bool against_plugin;
    };
    const Case cases[] = {
        {"a crash in a test", stopped(SessionOutcome::crashed, "crashed", "例外 0xC0000005"), "test",
         test_id::kLoadBlockSizes, std::nullopt, Verdict::crashed, "crashed", "落ちた: 例外 0xC0000005", true},
        {"a crash in the load", stopped(SessionOutcome::crashed, "crashed", "例外 0xC0000005", false), "load",
         test_id::kLoadBlockSizes, std::nullopt, Verdict::crashed, "crashed",
         "テストの前の読み込みの途中で、落ちた: 例外 0xC0000005", true},
        {"a hang in the unload", stopped(SessionOutcome::hung, "call_limit", "止まった"), "unload",
         test_id::kLoadBlockSizes, std::nullopt, Verdict::crashed, "hung", "テストのあとの片づけ（解放）の途中で、止まった",
         true},
        {"a crash in our own code", ours, "test", test_id::kLoadBlockSizes, std::nullopt, Verdict::not_run,
         "runner_crashed", "~実行役（Quarnel 自身のコード）の中で落ちた: 例外 0xC0000005", true},
        {"our crash is no record of a reference test", ours, "test", test_id::kRefOversizedBlock, std::nullopt,
         Verdict::not_run, "runner_crashed", "~。落ちたのは Quarnel の側なので", true},
        {"our code under the plug-in's call is the plug-in's crash", under_call, "test", test_id::kStateRoundtripParams,
         std::nullopt, Verdict::crashed, "crashed",
         "~。落ちたのは実行役（Quarnel）のコードの中だが、そのスレッドはプラグインの IComponent::getState [S] の最中だった", true},
        {"our code on a heap the plug-in damaged, in a reference test", heap, "test", test_id::kRefOversizedBlock,
         std::nullopt, Verdict::reference, "crashed",
         "~その前に、プラグインの IAudioProcessor::process（ブロック 2、1024 サンプル） [S] のあとで、プロセスのヒープが壊れて"
         "いるのが見つかった（プラグインがバッファーの外に書いた）ので、プラグインが落としたものとする（参考。", true},
        {"our code with another thread in a call and the heaps sound", other_thread, "test", test_id::kLoadBlockSizes,
         std::nullopt, Verdict::not_run, "runner_crashed", "~。落ちたのは Quarnel の側なので", true},
        {"our time limit in a test that told its step", guard("test_time", 5000, 5001), "test",
         test_id::kLoadBlockSizes, step_at("", 3, 10), Verdict::not_run, "time_limit", "~" + cut_end, false},
        {"our time limit in a test that tells no step", guard("test_time", 5000, 5001), "test",
         test_id::kLoadBlockSizes, std::nullopt, Verdict::not_run, "time_limit",
         "歯止め: M。このテストは途中の区切りを知らせないので、どこまで進んだかは分からない" + cut_end, false},
        {"our time limit cut a test whose slow calls took the time", cut_with_calls(300, 150), "test",
         test_id::kLoadInstancesMany, step_at("", 3, 10), Verdict::warn, "slow_calls",
         "~。プラグインの呼び出しが遅く、時間の多くをそれが使っていた: 100 ミリ秒以上かかった呼び出しが 151 回、合わせて少なくとも "
         "45310 ミリ秒（60010 ミリ秒のうち）。遅かったもの（少なくともこれだけかかった）: getState 310 ミリ秒、setParamNormalized 300 ミリ秒",
         true},
        {"a few slow calls do not make the cut the plug-in's", cut_with_calls(300, 10), "test",
         test_id::kLoadInstancesMany, step_at("", 3, 10), Verdict::not_run, "time_limit", "~" + cut_end, false},
        {"slow calls in a hang keep it a hang", [&] {
             SessionResult s = stopped(SessionOutcome::hung, "call_limit", "止まった");
             for (int i = 0; i < 200; ++i) count_slow_call(s.slow_calls, "setState", 400);
             s.observed = 60000;
             return s;
         }(),
         "test", test_id::kLoadBlockSizes, std::nullopt, Verdict::crashed, "hung", "~止まった", true},
        {"the time limit in the unload is the plug-in's", guard("test_time", 5000, 5001), "unload",
         test_id::kLoadBlockSizes, std::nullopt, Verdict::fail, "guard_test_time",
         "テストのあとの片づけ（解放）の途中で、歯止め: M（上限 5000、そのとき 5001）", true},
        {"the editors this PC holds", guard("job_memory", 100, 120), "test", test_id::kUiManyEditors,
         step_at("open-3", 3, 8), Verdict::warn, "limit_reached",
         "3 個目のエディターを開いている途中で、歯止め: M（上限 100、そのとき 120）。この PC では 2 個まで（プラグインの問題とは言い切れない）",
         true},
        {"a crash is no limit", stopped(SessionOutcome::crashed, "crashed", "例外 0xC0000005"), "test",
         test_id::kUiManyEditors, step_at("open-3", 3, 8), Verdict::crashed, "crashed",
         "3 個目のエディターを開いている途中で、落ちた: 例外 0xC0000005", true},
        {"the PC's memory is not the plug-in's", memory, "test", test_id::kUiManyEditors, step_at("open-3", 3, 8),
         Verdict::not_run, "system_memory_low", "~プラグインのせいとは言えず、判定していない", false},
        {"a reference test keeps its crash as a record", stopped(SessionOutcome::crashed, "crashed", "例外 0xC0000005"),
         "test", test_id::kRefOversizedBlock, std::nullopt, Verdict::reference, "crashed",
         "~落ちた: 例外 0xC0000005（参考。仕様の外の呼び方なので、記録だけで、問題とはしない）", true},
        {"a reference test keeps a guard's stop", guard("job_memory", 100, 120), "test", test_id::kRefLocale,
         std::nullopt, Verdict::reference, "guard_job_memory", "~（上限 100、そのとき 120）（参考。合否に入れない）", true},
        {"a runner that never said hello", stopped(SessionOutcome::runner_error, "no_hello", "実行役が、起動してから", false),
         "load", test_id::kLoadBlockSizes, std::nullopt, Verdict::not_run, "runner_error",
         "テストの前の読み込みの途中で、プラグインを呼ぶ前に実行役が止まったので、判定できない: 実行役が、起動してから", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestDefinition* test = find_test_definition(c.test);
        ASSERT_NE(test, nullptr);
        const StopReading r = read_stop(c.session, ScanData{}, c.phase, *test, c.step);
        EXPECT_EQ(verdict_name(r.verdict), verdict_name(c.verdict));
        EXPECT_EQ(r.code, c.code);
        if (c.message.starts_with("~"))
            EXPECT_NE(r.message.find(c.message.substr(1)), std::string::npos) << r.message;
        else
            EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.against_plugin, c.against_plugin);
    }
}

// A stop falls on the load, on the test that had not come back, or on the
// batch's last test in the unload.
TEST(StopReader, AStopFallsOnThePhaseItCameIn) {
    const SessionResult before_load = stopped(SessionOutcome::crashed, "crashed", "", false);
    const SessionResult after_load = stopped(SessionOutcome::crashed, "crashed", "");
    struct Case {
        const SessionResult* session;
        std::size_t finished, batch;
        const char* phase;
        std::size_t position;
    };
    const Case cases[] = {
        {&before_load, 0, 3, "load", 0},
        {&after_load, 1, 3, "test", 1},
        {&after_load, 0, 1, "test", 0},
        {&after_load, 3, 3, "unload", 2},
    };
    for (const Case& c : cases) {
        const StopPlace place = place_of_stop(*c.session, c.finished, c.batch);
        EXPECT_EQ(place.phase, c.phase) << c.finished << "/" << c.batch;
        EXPECT_EQ(place.position, c.position) << c.finished << "/" << c.batch;
    }
}

}  // namespace
}  // namespace quarnel::core
