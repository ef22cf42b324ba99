#pragma once
// What the programs say about themselves: the product's name, version and
// publisher. Shared by the supervisor and the runner.
#include <string_view>

namespace quarnel::core {

// "Plugin Quarnel".
std::string_view product_name();
// "1.0.0": sent by the runner in "hello", printed by --version, stored in
// scan documents and written into the uninstall entry.
std::string_view product_version();
// "Orvane": only the uninstall entry's "Publisher".
std::string_view product_publisher();
// "3.8.1": the version of the VST 3 interfaces the runner hosts plug-ins
// with (the runner's --version line reads "VST 3.8.1"), named by the help
// screen.
std::string_view vst3_sdk_version();

}  // namespace quarnel::core
