#include "ui/results/row_heights.h"

#include <imgui.h>

namespace quarnel::ui::results {

bool RowHeights::keep(std::size_t rows, float w, float s) {
    const float f = ImGui::GetFontSize();
    if (heights.size() == rows && width == w && scale == s && font_size == f) return true;
    width = w;
    scale = s;
    font_size = f;
    heights.assign(rows, -1.0f);
    return false;
}

bool RowHeights::keep_drawn(std::size_t rows, float w, float s) {
    const void* context = ImGui::GetCurrentContext();
    const int frame = ImGui::GetFrameCount();
    const bool in_sequence = context == context_ && (frame == frame_ || frame == frame_ + 1);
    context_ = context;
    frame_ = frame;
    if (!in_sequence) heights.clear();
    return keep(rows, w, s) && in_sequence;
}

}  // namespace quarnel::ui::results
