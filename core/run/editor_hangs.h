#pragma once
// What a hang in the calls of a plug-in's editor teaches the rest of a run:
// the call is waited for once per class, and the tests that would meet it
// again are left unrun, or say why they ran.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"
#include "core/judge/runner_result.h"
#include "core/run/run_state.h"

namespace quarnel::core {

// The call as the runner names it, without the class it was made on (the
// runner ends the name with " [" + class name + "]").
std::string_view call_without_class(std::string_view call);

// Whether the call (as the runner names it) is one that every opening and
// closing of an editor makes.
bool on_editor_path(std::string_view call);

// How many of the plug-in's editors were open when the test stopped at its
// step.
std::uint64_t editors_open_at(std::string_view test_id, const std::optional<RunnerTestProgress>& step);

// Whether a test that ended with its result had the plug-in's editor open
// and closed again (the calls of the editor's path all returned), from its
// measurements.
bool editor_opened_and_closed(const json::Json& measurements);

// Keeps the hang of `call` with `editors` open, met by test `t`, and leaves
// unrun every pending editor test of its class that would meet it again.
void note_editor_hang(RunState& state, const TestResult& t, const std::string& call, std::uint64_t editors);

// The tests of the batch run in session `session` that opened the editor
// after the same call hung with more editors open say so.
void add_editor_hang_notes(RunState& state, const std::vector<std::size_t>& batch, std::uint32_t session);

}  // namespace quarnel::core
