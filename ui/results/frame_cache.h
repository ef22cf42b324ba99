#pragma once
// Lets a screen keep what it derived from a large JSON array (sorted rows,
// groups) while it is drawn frame after frame over that same array. A value
// the Model replaces always brings a new array (it is read while the old one
// is still shown), and a frame in which the screen is not drawn ends the
// hold, so what is shown is the same as deriving it anew on every frame.
#include <imgui.h>

#include "ui/view/value_readers.h"

namespace quarnel::ui::results {

class FrameKey {
public:
    // True when `array` is the array of this or the previous frame of the
    // same ImGui context; it becomes the remembered one either way.
    bool holds(const Value& array) {
        const void* context = ImGui::GetCurrentContext();
        const void* source = array.is_array() ? static_cast<const void*>(&array.get_ref<const Value::array_t&>())
                                              : static_cast<const void*>(&array);
        const int frame = ImGui::GetFrameCount();
        const bool same = context == context_ && source == source_ && (frame == frame_ || frame == frame_ + 1);
        context_ = context;
        source_ = source;
        frame_ = frame;
        return same;
    }

private:
    const void* context_ = nullptr;
    const void* source_ = nullptr;
    int frame_ = -10;
};

}  // namespace quarnel::ui::results
