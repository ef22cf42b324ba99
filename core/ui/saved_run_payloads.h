#pragma once
// Payloads about stored runs: one run's document and the test-sheet verdicts
// of several runs side by side.
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::core::ui {

std::string run_view_json(std::string_view run_id, bool work_folder, bool evidence_folder, std::string_view document);
std::string trend_json(const std::vector<std::string>& documents);

}  // namespace quarnel::core::ui
