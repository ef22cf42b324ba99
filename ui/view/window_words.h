#pragma once
// The core's shared texts as the window shows them, and the words the
// window shows for the codes that stored documents carry.
//
// The core writes its messages for a console as well: a long one broken into
// indented lines, and the command line's options where the window has
// controls of its own. In the window such a text wraps as prose (the lines of
// one sentence joined, list items kept on their own lines) and names the
// window's control instead of the option.
#include <string>
#include <string_view>

namespace quarnel::ui {

std::string window_text(std::string_view core_text);

// How consent to a run outside the AppContainer was given ("interactive",
// "flag"), in the words the run's report uses; "—" when none was recorded.
std::string consent_word(std::string_view consent);

// A factory class's category ("Audio Module Class", "Component Controller
// Class") in the words the system's texts use for it; any other unchanged.
std::string class_category_word(std::string_view category);

// The words for the reason codes a pluginval criteria reference can carry;
// empty for a code without words of its own (the window then names none).
std::string criteria_code_word(std::string_view code);

}  // namespace quarnel::ui
