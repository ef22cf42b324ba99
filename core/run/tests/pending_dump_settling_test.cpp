// The end of crashed runners handed over to the pending dumps, put into the
// run's sessions and stops once the sessions are over.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/run/pending_dump_settling.h"
#include "core/session/pending_dumps.h"

namespace quarnel::core {
namespace {

// A crashed runner waiting for its acknowledgement: its dump succeeds or
// fails as told, and its Job's counters read as given.
class WaitingRunner final : public port::RunnerProcess {
public:
    WaitingRunner(std::string dump_error, platform::JobCounters before, platform::JobCounters after)
        : dump_error_(std::move(dump_error)), before_(before), after_(after) {}
    std::uint32_t process_id() const override { return 4242; }
    std::uint64_t creation_time() const override { return 0; }
    platform::RunnerEvent wait_event(std::uint32_t) override { return {}; }
    bool send(std::string_view, std::string&) override { return true; }
    std::vector<std::uint8_t> crash_record() const override { return {}; }
    bool write_dump(std::string_view, std::uint32_t, std::uint64_t, std::string& error) override {
        error = dump_error_;
        return dump_error_.empty();
    }
    void acknowledge_crash() override {}
    void terminate(std::uint32_t) override { ended_ = true; }
    bool wait_until_empty(std::uint32_t) override { return after_.active_processes == 0; }
    std::vector<std::string> close() override { return {"通知のスレッドが、時間内に終わらなかった"}; }
    platform::JobCounters job_counters() const override { return ended_ ? after_ : before_; }
    platform::JobSnapshot job_snapshot() const override { return {}; }
    std::vector<std::uint32_t> job_process_ids() const override { return {}; }
    platform::RunnerIsolation isolation() const override { return {}; }

private:
    std::string dump_error_;
    platform::JobCounters before_, after_;
    bool ended_ = false;
};

std::uint64_t hand_over(PendingDumps& pending, const std::string& file, const std::string& dump_error,
                        platform::JobCounters before, platform::JobCounters after) {
    return pending.hand_over(std::make_unique<WaitingRunner>(dump_error, before, after), file, 7, 0, 0x7E1A9D);
}

// Two crashed sessions handed over (one dump written, one refused) and one
// that ended its runner itself: each handed-over session takes the whole end
// of its own runner, and every stop made of it (a test's stop, a resumable
// test's first stop) names that session's dump; nothing keeps a ticket.
TEST(PendingDumpSettling, EachSessionAndItsStopsTakeTheEndOfTheirOwnRunner) {
    RunState state;
    state.pending_dumps = std::make_unique<PendingDumps>();
    PluginRunReport& r = state.report;
    r.sessions.resize(3);
    r.sessions[0].dump_ticket = hand_over(*state.pending_dumps, "C:\\run\\dumps\\a.dmp", "",
                                          {true, 300, 2, 3}, {true, 310, 0, 4});
    r.sessions[1].dump_ticket = hand_over(*state.pending_dumps, "C:\\run\\dumps\\b.dmp", "書けない",
                                          {true, 500, 1, 1}, {true, 400, 1, 1});
    SessionResult& own = r.sessions[2];
    own.dump = "C:\\run\\dumps\\c.dmp";
    own.peak_job_memory_bytes = 900;
    own.all_exited = true;
    r.tests.resize(3);
    r.tests[0].has_stop = true;
    take_session_dump(r.tests[0].stop, r.sessions[1]);
    take_session_dump(state.resumable_states[2].stop_records, r.sessions[0]);
    r.tests[1].has_stop = true;
    take_session_dump(r.tests[1].stop, own);
    EXPECT_EQ(r.tests[0].stop.dump_ticket, r.sessions[1].dump_ticket);

    settle_pending_dumps(state);

    const SessionResult& a = r.sessions[0];
    EXPECT_EQ(a.dump, "C:\\run\\dumps\\a.dmp");
    EXPECT_EQ(a.dump_error, "");
    EXPECT_EQ(a.peak_job_memory_bytes, 310u);
    EXPECT_EQ(a.processes_created, 4u);
    EXPECT_EQ(a.processes_at_end, 2u);
    EXPECT_EQ(a.processes_left, 0u);
    EXPECT_TRUE(a.all_exited);
    EXPECT_EQ(a.end_notes, std::vector<std::string>{"通知のスレッドが、時間内に終わらなかった"});
    const SessionResult& b = r.sessions[1];
    EXPECT_EQ(b.dump, "");
    EXPECT_EQ(b.dump_error, "書けない");
    EXPECT_EQ(b.peak_job_memory_bytes, 500u);
    EXPECT_EQ(b.processes_left, 1u);
    EXPECT_FALSE(b.all_exited);
    EXPECT_EQ(own.dump, "C:\\run\\dumps\\c.dmp");
    EXPECT_EQ(own.peak_job_memory_bytes, 900u);
    EXPECT_TRUE(own.end_notes.empty());
    for (const SessionResult& s : r.sessions) EXPECT_EQ(s.dump_ticket, 0u);

    const TestStop& first = r.tests[0].stop;
    EXPECT_EQ(first.dump, "");
    EXPECT_EQ(first.dump_error, "書けない");
    const TestStop& resumed = state.resumable_states[2].stop_records;
    EXPECT_EQ(resumed.dump, "C:\\run\\dumps\\a.dmp");
    EXPECT_EQ(resumed.dump_error, "");
    EXPECT_EQ(r.tests[1].stop.dump, "C:\\run\\dumps\\c.dmp");
    for (const TestStop* s : {&first, &resumed, static_cast<const TestStop*>(&r.tests[1].stop)})
        EXPECT_EQ(s->dump_ticket, 0u);
    // A test without a stop keeps none.
    EXPECT_EQ(r.tests[2].stop.dump, "");
}

// A session settled while the run goes on (its batch's inputs were to be
// deleted) takes its runner's end then, leaves what is not that end as it
// was, and is not settled again; a stop copied from it later, as a resumable
// test's first stop is when the test finishes, names its dump.
TEST(PendingDumpSettling, ASessionSettledDuringTheRunKeepsItsEndForLaterCopiesOfItsStops) {
    RunState state;
    state.pending_dumps = std::make_unique<PendingDumps>();
    PluginRunReport& r = state.report;
    r.sessions.resize(1);
    SessionResult& s = r.sessions[0];
    s.dump_ticket = hand_over(*state.pending_dumps, "C:\\run\\dumps\\a.dmp", "", {true, 300, 2, 3}, {true, 310, 0, 4});
    s.outcome = SessionOutcome::crashed;
    s.code = "access_violation";
    TestStop& first = state.resumable_states[0].stop_records;
    take_session_dump(first, s);

    settle_session_dump(state, s);

    EXPECT_EQ(s.dump, "C:\\run\\dumps\\a.dmp");
    EXPECT_EQ(s.peak_job_memory_bytes, 310u);
    EXPECT_EQ(s.dump_ticket, 0u);
    EXPECT_EQ(s.outcome, SessionOutcome::crashed);
    EXPECT_EQ(s.code, "access_violation");
    EXPECT_EQ(first.dump, "C:\\run\\dumps\\a.dmp");
    EXPECT_EQ(first.dump_ticket, 0u);

    r.tests.resize(1);
    r.tests[0].has_stop = true;
    r.tests[0].stop = first;
    settle_pending_dumps(state);
    EXPECT_EQ(r.tests[0].stop.dump, "C:\\run\\dumps\\a.dmp");
    EXPECT_EQ(s.dump, "C:\\run\\dumps\\a.dmp");
    EXPECT_EQ(s.processes_created, 4u);
}

}  // namespace
}  // namespace quarnel::core
