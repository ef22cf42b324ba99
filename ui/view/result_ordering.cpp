#include "ui/view/result_ordering.h"

#include <string>

#include "core/words/verdict.h"

namespace quarnel::ui {

int screen_verdict_rank(std::string_view verdict) {
    if (verdict == "reference") return 4;
    if (verdict == "pass") return 5;
    const int severity = core::verdict_severity(verdict);
    // Every other word outside the six also ranks 0 on the one order.
    return severity == 0 ? 6 : 5 - severity;
}

bool test_row_less::operator()(std::size_t a, std::size_t b) const {
    return screen_verdict_rank(tests[a].verdict) < screen_verdict_rank(tests[b].verdict);
}

bool sheet_row_less::operator()(std::size_t a, std::size_t b) const {
    const int sa = screen_verdict_rank(results[a].verdict);
    const int sb = screen_verdict_rank(results[b].verdict);
    if (sa != sb) return sa < sb;
    // std::string compares its bytes as unsigned char: plain byte order.
    return results[a].sheet_id < results[b].sheet_id;
}

}  // namespace quarnel::ui
