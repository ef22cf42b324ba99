#pragma once
// Pieces of the core that this build does not carry yet, as App reaches
// them; each answers the way the command line does ("…は、このビルドには
// まだ入っていません"), never with a result.
#include <string>

namespace quarnel::app {

// The history listing of the ten most recent runs ("quarnel.history/1"),
// empty when there is none.
std::string recent_runs_text(const std::string& data_folder);
std::string not_in_this_build(std::string_view what);

}  // namespace quarnel::app
