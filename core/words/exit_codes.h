#pragma once
// The exit codes of the programs, one set for every command the core carries
// out (the run, the scan, the comparison, the exports, the sheets and the
// history's commands). The front ends pass them on unchanged and use the same
// names for their own outcomes.
namespace quarnel::core {

// No test failed, nothing got worse, or the command did what it was asked
// (including a question answered no).
inline constexpr int kExitOk = 0;
// A test failed, something got worse, or a step of the setup failed.
inline constexpr int kExitFailed = 1;
// The run stopped partway.
inline constexpr int kExitStopped = 2;
// The input was wrong (an argument, an answer, a profile, consent refused) or
// the tool failed (a file it could not write, an internal error).
inline constexpr int kExitInputOrToolError = 3;

}  // namespace quarnel::core
