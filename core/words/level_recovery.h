#pragma once
// When an output counts as back where a fresh instance has it, after bad
// input: the one rule by which the runner keeps playing a case that has not
// come back and the judge holds the window it measured last, so both stop at
// the same place.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <vector>

namespace quarnel::core {

// How far a channel's level may lie from a fresh instance's for the output to
// count as recovered: a gate or compressor whose state stayed stuck is tens
// of decibels off, a plug-in that modulates of its own accord a little.
inline constexpr std::int64_t kRecoveredToleranceCdb = 600;

struct LevelDifference {
    std::size_t channel = 0;      // the channel of the widest difference
    std::int64_t difference = 0;  // its level less the fresh one's, cdB
};

// The widest difference between the channels' levels and a fresh instance's,
// each level below the silence line counted as the line, so that noise far
// below it is no difference. Channels beyond the shorter list are not looked at.
inline LevelDifference widest_level_difference(const std::vector<std::int64_t>& levels,
                                               const std::vector<std::int64_t>& fresh, std::int64_t silence_cdb) {
    LevelDifference widest;
    const std::size_t n = std::min(levels.size(), fresh.size());
    for (std::size_t k = 0; k < n; ++k) {
        const std::int64_t d = std::max(levels[k], silence_cdb) - std::max(fresh[k], silence_cdb);
        if (std::abs(d) > std::abs(widest.difference)) widest = {k, d};
    }
    return widest;
}

inline bool levels_recovered(const std::vector<std::int64_t>& levels, const std::vector<std::int64_t>& fresh,
                             std::int64_t silence_cdb) {
    return std::abs(widest_level_difference(levels, fresh, silence_cdb).difference) <= kRecoveredToleranceCdb;
}

}  // namespace quarnel::core
