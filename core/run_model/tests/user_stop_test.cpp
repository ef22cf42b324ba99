// Where a stopped run stood when the stop came, as its record tells it, and
// the words a finished run says of the tests left.
#include <gtest/gtest.h>

#include "core/run_model/headline.h"

namespace quarnel::core::run_model {
namespace {

// One test of a record: its verdict and code, the session it ran in (0 for
// none) and its time.
struct Shape {
    const char* verdict;
    const char* code;
    std::int64_t session;
    std::uint64_t duration_ms;
};

Document document_of(std::initializer_list<Shape> shapes) {
    Document d;
    for (const Shape& s : shapes) {
        Test t;
        t.verdict = s.verdict;
        t.code = s.code;
        t.session = s.session;
        t.duration_ms = s.duration_ms;
        d.tests.push_back(t);
    }
    return d;
}

TEST(UserStop, CountsFromWhereTheStopCame) {
    const Shape pass{"pass", "", 1, 40}, fail{"fail", "bad", 2, 40}, cancelled{"not_run", "cancelled", 0, 0},
        no_editor{"not_run", "no_desktop", 0, 0}, no_tool{"not_run", "pluginval_missing", 0, 0},
        unrun_in_session{"not_run", "runner_error", 2, 0}, unrun_timed{"not_run", "time_limit", 0, 900},
        cancelled_in_session{"not_run", "cancelled", 3, 0};
    struct Case {
        const char* what;
        Document doc;
        UserStop want;
        const char* text;
    };
    const Case cases[] = {
        {"only the stop's", document_of({pass, fail, cancelled, cancelled}), {2, 2, 2, 0},
         "残りの 2 件は「未実施（使う人が止めた）」です。"},
        // Tests without an editor or a tool were ahead of the stop: they are
        // among the tests left, with their own reason, not before the stop.
        {"own reasons ahead", document_of({pass, cancelled, no_editor, fail, no_tool}), {2, 3, 1, 2},
         "残りの 3 件のうち、1 件は「未実施（使う人が止めた）」、2 件はそれぞれの理由で「未実施」です。"},
        // A test a runner took, or one that used time, came before the stop
        // even when it was not judged.
        {"unrun before the stop", document_of({pass, unrun_in_session, unrun_timed, cancelled}), {3, 1, 1, 0},
         "残りの 1 件は「未実施（使う人が止めた）」です。"},
        // The batch the stop took with it is the stop's, in a session or not.
        {"the stopped batch", document_of({pass, cancelled_in_session, cancelled}), {1, 2, 2, 0},
         "残りの 2 件は「未実施（使う人が止めた）」です。"},
        {"no tests", document_of({}), {0, 0, 0, 0}, "残りの 0 件は「未実施（使う人が止めた）」です。"},
    };
    for (const Case& c : cases) {
        const UserStop got = user_stop(c.doc);
        EXPECT_EQ(got.done, c.want.done) << c.what;
        EXPECT_EQ(got.left, c.want.left) << c.what;
        EXPECT_EQ(got.cancelled, c.want.cancelled) << c.what;
        EXPECT_EQ(got.own_reason, c.want.own_reason) << c.what;
        EXPECT_EQ(user_stop_left_text(got), c.text) << c.what;
    }
}

// The stops behind a crashed sheet id, read from what gave it: a test's own
// sheet verdict for the id before its verdict, no reference test and no test
// the id's contributions do not name; the result's code where they tell one
// kind only.
TEST(SheetStops, ReadFromWhatGaveTheId) {
    auto test = [](const char* id, const char* verdict, const char* code) {
        run_model::Test t;
        t.test = id;
        t.verdict = verdict;
        t.code = code;
        t.sheet_ids = {"SAFE-01"};
        return t;
    };
    Document d;
    d.tests.push_back(test("a", "crashed", "crashed"));
    run_model::Test own = test("b", "fail", "whole");
    own.sheet_verdicts = {SheetVerdict{"SAFE-01", "crashed", "hung", "m"}, SheetVerdict{"SAFE-02", "crashed", "crashed", "m"}};
    d.tests.push_back(own);
    run_model::Test reference = test("c", "crashed", "hung");
    reference.reference = true;
    d.tests.push_back(reference);
    d.tests.push_back(test("d", "crashed", "hung"));  // named by no contribution
    SheetResult r{"SAFE-01", "crashed", "crashed", "m", {}, {{"a", "crashed"}, {"b", "crashed"}, {"c", "crashed"}}, ""};
    SheetStops s = sheet_stops(d, r);
    EXPECT_EQ(s.crashes, 1);
    EXPECT_EQ(s.hung, 1);
    // Only the crash: the record tells one kind, as the result does.
    r.from = {{"a", "crashed"}};
    s = sheet_stops(d, r);
    EXPECT_EQ(s.crashes, 1);
    EXPECT_EQ(s.hung, 0);
    // A record written by hand whose result says hung over a crashed test.
    r.code = "hung";
    s = sheet_stops(d, r);
    EXPECT_EQ(s.crashes, 0);
    EXPECT_EQ(s.hung, 1);
    r.verdict = "fail";
    s = sheet_stops(d, r);
    EXPECT_EQ(s.crashes + s.hung, 0);
}

}  // namespace
}  // namespace quarnel::core::run_model
