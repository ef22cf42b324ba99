#pragma once
// Whether the run could make a window at all: the machine's check of its
// desktop says a desktop is there, but a run in which every frame of the
// runner's own failed before the plug-in was given one saw none.
#include <string>

#include "core/run/run_records.h"

namespace quarnel::core {

// Why no window could be made in this run, for the run record's desktop;
// empty when a frame was made, or no editor test met one.
std::string no_window_made_reason(const PluginRunReport& report);

}  // namespace quarnel::core
