#include "ui/view/result_ordering.h"

#include <string>

namespace quarnel::ui {
namespace {

const Value& element(const Value& array, std::size_t i) {
    static const Value kNull;
    return array.is_array() && i < array.size() ? array[i] : kNull;
}

int severity_at(const Value& array, std::size_t i) {
    return verdict_severity(member_string(element(array, i), "verdict"));
}

}  // namespace

int verdict_severity(std::string_view verdict) {
    static constexpr std::string_view kOrder[] = {"crashed", "fail", "warn", "not_run", "reference", "pass"};
    for (int i = 0; i < 6; ++i)
        if (verdict == kOrder[i]) return i;
    return 6;
}

bool test_row_less::operator()(std::size_t a, std::size_t b) const {
    return severity_at(tests, a) < severity_at(tests, b);
}

bool sheet_row_less::operator()(std::size_t a, std::size_t b) const {
    const int sa = severity_at(results, a);
    const int sb = severity_at(results, b);
    if (sa != sb) return sa < sb;
    // std::string compares its bytes as unsigned char: plain byte order.
    return member_string(element(results, a), "sheet_id") < member_string(element(results, b), "sheet_id");
}

}  // namespace quarnel::ui
