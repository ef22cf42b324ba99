#pragma once
// run_plugin_tests: the whole check of one plug-in, from the caller's options
// to the saved run, on the calling thread.
#include <string>
#include <vector>

#include "core/run/run_records.h"

namespace quarnel::core {

PluginRunReport run_plugin_tests(const std::string& plugin_path, const PluginRunOptions& options);

bool selection_needs_desktop(const std::vector<SelectedTest>& tests);

}  // namespace quarnel::core
