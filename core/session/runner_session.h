#pragma once
// One runner process for one request: the checks before the launch, the
// launch, the watch over the runner until the first stop, and the result.
#include "core/session/session_types.h"

namespace quarnel::core {

SessionResult run_runner_session(const SessionRequest& request);
// Waits for the readings a session asked with `samples_settled_later` left
// and adds them to its observation; nothing when it left none.
void settle_connection_samples(SessionResult& result);

}  // namespace quarnel::core
