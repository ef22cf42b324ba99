#pragma once
// The UI thread's hidden message window: any thread posts a callable to it,
// and the frame loop's message pump runs it between frames.
#include <functional>

namespace quarnel::app {

// Creates the message window for the calling thread, which becomes the UI
// thread. False when the window cannot be made.
bool start_message_loop();
// Safe from any thread. A callable that cannot be posted is freed unrun.
void post_to_ui_thread(std::function<void()> job);
// Posts a step that ends the UI thread's message loop (PostQuitMessage 0).
void stop_message_loop();

// An exception that leaves a callable or a window procedure is kept here and
// thrown again by the loop once the system's dispatch has returned, so it
// never crosses the system's frames.
void keep_current_exception();
void rethrow_kept_exception();

}  // namespace quarnel::app
