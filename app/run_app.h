#pragma once
// The program body of quarnel.exe: options, DPI awareness, the data folder,
// the UI thread's message window, the window host and App, the frame loop.
#include <string>
#include <vector>

namespace quarnel::app {

// `arguments[0]` is the program path. 0 after a normal end, 3 after any
// start-up failure (shown in a message box).
int run_app(const std::vector<std::string>& arguments);
void show_error_box(const std::wstring& text);

}  // namespace quarnel::app
