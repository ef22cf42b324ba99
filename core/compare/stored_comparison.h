#pragma once
// Two finished runs that the user names, compared for the `compare`
// subcommand: the comparison with the earlier run, the class-list check and
// the parameter check of each audio class both runs have, as
// "quarnel.compare/1" and as a text, with a flag that something got worse.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/compare/comparison_types.h"
#include "core/compare/compare_input.h"
#include "core/json/json.h"
#include "core/store/command_output.h"

namespace quarnel::core {

struct StoredComparison {
    bool ok = false;
    std::string error;
    std::string json;  // indented, ending with a line break
    std::string text;
    bool worse = false;
};

// What the two runs are to each other. Only builds of one plug-in measure
// whether something got worse: a run with itself changes nothing, and runs
// of two plug-ins are no earlier and later build.
enum class RunPair { one_run, builds_of_one_plugin, different_plugins };

// The runs' relation by the identity the history ties builds to plug-ins
// with. The plug-in ids are the history's (0 when a run is not known there):
// two known ids decide alone; otherwise the history's own rules are applied
// to the two documents: the same build hash, an audio class id in common, an
// audio class of the same vendor and name, or, for runs without classes,
// the same file key.
RunPair run_pair(const CompareInput& baseline, const CompareInput& current, std::int64_t baseline_plugin = 0,
                 std::int64_t current_plugin = 0);

StoredComparison compare_stored_runs(std::string_view baseline_document, std::string_view current_document,
                                     std::string_view selected_by, double tolerance, const ComparisonRules& rules);
// The same of two runs already read; a run that could not be read is null,
// with its reader's refusal beside it. The pair is run_pair of the two when
// not given.
StoredComparison compare_stored_runs(const CompareInput* baseline, const std::string& baseline_error,
                                     const CompareInput* current, const std::string& current_error,
                                     std::string_view selected_by, double tolerance, const ComparisonRules& rules,
                                     std::optional<RunPair> pair = std::nullopt);
json::Json run_identity_json(const CompareInput& run);

// The core command behind `quarnel-cli compare`: each reference is a run id, a
// unique prefix, "latest" or a run result file. Exit 0 nothing got worse, 1
// something did, 3 an unreadable input or a failed comparison.
CommandOutput compare_command(const std::string& data_folder, const std::string& baseline_reference,
                              const std::string& current_reference, bool json);

}  // namespace quarnel::core
