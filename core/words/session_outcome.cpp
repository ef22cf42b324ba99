#include "core/words/session_outcome.h"

namespace quarnel::core {

std::string outcome_name(SessionOutcome o) {
    switch (o) {
    case SessionOutcome::completed: return "completed";
    case SessionOutcome::crashed: return "crashed";
    case SessionOutcome::hung: return "hung";
    case SessionOutcome::guard: return "guard";
    case SessionOutcome::runner_error: return "runner_error";
    case SessionOutcome::cancelled: return "cancelled";
    default: return "launch_failed";
    }
}

}  // namespace quarnel::core
