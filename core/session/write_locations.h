#pragma once
// The write-location finding: where in the pseudo user the plug-in put its
// files, judged by the supervisor from the walk of that tree after the run.
#include <cstdint>
#include <string>
#include <vector>

#include "core/catalogue/run_settings.h"
#include "core/protocol/framing.h"
#include "core/session/findings.h"

namespace quarnel::core {

// One thing the plug-in created in the pseudo user, as the walk after the run
// listed it.
struct WrittenEntry {
    std::string path;  // UTF-8, relative to the pseudo user's root, no leading separator
    bool directory = false;
    std::uint64_t bytes = 0;  // size of a file
};

std::string megabytes_text(std::uint64_t bytes);
std::string first_ten_text(const std::vector<std::string>& texts);
protocol::Json strings_json(const std::vector<std::string>& texts);
ObservationJudgement judge_write_locations(const std::vector<WrittenEntry>& entries, std::uint64_t dropped,
                                           bool listed, bool onedrive, bool tests_ran,
                                           const Thresholds& thresholds);

}  // namespace quarnel::core
