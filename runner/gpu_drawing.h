#pragma once
// What the runner learns of drawing through the GPU: the signs a plug-in's
// view shows of it, and OpenGL windows of its own that tell what this PC's
// GL is and how its pictures and CPU figures see GL drawing.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "suite/runner_test_context.h"

namespace quarnel::runner {

// The signs that the child windows of a frame draw through the GPU (an
// OpenGL pixel format, a module that imports a graphics library), as texts
// for people; empty when there are none.
std::vector<std::string> collect_gpu_signs(HWND frame);

// A child window of ours with an OpenGL context current on it (a hidden
// top-level one without a parent); the thread's earlier context comes back
// when it ends, so a plug-in's GL drawing on this thread is not disturbed.
class GlChild {
public:
    GlChild(HWND parent, int width, int height);
    ~GlChild();
    GlChild(const GlChild&) = delete;
    GlChild& operator=(const GlChild&) = delete;
    bool ok() const { return current_; }
    const std::string& error() const { return error_; }
    const std::string& renderer() const { return renderer_; }
    // Two colours: a red ground and a green square, then shown.
    void draw(int width, int height);
    // One whole clear of the back buffer, waited for and never shown: a
    // software GL does it on its own threads, with no round trip to the
    // display.
    void clear_and_finish(bool bright);

private:
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    HGLRC context_ = nullptr;
    HGLRC old_context_ = nullptr;
    HDC old_dc_ = nullptr;
    bool current_ = false;
    std::string error_;
    std::string renderer_;
};

// The OpenGL this PC gives the runner, looked at once per process; none
// when no GL context can be made.
std::optional<suite::GlRendererFacts> gl_renderer_facts();

}  // namespace quarnel::runner
