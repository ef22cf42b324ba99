#pragma once
// One editor window of the runner, as the editor tests see it. It is the
// frame host of the plug-in's view, so a plug-in's resize request reaches the
// window through the adapter's frame.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/vst3/editor.h"
#include "suite/runner_test_context.h"

namespace quarnel::suite {

// The picture may be cut off: at least 16 uniform rows at the bottom that are
// a tenth of the height or more, or the same of the columns at the right.
// Negative values count as 0.
bool is_partial_capture(std::int64_t edge_bottom_rows, std::int64_t edge_right_columns, std::int64_t width,
                        std::int64_t height);

class EditorWindow : public adapters::vst3::EditorFrameHost {
public:
    ~EditorWindow() override = default;
    // The plug-in's resize request: false once refuse_resizes was called or
    // when a side lies outside 1..8192.
    bool request_resize(adapters::vst3::EditorSize size) override = 0;
    virtual void* native_handle() = 0;
    // The host's own resize; not affected by refuse_resizes.
    virtual bool resize(adapters::vst3::EditorSize size) = 0;
    virtual adapters::vst3::EditorSize client_size() = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual EditorCapture capture(std::string_view path) = 0;
    virtual void refuse_resizes() = 0;
    virtual std::uint32_t dpi() = 0;
    virtual void bring_to_front() = 0;
    virtual void minimize() = 0;
    // Signs that the view in this window draws through the GPU (a child window
    // with an OpenGL pixel format, a module of a child window that imports
    // OpenGL or Direct3D), as texts for people; empty when none.
    virtual std::vector<std::string> gpu_signs() { return {}; }
};

}  // namespace quarnel::suite
