// How a count of repeated events reads beside a reference measured with it.
#include <gtest/gtest.h>

#include "core/suite_driver/repeat_chance.h"

namespace quarnel::core {
namespace {

TEST(RepeatChance, ACountReadsAgainstItsReference) {
    struct Case {
        const char* name;
        std::uint64_t events, calls, reference_events, reference_calls;
        RepeatReading reading;
    } cases[] = {
        // Two late calls among 457, the stand-in's as many: chance.
        {"two beside none", 2, 457, 0, 457, RepeatReading::chance},
        {"two beside two", 2, 457, 2, 457, RepeatReading::chance},
        {"three beside none", 3, 457, 0, 457, RepeatReading::chance},
        // 0.5^5 = 0.031 and 0.5^7 = 0.0078: either side of the line, near it.
        {"five beside none", 5, 457, 0, 457, RepeatReading::near_line},
        {"seven beside none", 7, 457, 0, 457, RepeatReading::near_line},
        {"ten beside none", 10, 457, 0, 457, RepeatReading::beyond_chance},
        {"twelve beside two", 12, 457, 2, 457, RepeatReading::near_line},
        {"twenty beside two", 20, 457, 2, 457, RepeatReading::beyond_chance},
        // A busy machine that holds up the stand-in as often: the machine's.
        {"twelve beside ten", 12, 457, 10, 457, RepeatReading::chance},
        // A smaller reference proves less.
        {"seven beside none of a third", 7, 900, 0, 300, RepeatReading::chance},
        {"nothing compared", 9, 457, 0, 0, RepeatReading::chance},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_repeat_chance(repeat_chance(c.events, c.calls, c.reference_events, c.reference_calls)), c.reading);
    }
    EXPECT_DOUBLE_EQ(repeat_chance(0, 457, 3, 457), 1.0);
    EXPECT_NEAR(repeat_chance(7, 457, 0, 457), 0.0078125, 1e-12);
    EXPECT_LT(repeat_chance(7, 457, 0, 457), kBeyondChance);
    EXPECT_NEAR(binomial_tail(2, 4, 0.5), 11.0 / 16.0, 1e-12);
}

}  // namespace
}  // namespace quarnel::core
