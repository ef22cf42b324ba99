#pragma once
// The consent prompt for running a plug-in outside the AppContainer.
#include <string>

#include "cli/console.h"

namespace quarnel::cli {

// Writes the warning, asks when there is console input and no --yes, and
// stores "interactive" or "flag" in `consent` (empty on refusal); true
// exactly when consent was given. Callers end with `kExitInputOrToolError` on false.
bool ask_container_consent(Console& console, bool yes, std::string& consent);

// For a contained scan or run whose runner could not be put into an
// AppContainer on a Windows that has none: how to run anyway (the option and
// its consent), as a line for standard error; empty otherwise.
std::string no_app_container_hint(bool container_refused, bool uncontained, bool container_supported);

}  // namespace quarnel::cli
