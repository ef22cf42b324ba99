#pragma once
// The "conditions" of a "run" command: what the supervisor decided for one
// test of the run (seed, class, preset, counts, parameters to leave alone)
// and what only some tests need (a longer wait for reverb-like classes, the
// items a resumed test skips, the state files handed in, the random-call
// capabilities). One record on both sides: the supervisor fills it and writes
// it with write_run_conditions, the runner reads the text back into the same
// record with read_run_conditions. Every member has one row in the key table
// of run_conditions.cpp, which both use.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/catalogue/run_settings.h"
#include "core/suite_driver/random_calls.h"

namespace quarnel::core {

// The largest seed written; larger ones are written as this (2^53).
inline constexpr std::uint64_t kMaxConditionSeed = 9007199254740992ull;
// The longest tail wait a test takes, as a multiple of its own.
inline constexpr std::int32_t kMaxTailWaitFactor = 4;
// A longer "skip" list is not read at all.
inline constexpr std::size_t kMaxConditionSkipItems = 1000;
// Entries of "inputs" looked at; the rest are passed over.
inline constexpr std::size_t kMaxConditionInputs = 64;

// The state files handed to a test: entry name and file name in the sandbox's
// "inputs" folder, in the order they were copied.
using InputFiles = std::vector<std::pair<std::string, std::string>>;

struct RunConditions {
    std::uint64_t seed = 1;
    // An upper-case class id, or empty.
    std::string only_class;
    Preset preset = Preset::standard;
    Counts counts;
    // Written only when it names a parameter.
    SkipParameters skip_parameters;
    // Written only above 1.
    std::int32_t tail_wait_factor = 1;
    // The run's limit of a difference that counts as none (cdB): a test that
    // keeps one case as evidence keeps the one its judge will describe.
    // Written only when it is not the built-in one.
    std::int64_t null_limit_cdb = default_thresholds().null_limit_cdb;
    // The run's share of the block period from which a late block's own call
    // counts as the plug-in's (percent): a timing test that measures again
    // near its judge's line measures near the same line. Written only when
    // it is not the built-in one.
    std::uint64_t perf_spike_block_pct = default_thresholds().perf_spike_block_pct;
    // The run's silence line (cdB): a test that plays on until the output is
    // back where a fresh instance has it counts a level below the line as the
    // line, as its judge does. Written only when it is not the built-in one.
    std::int64_t silence_cdb = default_thresholds().silence_cdb;
    // The run's line of an editor's drawing while hidden (percent of a
    // core): the drawing-load test that measures again near its judge's
    // line measures near the same line. Written only when it is not the
    // built-in one.
    std::uint64_t render_hidden_pct = default_thresholds().render_hidden_pct;
    // Items of a resumed test already done.
    std::set<std::uint64_t> skip;
    InputFiles input_files;
    // The random-call capabilities, for the tests that take them.
    std::optional<RandomCallCaps> random_calls;
    // A call on the editor's path that already hung in this run where the
    // test would make it again (one editor open): the random calls leave
    // their editor out rather than wait for it once more. Written only when
    // set; at most kMaxKnownHangBytes.
    std::string known_editor_hang;
};

inline constexpr std::size_t kMaxKnownHangBytes = 256;

// One line: {"seed": N, "only_class": "…", "preset": "…", "counts": {…}
// followed by the members that are set, in the record's order.
std::string write_run_conditions(const RunConditions& conditions);

// Reads a conditions text into `out` member by member; members the text does
// not hold, or holds in another form or outside their range, keep their
// values. Returns the refusal message when the test must not run: the text is
// not JSON ("条件（conditions）を読めない"), or its counts, skip_parameters or
// random_calls break their rules. An empty text and a value that is not an
// object set nothing.
std::optional<std::string> read_run_conditions(std::string_view text, RunConditions& out);

}  // namespace quarnel::core
