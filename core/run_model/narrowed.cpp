#include "core/run_model/narrowed.h"

namespace quarnel::core::run_model {

bool plan_narrowed(const Plan& plan) { return !plan.only.empty() || !plan.class_id.empty(); }

std::string narrowed_level_text(std::string_view level, bool narrowed) {
    std::string text(level);
    if (narrowed) text += "（絞り込みあり）";
    return text;
}

}  // namespace quarnel::core::run_model
