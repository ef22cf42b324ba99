#pragma once
// Two finished runs that the user names, compared for the `compare`
// subcommand: the comparison with the earlier run, the class-list check and
// the parameter check of each audio class both runs have, as
// "quarnel.compare/1" and as a text, with a flag that something got worse.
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

StoredComparison compare_stored_runs(std::string_view baseline_document, std::string_view current_document,
                                     std::string_view selected_by, double tolerance, const ComparisonRules& rules);
// The same of two runs already read; a run that could not be read is null,
// with its reader's refusal beside it.
StoredComparison compare_stored_runs(const CompareInput* baseline, const std::string& baseline_error,
                                     const CompareInput* current, const std::string& current_error,
                                     std::string_view selected_by, double tolerance, const ComparisonRules& rules);
json::Json run_identity_json(const CompareInput& run);

// The core command behind `quarnel-cli compare`: each reference is a run id, a
// unique prefix, "latest" or a run result file. Exit 0 nothing got worse, 1
// something did, 3 an unreadable input or a failed comparison.
CommandOutput compare_command(const std::string& data_folder, const std::string& baseline_reference,
                              const std::string& current_reference, bool json);

}  // namespace quarnel::core
