#pragma once
// The frameworks a plug-in was built with, as the intake and the result
// screens list them.
#include <string>
#include <vector>

namespace quarnel::ui {

struct FrameworksView {
    std::string summary;
    std::vector<std::string> lines;
    std::string note;
};

}  // namespace quarnel::ui
