#pragma once
// The session's view of one started runner in its Job is the platform's
// RunnerProcess; tests drive the session through scripted implementations.
#include "core/platform/runner_process.h"

namespace quarnel::core {
namespace port = quarnel::platform;
}  // namespace quarnel::core
