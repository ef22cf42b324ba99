#pragma once
// The exit codes of quarnel-cli, as its usage text lists them. The run, scan
// and comparison codes the core computes use the same numbers and are passed
// on unchanged.
namespace quarnel::cli {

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

}  // namespace quarnel::cli
