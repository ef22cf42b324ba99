#pragma once
// The dumps of a run's crashed runners, written beside the sessions that
// followed: once the sessions are over, the end each runner gave goes where
// its session would have put it had it written the dump itself.
#include "core/run/run_records.h"
#include "core/run/run_state.h"
#include "core/session/session_types.h"

namespace quarnel::core {

// A stop names the dump of the session it was made of, as the session holds
// it: the file or why there is none, or the ticket while it is still being
// written.
void take_session_dump(TestStop& stop, const SessionResult& session);

// Waits for the session's dump when it is still being written and puts the
// end of its runner into the session and into every stop made of it; the
// session then holds no ticket, so no dump is waited for twice.
void settle_session_dump(RunState& state, SessionResult& session);

// Settles the dump of every session that still holds a ticket.
void settle_pending_dumps(RunState& state);

}  // namespace quarnel::core
