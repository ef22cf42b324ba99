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

TestOutput run_deep_random_calls(TestContext&) { not_built(); }
TestOutput run_vst3_editor_contract(TestContext&) { not_built(); }
TestOutput run_ui_open_once(TestContext&) { not_built(); }
TestOutput run_ui_open_close_repeat(TestContext&) { not_built(); }
TestOutput run_ui_close_leftovers(TestContext&) { not_built(); }
TestOutput run_ui_resize(TestContext&) { not_built(); }
TestOutput run_ui_content_scale(TestContext&) { not_built(); }
TestOutput run_ui_many_editors(TestContext&) { not_built(); }
TestOutput run_ui_open_while_processing(TestContext&) { not_built(); }
TestOutput run_ui_render_load(TestContext&) { not_built(); }
TestOutput run_ref_editor_automation(TestContext&) { not_built(); }

}  // namespace quarnel::suite
