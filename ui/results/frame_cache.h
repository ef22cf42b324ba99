#pragma once
// Lets a screen keep what it derived from a large JSON array or object (the
// history's groups and rows of its list) while it is drawn frame after
// frame over that same value. A value the Model replaces always brings new
// storage (it is read while the old one is still shown), and a frame in
// which the screen is not drawn ends the hold, so what is shown is the same
// as deriving it anew on every frame.
#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ui/results/row_heights.h"
#include "ui/view/value_readers.h"

namespace quarnel::ui::results {

class FrameKey {
public:
    // True when `value` is the array or object of this or the previous frame
    // of the same ImGui context; it becomes the remembered one either way.
    bool holds(const Value& value) {
        const void* context = ImGui::GetCurrentContext();
        const void* source = value.is_array()    ? static_cast<const void*>(&value.get_ref<const Value::array_t&>())
                             : value.is_object() ? static_cast<const void*>(&value.get_ref<const Value::object_t&>())
                                                 : static_cast<const void*>(&value);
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

// Draws `rows` (indices into `h.heights`) one under the other, jumping over
// measured rows that lie wholly outside the clip rectangle with one spacer
// for each run of them: what can be seen is the same as drawing them all.
// `draw_row(n, i)` draws the n-th row, index i, and returns true when its
// height is not to be kept (it is measured again when next drawn).
template <typename DrawRow>
void draw_rows_in_view(RowHeights& h, const std::vector<std::uint64_t>& rows, float W, DrawRow draw_row) {
    const float clip_top = ImGui::GetWindowDrawList()->GetClipRectMin().y;
    const float clip_bottom = ImGui::GetWindowDrawList()->GetClipRectMax().y;
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    float skipped = 0;
    float y = ImGui::GetCursorScreenPos().y;
    auto flush = [&] {
        if (skipped <= 0) return;
        ImGui::Dummy(ImVec2(W, std::max(skipped - spacing, 0.0f)));
        skipped = 0;
        y = ImGui::GetCursorScreenPos().y;
    };
    for (std::size_t n = 0; n < rows.size(); ++n) {
        const std::uint64_t i = rows[n];
        const float height = h.heights[i];
        const float top = y + skipped;
        if (height >= 0 && (top + height < clip_top || top > clip_bottom)) {
            skipped += height;
            continue;
        }
        flush();
        const float before = ImGui::GetCursorScreenPos().y;
        const bool remeasure = draw_row(n, i);
        h.heights[i] = remeasure ? -1.0f : ImGui::GetCursorScreenPos().y - before;
        y = ImGui::GetCursorScreenPos().y;
    }
    flush();
}

}  // namespace quarnel::ui::results
