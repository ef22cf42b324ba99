#include "core/suite_driver/repeat_chance.h"

#include <algorithm>
#include <cmath>

namespace quarnel::core {

double binomial_tail(std::uint64_t k, std::uint64_t n, double p) {
    if (k == 0) return 1.0;
    if (k > n || p <= 0.0) return 0.0;
    if (p >= 1.0) return 1.0;
    double sum = 0.0;
    const double ln_p = std::log(p), ln_q = std::log1p(-p);
    const double ln_n = std::lgamma(static_cast<double>(n) + 1.0);
    for (std::uint64_t i = k; i <= n; ++i) {
        const double x = static_cast<double>(i);
        sum += std::exp(ln_n - std::lgamma(x + 1.0) - std::lgamma(static_cast<double>(n - i) + 1.0) + x * ln_p +
                        static_cast<double>(n - i) * ln_q);
    }
    return std::min(sum, 1.0);
}

double repeat_chance(std::uint64_t events, std::uint64_t calls, std::uint64_t reference_events,
                     std::uint64_t reference_calls) {
    if (calls == 0 || reference_calls == 0) return 1.0;
    const double share = static_cast<double>(calls) / (static_cast<double>(calls) + static_cast<double>(reference_calls));
    return binomial_tail(events, events + reference_events, share);
}

RepeatReading read_repeat_chance(double chance) {
    if (chance < kBeyondChance / 10) return RepeatReading::beyond_chance;
    if (chance < kBeyondChance * 10) return RepeatReading::near_line;
    return RepeatReading::chance;
}

}  // namespace quarnel::core
