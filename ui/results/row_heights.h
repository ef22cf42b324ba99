#pragma once
// Row heights of a long list as last drawn (cursor advance; < 0 until
// measured), forgotten when the width, the scale or the font size change.
#include <cstddef>
#include <vector>

namespace quarnel::ui::results {

struct RowHeights {
    std::vector<float> heights;
    float width = -1, scale = 0, font_size = 0;

    // Keeps the heights of `rows` rows drawn at `width`; false when they
    // were forgotten (and are to be measured again).
    bool keep(std::size_t rows, float w, float s);
    // The same, and they are also forgotten when the list was not drawn in
    // the previous frame of the same ImGui context: a list shown again is
    // drawn whole once, as when it first appeared.
    bool keep_drawn(std::size_t rows, float w, float s);

private:
    const void* context_ = nullptr;
    int frame_ = -10;
};

}  // namespace quarnel::ui::results
