#pragma once
// Names of the palette colours as the result, history and comparison screens
// use them, and their vertical gap.
#include <imgui.h>

#include "ui/shell/view_context.h"
#include "ui/widgets/widgets.h"

namespace quarnel::ui::results {

inline constexpr ImU32 kDark = widgets::kBody;
inline constexpr ImU32 kGrey = widgets::kSecondary;
inline constexpr ImU32 kFaint = widgets::kFaint;
inline constexpr ImU32 kRule = widgets::kRule;
inline constexpr ImU32 kLink = widgets::kAccent;
inline constexpr ImU32 kDanger = widgets::kDanger;

// A vertical gap: an item 1 px wide and `height` scaled pixels high.
inline void gap(const ViewContext& c, float height) { ImGui::Dummy(ImVec2(1.0f, widgets::px(c, height))); }

}  // namespace quarnel::ui::results
