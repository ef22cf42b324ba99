// Tests of the groups whose run functions are not part of this runner build
// yet. Each throws, so the runner answers the "run" command with an "error"
// status instead of an empty result that could pass for a measurement.
#include <stdexcept>

#include "suite/test_table.h"

namespace quarnel::suite {

namespace {
[[noreturn]] void not_built() {
    throw std::runtime_error("このテストは、この実行役にまだ組み込まれていない");
}
}  // namespace

TestOutput run_state_roundtrip_params(TestContext&) { not_built(); }
TestOutput run_state_roundtrip_sound(TestContext&) { not_built(); }
TestOutput run_state_size(TestContext&) { not_built(); }
TestOutput run_state_snapshot(TestContext&) { not_built(); }
TestOutput run_compat_old_state(TestContext&) { not_built(); }
TestOutput run_compat_new_state_in_old(TestContext&) { not_built(); }
TestOutput run_state_controller_sync(TestContext&) { not_built(); }
TestOutput run_state_garbage(TestContext&) { not_built(); }
TestOutput run_state_during_processing(TestContext&) { not_built(); }
TestOutput run_state_programs_presets(TestContext&) { not_built(); }
TestOutput run_deep_presets_sweep(TestContext&) { not_built(); }
TestOutput run_deep_lifecycle_reconfigure(TestContext&) { not_built(); }
TestOutput run_deep_random_calls(TestContext&) { not_built(); }
TestOutput run_auto_string_roundtrip(TestContext&) { not_built(); }
TestOutput run_auto_steps_and_units(TestContext&) { not_built(); }
TestOutput run_auto_short_names(TestContext&) { not_built(); }
TestOutput run_auto_fast_sweep(TestContext&) { not_built(); }
TestOutput run_auto_concurrent_changes(TestContext&) { not_built(); }

}  // namespace quarnel::suite
