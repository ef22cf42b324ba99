#include "ui/view/result_ordering.h"

#include <string>

namespace quarnel::ui {

int verdict_severity(std::string_view verdict) {
    static constexpr std::string_view kOrder[] = {"crashed", "fail", "warn", "not_run", "reference", "pass"};
    for (int i = 0; i < 6; ++i)
        if (verdict == kOrder[i]) return i;
    return 6;
}

bool test_row_less::operator()(std::size_t a, std::size_t b) const {
    return verdict_severity(tests[a].verdict) < verdict_severity(tests[b].verdict);
}

bool sheet_row_less::operator()(std::size_t a, std::size_t b) const {
    const int sa = verdict_severity(results[a].verdict);
    const int sb = verdict_severity(results[b].verdict);
    if (sa != sb) return sa < sb;
    // std::string compares its bytes as unsigned char: plain byte order.
    return results[a].sheet_id < results[b].sheet_id;
}

}  // namespace quarnel::ui
