#pragma once
// What the benchmarks that start the product's programs share: one start of
// a program timed to its end, the tests' own runner time of the newest run a
// data folder holds, and the median of a round's figures.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "core/json/json.h"

namespace quarnel::bench {

double median(std::vector<double> values);

// One start of a program until its end, in milliseconds, without a console,
// its output going to the file `output` (a program whose output cannot be
// written ends with an error); negative when it cannot be started or,
// without `code_out`, ends with another code than 0.
double time_program(const std::string& program, const std::vector<std::string>& arguments, const std::string& output,
                    DWORD* code_out = nullptr);

// The start of that output file (at most 4,000 bytes), for a message.
std::string output_start(const std::string& output);

// The run.json of the newest run folder of the data folder, read; none when
// there is none.
std::optional<json::Json> newest_run_document(const std::string& data);

// The tests' own runner time (the sum of their "duration_ms") in that
// document; negative when there is none.
double tests_time_of_newest_run(const std::string& data);

// One `quarnel-cli run BUNDLE --preset quick` outside the AppContainer into
// the data folder, timed to its end, with the run.json it wrote; without a
// document (its output said) when it failed.
struct QuickRun {
    double wall = -1;
    std::optional<json::Json> document;
};
QuickRun quick_run(const std::string& cli, const std::string& bundle, const std::string& data, const std::string& output);

}  // namespace quarnel::bench
