#pragma once
#include <string>

namespace quarnel::ui::widgets {

// One option of a choice control: the value is stored, the label is shown.
struct Choice {
    std::string value;
    std::string label;
};

}  // namespace quarnel::ui::widgets
