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

}  // namespace quarnel::suite
