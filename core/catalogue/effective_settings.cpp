#include "core/catalogue/effective_settings.h"

#include <algorithm>

#include "core/catalogue/catalogue.h"
#include "core/catalogue/strictness.h"

namespace quarnel::core {
namespace {

Counts preset_counts(Preset preset) {
    Counts c;
    if (preset == Preset::quick) {
        c.safety_random_sets = 0;
    } else if (preset == Preset::deep) {
        c.lifecycle_repeats = 50;
        c.garbage_inputs = 400;
        c.garbage_budget_ms = 180000;
        c.state_iterations = 2000;
        c.state_budget_ms = 60000;
        c.concurrent_ms = 10000;
        c.editor_cycles = 300;
        c.editor_budget_ms = 120000;
        c.perf_realtime_ms = 30000;
        c.perf_long_ms = 300000;
        c.perf_instances_max = 16;
    }
    return c;
}

}  // namespace

Counts preset_default_counts(std::uint64_t physical_memory_bytes, Preset preset) {
    Counts c = preset_counts(preset);
    c.decide_editors(physical_memory_bytes);
    return c;
}

Counts effective_counts(const Counts& given, const std::vector<std::string>& written, Preset preset) {
    Counts out = preset_counts(preset);
    const Counts built_in;
    for (const auto& k : count_key_table()) {
        const bool named = std::find(written.begin(), written.end(), k.key) != written.end();
        if (named || given.*k.member != built_in.*k.member) out.*k.member = given.*k.member;
    }
    return out;
}

Thresholds effective_thresholds(const Profile& profile, Strictness strictness) {
    Thresholds t = strictness_thresholds(strictness);
    for (const auto& key : profile.thresholds_written) {
        if (const ThresholdKey* entry = find_threshold_key(key))
            set_key_member_value(t, *entry, key_member_value(profile.thresholds, *entry));
    }
    return t;
}

bool check_count_budgets(const Counts& counts, std::uint32_t test_limit_ms, std::vector<std::string>& errors,
                         Preset preset) {
    const std::size_t before = errors.size();
    const Counts reference = preset_counts(preset);
    for (const auto& k : count_key_table()) {
        if (!k.budget || counts.*k.member == reference.*k.member) continue;
        std::uint64_t limit = test_limit_ms;
        if (preset == Preset::deep) {
            for (const auto& other : count_key_table())
                if (other.budget && count_key_test(other.key) == count_key_test(k.key)) limit = std::max(limit, 2 * (counts.*other.member));
            limit = std::min<std::uint64_t>(limit, kDeepLimitCeilingMs);
        }
        const std::uint64_t value = counts.*k.member;
        if (value > limit / 2) {
            errors.push_back("counts." + std::string(k.key) + ": テスト 1 件の上限（" + std::to_string(limit) +
                             " ミリ秒）の半分までにする（書かれた値は " + std::to_string(value) + "）");
        }
    }
    return errors.size() == before;
}

namespace {

// The sum of the deep preset's rates over 48000 (644700 / 48000, about
// 13.4): what a test that plays its work once per rate does more there.
constexpr std::uint64_t kDeepRateSum = 44100 + 48000 + 88200 + 96000 + 176400 + 192000;

bool has_budget(std::string_view test_id) {
    for (const auto& k : count_key_table())
        if (k.budget && test_has_count(test_id, k.key)) return true;
    return false;
}

// limit × num / den, rounded up, never below the limit nor above the deep
// ceiling (a limit already above the ceiling stays).
std::uint32_t scaled_limit(std::uint32_t limit_ms, std::uint64_t num, std::uint64_t den) {
    if (den == 0 || num <= den) return limit_ms;
    const unsigned __int128 scaled = (static_cast<unsigned __int128>(limit_ms) * num + den - 1) / den;
    const std::uint64_t capped = scaled > kDeepLimitCeilingMs ? kDeepLimitCeilingMs : static_cast<std::uint64_t>(scaled);
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(limit_ms, capped));
}

}  // namespace

std::uint32_t preset_scaled_test_limit(Preset preset, std::string_view test_id, std::uint32_t limit_ms) {
    if (preset != Preset::deep) return limit_ms;
    std::uint64_t num = 1, den = 1;
    // A test that plays every rate in each preset gets the limit the deep
    // preset gives the others that play them all.
    const TestDefinition* t = find_test_definition(test_id);
    if (t != nullptr && t->rates != RatePlay::one_rate) {
        num *= kDeepRateSum;
        den *= 48000;
    }
    // A count of repetitions the preset raises multiplies the work; a length
    // in milliseconds is a plan of its own (a test shorter than it is
    // refused), and a budget bounds the work it is part of.
    if (!has_budget(test_id)) {
        const Counts standard = preset_counts(Preset::standard), deep = preset_counts(Preset::deep);
        for (const auto& k : count_key_table()) {
            if (k.budget || std::string_view(k.key).ends_with("_ms") || !test_has_count(test_id, k.key)) continue;
            if (deep.*k.member > standard.*k.member && standard.*k.member != 0) {
                num *= deep.*k.member;
                den *= standard.*k.member;
            }
        }
    }
    return scaled_limit(limit_ms, num, den);
}

std::uint32_t size_scaled_test_limit(const Counts& counts, std::string_view test_id, std::uint64_t parameters,
                                     std::uint32_t limit_ms) {
    const TestDefinition* t = find_test_definition(test_id);
    if (!t || !t->parameter_passes) return limit_ms;
    const std::uint64_t passes = t->parameter_passes(counts);
    return scaled_limit(limit_ms, passes * parameters, kParameterWorkPerLimit);
}

std::uint64_t planned_minimum_ms(const Counts& counts, std::string_view test_id) {
    const TestDefinition* t = find_test_definition(test_id);
    if (!t || !t->planned_time) return 0;
    for (const auto& k : count_key_table())
        if (std::string_view(k.key).ends_with("_budget_ms") && test_has_count(test_id, k.key)) return 0;
    std::uint64_t low = 0, high = 0;
    t->planned_time(counts, low, high);
    return low;
}

std::uint32_t budget_test_limit(Preset preset, const Counts& counts, std::string_view test_id,
                                std::uint32_t limit_ms) {
    if (preset != Preset::deep) return limit_ms;
    std::uint64_t limit = preset_scaled_test_limit(preset, test_id, limit_ms);
    for (const auto& k : count_key_table())
        if (k.budget && test_has_count(test_id, k.key)) limit = std::max(limit, 2 * (counts.*k.member));
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(limit, kDeepLimitCeilingMs));
}

std::string count_change_notes(const Counts& effective, const Counts& defaults, std::string_view test_id) {
    std::string items;
    for (const auto& k : count_key_table()) {
        if (!test_has_count(test_id, k.key) || effective.*k.member == defaults.*k.member) continue;
        if (!items.empty()) items += "、";
        items += k.key;
        items += " を ";
        items += std::to_string(effective.*k.member);
        items += " にした。既定は ";
        items += std::to_string(defaults.*k.member);
    }
    if (items.empty()) return {};
    return "（プロファイルで " + items + "）";
}

}  // namespace quarnel::core
