#pragma once
// Whether events that repeat in a run are more than the machine gives the
// same loop: the run's own calls set against a reference of the same kind
// measured beside them, both counted from the same line. The runner uses it
// to measure again near the line, the judge to decide.
#include <cstdint>

namespace quarnel::core {

// P(X >= k) for X ~ Binomial(n, p).
double binomial_tail(std::uint64_t k, std::uint64_t n, double p);

// How likely it is that at least `events` of all the events fall on the
// `calls` when events come at one rate on both sides (`reference_events` on
// `reference_calls` beside them). 1 when either side has no calls: nothing
// was compared.
double repeat_chance(std::uint64_t events, std::uint64_t calls, std::uint64_t reference_events,
                     std::uint64_t reference_calls);

// Below this the events are the run's own: chance and the machine do not
// explain them.
inline constexpr double kBeyondChance = 0.01;

enum class RepeatReading { chance, near_line, beyond_chance };
// Within a factor of ten of the line on either side a count moves across it
// from one run to the next: near_line, measured again before it is decided.
RepeatReading read_repeat_chance(double chance);

}  // namespace quarnel::core
