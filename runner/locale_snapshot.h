#pragma once
// The locale state of the runner's own C runtime, of the shared Universal C
// Runtime (only when a plug-in already loaded it) and of the calling thread.
#include "suite/runner_test_context.h"

namespace quarnel::runner {

suite::LocaleSnapshot take_locale_snapshot();

}  // namespace quarnel::runner
