#include "core/run/pending_dump_settling.h"

#include <cstdint>
#include <vector>

#include "core/session/pending_dumps.h"

namespace quarnel::core {

void take_session_dump(TestStop& stop, const SessionResult& session) {
    stop.dump = session.dump;
    stop.dump_error = session.dump_error;
    stop.dump_ticket = session.dump_ticket;
}

void settle_pending_dumps(RunState& state) {
    if (!state.pending_dumps) return;
    PluginRunReport& r = state.report;
    std::vector<TestStop*> stops;
    for (TestResult& t : r.tests)
        if (t.has_stop) stops.push_back(&t.stop);
    for (auto& entry : state.resumable_states) stops.push_back(&entry.second.stop_records);
    for (SessionResult& s : r.sessions) {
        const std::uint64_t ticket = s.dump_ticket;
        if (ticket == 0) continue;
        // A session whose runner was handed over filled none of its end:
        // the outcome is that end as a whole.
        static_cast<SessionEnd&>(s) = state.pending_dumps->wait(ticket);
        s.dump_ticket = 0;
        for (TestStop* stop : stops)
            if (stop->dump_ticket == ticket) take_session_dump(*stop, s);
    }
}

}  // namespace quarnel::core
