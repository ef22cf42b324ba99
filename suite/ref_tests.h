#pragma once
// Pieces of the reference tests that their documents are made of.
#include <string>
#include <string_view>

#include "core/json/json.h"
#include "suite/runner_test_context.h"

namespace quarnel::suite {

// "nan", "+inf", "-inf", else "%.6g".
std::string value_text(double value);
// One stage object of ref.locale: "stage", then the snapshot's members.
json::Json locale_stage_json(std::string_view stage, const LocaleSnapshot& snapshot);

}  // namespace quarnel::suite
