#pragma once
// One batch of a run's tests and the runner session that ran it: what the
// session driver fills, and the stop reader and the batch judge read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/run/run_judging.h"
#include "core/run/run_state.h"

namespace quarnel::core {

struct BatchSession {
    BatchSession(RunState& run, std::vector<std::size_t> tests) : state(run), batch(std::move(tests)) {}
    // The entries below point into `session`.
    BatchSession(const BatchSession&) = delete;
    BatchSession& operator=(const BatchSession&) = delete;

    TestResult& test(std::size_t position) { return state.report.tests[batch[position]]; }
    const TestResult& test(std::size_t position) const { return state.report.tests[batch[position]]; }
    // The sandbox's subfolder of that name; empty without a sandbox.
    std::string sandbox_folder(const char* name) const {
        return state.sandbox ? state.sandbox->subfolder_path(name) : std::string();
    }

    RunState& state;
    std::vector<std::size_t> batch;  // the report's test positions, in order
    std::uint32_t number = 0;        // the session's number among the report's
    SessionResult session;
    // The tests whose run step came back, their steps, results and
    // checkpoints as the session returned them.
    std::size_t finished = 0;
    std::vector<const ResultEntry*> run_steps;
    std::vector<const DataEntry*> results;
    std::vector<CheckpointList> checkpoints;
    std::string build = "current";  // "older" for a batch run in the earlier build
    // The steps sent to the runner, and, where the copy was checked as each
    // was to be sent, what had changed and the index of the step then to be
    // sent (0: the load).
    std::size_t steps_sent = 0;
    std::string copy_change;
    std::size_t copy_found_before = 0;
};

}  // namespace quarnel::core
