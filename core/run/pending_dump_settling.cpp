#include "core/run/pending_dump_settling.h"

#include <cstdint>

#include "core/session/pending_dumps.h"

namespace quarnel::core {

void take_session_dump(TestStop& stop, const SessionResult& session) {
    stop.dump = session.dump;
    stop.dump_error = session.dump_error;
    stop.dump_ticket = session.dump_ticket;
}

void settle_session_dump(RunState& state, SessionResult& session) {
    const std::uint64_t ticket = session.dump_ticket;
    if (!state.pending_dumps || ticket == 0) return;
    // A session whose runner was handed over filled none of its end: it
    // takes the end that runner gave.
    take_runner_end(session, state.pending_dumps->wait(ticket));
    session.dump_ticket = 0;
    for (TestResult& t : state.report.tests)
        if (t.has_stop && t.stop.dump_ticket == ticket) take_session_dump(t.stop, session);
    for (auto& entry : state.resumable_states)
        if (entry.second.stop_records.dump_ticket == ticket) take_session_dump(entry.second.stop_records, session);
}

void settle_pending_dumps(RunState& state) {
    for (SessionResult& s : state.report.sessions) settle_session_dump(state, s);
}

}  // namespace quarnel::core
