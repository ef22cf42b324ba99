// Whether a run stopped before its end and why, read from its record, and
// the words every head of a run gives it; whether a run was narrowed.
#include <gtest/gtest.h>

#include "core/run_model/narrowed.h"
#include "core/run_model/run_stop.h"

namespace quarnel::core::run_model {
namespace {

run_model::Test test_of(const char* verdict, const char* code, const char* message, bool own_stop = false) {
    run_model::Test t;
    t.verdict = verdict;
    t.code = code;
    t.message = message;
    if (own_stop) t.stop = Stop{"guard", "system_memory", "止めた", "test", "", 0, 0, std::nullopt};
    return t;
}

TEST(RunStop, ReadFromTheTestsItLeftUnrunOrTheScan) {
    const run_model::Test pass = test_of("pass", "", "");
    const run_model::Test memory = test_of("not_run", "system_memory_low", "空きメモリが足りないので、実行役を起動しなかった");
    const run_model::Test memory_stopped = test_of("not_run", "system_memory_low", "実行役を止めた", true);
    const run_model::Test time_limit = test_of("not_run", "time_limit", "1 回の実行の時間の上限（60 秒）を超えたので、実行していない");
    const run_model::Test own_time_limit = test_of("not_run", "time_limit", "テスト 1 件の上限", true);
    const run_model::Test cancelled = test_of("not_run", "cancelled", "使う人が止めたので、実行していない");
    const run_model::Test copy = test_of("not_run", "copy_changed", "写したプラグインが変わった");
    const run_model::Test no_editor = test_of("not_run", "no_desktop", "画面がない");
    struct Case {
        const char* what;
        std::vector<run_model::Test> tests;
        std::optional<Stop> scan;
        RunStopCause cause;
        const char* reason;
        std::int64_t left;
        const char* text;
    };
    const Case cases[] = {
        {"a whole run", {pass, no_editor, pass}, std::nullopt, RunStopCause::none, "", 0, ""},
        // The guard stopped one test's session, then no runner started for
        // the rest: the rest tell the run's stop.
        {"the memory guard", {pass, memory_stopped, memory, memory}, std::nullopt, RunStopCause::memory,
         "空きメモリが足りないので、実行役を起動しなかった", 2,
         "PC の空きメモリが歯止めを切ったので、途中で止まった実行です。空きメモリが足りないので、実行役を起動しなかった。"
         "残りの 2 件は「未実施」です。"},
        // A guard that stopped a test whose run went on stopped no run.
        {"the guard on one test", {pass, memory_stopped, pass}, std::nullopt, RunStopCause::none, "", 0, ""},
        {"the run's time limit", {pass, no_editor, time_limit}, std::nullopt, RunStopCause::time_limit,
         "1 回の実行の時間の上限（60 秒）を超えたので、実行していない", 1,
         "1 回の実行の時間の上限で、途中で止まった実行です。1 回の実行の時間の上限（60 秒）を超えたので、実行していない。"
         "残りの 1 件は「未実施」です。"},
        {"a test's own time limit", {pass, own_time_limit, pass}, std::nullopt, RunStopCause::none, "", 0, ""},
        {"the user", {pass, cancelled, cancelled, cancelled}, std::nullopt, RunStopCause::user,
         "使う人が止めたので、実行していない", 3, "使う人が途中で止めた実行です。残りの 3 件は「未実施」です。"},
        {"our copy changed", {pass, copy}, std::nullopt, RunStopCause::copy_changed, "写したプラグインが変わった", 1,
         "プラグインの写しが変わったので、途中で止めた実行です。写したプラグインが変わった。残りの 1 件は「未実施」です。"},
        // The first stop the record shows is the run's.
        {"a stop after the time limit", {time_limit, cancelled}, std::nullopt, RunStopCause::time_limit,
         "1 回の実行の時間の上限（60 秒）を超えたので、実行していない", 1, nullptr},
        // Stopped at its scan, the run holds no test.
        {"no runner for the scan",
         {},
         Stop{"launch_failed", "system_memory_low", "実行役を起動しなかった。ほかのアプリを閉じて、やり直してほしい", "", "", 0, 0,
              std::nullopt},
         RunStopCause::memory, "実行役を起動しなかった。ほかのアプリを閉じて、やり直してほしい", 0,
         "PC の空きメモリが歯止めを切ったので、途中で止まった実行です。実行役を起動しなかった。ほかのアプリを閉じて、やり直してほしい。"},
        {"the scan stopped by the user", {}, Stop{"cancelled", "cancelled", "使う人が止めた", "", "", 0, 0, std::nullopt},
         RunStopCause::user, "使う人が止めた", 0, "使う人が途中で止めた実行です。"},
        {"a scan that crashed", {}, Stop{"crashed", "crashed", "落ちた", "", "", 0, 0, std::nullopt}, RunStopCause::none, "", 0,
         ""},
    };
    for (const Case& c : cases) {
        Document d;
        d.tests = c.tests;
        d.facts.outcome = c.scan;
        const RunStop stop = run_stop(d);
        EXPECT_EQ(stop.cause, c.cause) << c.what;
        EXPECT_EQ(stop.reason, c.reason) << c.what;
        EXPECT_EQ(stop.left, c.left) << c.what;
        if (c.text) EXPECT_EQ(run_stop_text(stop), c.text) << c.what;
        // The listing's name of the cause reads back as the cause.
        EXPECT_EQ(run_stop_cause_named(run_stop_cause_name(stop.cause)), c.cause) << c.what;
    }
    EXPECT_EQ(run_stop_word(RunStopCause::memory), "メモリ不足で止まった");
    EXPECT_EQ(run_stop_word(RunStopCause::none), "");
}

// A stop that left no test to carry it (our copy found changed as the last
// session ended, the user's stop after the last test) is read from the
// document's error, which the head's sentence of it fills; any other error
// says no stop, and neither does one of a run that was not planned.
TEST(RunStop, ReadFromTheDocumentsErrorWhenNoTestCarriesIt) {
    struct Case {
        const char* what;
        RunStop written;
        bool planned;
        const char* error;
        RunStopCause cause;
    };
    const Case cases[] = {
        {"our copy changed", {RunStopCause::copy_changed, "copy_changed", "写しが変わった", 0}, true, nullptr,
         RunStopCause::copy_changed},
        {"with tests left", {RunStopCause::copy_changed, "copy_changed", "写しが変わった", 3}, true, nullptr,
         RunStopCause::copy_changed},
        {"the user's stop", {RunStopCause::user, "cancelled", "", 0}, true, nullptr, RunStopCause::user},
        {"another error", {}, true, "バンドルの中を全部は読めなかった", RunStopCause::none},
        {"not planned", {RunStopCause::copy_changed, "copy_changed", "写しが変わった", 0}, false, nullptr,
         RunStopCause::none},
    };
    for (const Case& c : cases) {
        Document d;
        d.tests = {test_of("pass", "", "")};
        d.plan.planned = c.planned;
        d.scan["error"] = c.error ? std::string(c.error) : run_stop_text(c.written);
        const RunStop stop = run_stop(d);
        EXPECT_EQ(stop.cause, c.cause) << c.what;
        if (c.cause == RunStopCause::none) continue;
        EXPECT_EQ(stop.code, run_stop_code(c.cause)) << c.what;
        EXPECT_EQ(stop.reason, c.written.reason) << c.what;
        EXPECT_EQ(stop.left, c.written.left) << c.what;
        EXPECT_EQ(run_stop_text(stop), run_stop_text(c.written)) << c.what;
    }
}

TEST(Narrowed, ARunWithNamedTestsOrOneClassIsSaidToBeNarrowed) {
    Plan plan;
    EXPECT_FALSE(plan_narrowed(plan));
    EXPECT_EQ(narrowed_level_text("標準", plan_narrowed(plan)), "標準");
    plan.only = {"safe.silence-in"};
    EXPECT_TRUE(plan_narrowed(plan));
    EXPECT_EQ(narrowed_level_text("標準", plan_narrowed(plan)), "標準（絞り込みあり）");
    plan.only.clear();
    plan.class_id = "0123456789ABCDEF0123456789ABCDEF";
    EXPECT_EQ(narrowed_level_text("standard", plan_narrowed(plan)), "standard（絞り込みあり）");
}

}  // namespace
}  // namespace quarnel::core::run_model
