#pragma once
// The exit codes of quarnel-cli, as its usage text lists them: the core's own,
// so the run, scan and comparison codes it computes are passed on unchanged.
#include "core/words/exit_codes.h"

namespace quarnel::cli {

inline constexpr int kExitOk = core::kExitOk;
inline constexpr int kExitFailed = core::kExitFailed;
inline constexpr int kExitStopped = core::kExitStopped;
inline constexpr int kExitInputOrToolError = core::kExitInputOrToolError;

}  // namespace quarnel::cli
