#pragma once
// Tests that walk many items and may take several runner sessions: the
// run orchestration collects one measurement segment per session and one
// stop per session that ended on an item; these join them into one
// measurement object for the test's judge and one final judgement.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/words/verdict.h"

namespace quarnel::core {

// One item at which a session of a resumable test ended.
struct ItemStop {
    std::uint64_t index = 0;  // the item the runner last announced
    std::string kind;         // that announcement's label: the item's case key
    std::string outcome;      // the session's outcome word ("crashed", "hung", ...)
    std::uint64_t session = 0;
};

// {"total", "segments", "stopped", "abandoned_from"} as JSON text without
// line breaks; empty when a segment is not an object. A total of 0 takes the
// total from the first segment that has one; abandoned_from 0 means none.
std::string merge_result_segments(std::uint64_t total, const std::vector<std::string>& segments,
                                  const std::vector<ItemStop>& stops, std::uint64_t abandoned_from);

// The judgement of a test that stopped: the first stop's verdict and code,
// with a message naming where it stopped and what the other items showed.
TestJudgement merge_stops_into_judgement(const TestJudgement& first_stop, const TestJudgement& merged,
                                         const std::vector<ItemStop>& stops, std::uint64_t total,
                                         std::uint64_t abandoned_from, std::string_view test_id);

std::string case_display_name(const std::string& key);
std::string case_display_name_view(std::string_view key);
// The 1 to 4 digits after the prefix, or the empty text.
std::string numeric_suffix(std::string_view key, std::string_view prefix);
// number + " 番（" + the case's name + "）".
std::string item_position_text(std::uint64_t number, std::string_view case_key);

}  // namespace quarnel::core
