#pragma once
// The switches the end-to-end tests set in the runner's environment to make
// it fail on purpose where no plug-in can (a frame that cannot be made, a
// crash in the runner's own code).
#include <cstdint>
#include <string>

namespace quarnel::runner {

// The whole number the variable holds, up to about ten million; 0 when it
// is unset, empty, too long or not such a number.
std::uint64_t number_switch(const wchar_t* name);

// QUARNEL_TEST_RUNNER_STARTS_CHILD=1: the runner's own start brings up a
// process in its Job before any plug-in is loaded, as Wine's desktop program
// can (a suspended command interpreter, left running).
void start_child_if_switched();

// QUARNEL_TEST_RUNNER_REPLACES_MODULE=<file>: as the runner is first told to
// load the plug-in, it copies that file over the module it is to load, as
// another program copying another build over our copy just then would (the
// runner must be allowed to write there: outside the AppContainer). Nothing
// when the variable is unset.
void replace_module_before_first_load(const std::string& module_path);

}  // namespace quarnel::runner
