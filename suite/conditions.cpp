// Reading the "conditions" of a "run" command into a test's context.
#include <string>

#include "core/platform/text.h"
#include "core/suite_driver/run_conditions.h"
#include "core/words/snapshot_values.h"
#include "suite/runner_test_context.h"

namespace quarnel::suite {

bool is_valid_input_name(std::string_view name) { return core::is_valid_input_name(name); }

std::optional<std::string> read_conditions(std::string_view conditions, std::string_view inputs_dir,
                                           TestContext& context) {
    if (auto refusal = core::read_run_conditions(conditions, context)) return refusal;
    for (const auto& [name, file] : context.input_files) context.inputs[name] = core::join_path(inputs_dir, file);
    return std::nullopt;
}

}  // namespace quarnel::suite
