#pragma once
// The catalogue as it is written: one row of constants per test, in the
// catalogue's order, compiled in as data. The catalogue's definitions are
// made from these rows once, on the first call (catalogue.h); the rows exist
// before any code runs, so nothing that starts with the program can read
// them half made.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "core/catalogue/catalogue.h"

namespace quarnel::core {

// A short list of constants inside a row: as many entries as the row names,
// at most N (more is a compile error).
template <typename T, std::size_t N>
class RowList {
public:
    constexpr RowList() = default;
    constexpr RowList(std::initializer_list<T> items) {
        if (items.size() > N) throw "more entries than a catalogue row holds";
        for (const T& item : items) items_[count_++] = item;
    }
    constexpr const T* begin() const { return items_; }
    constexpr const T* end() const { return items_ + count_; }

private:
    T items_[N] = {};
    std::size_t count_ = 0;
};

struct SourceRow {
    std::string_view title, url, section, checked_on;
};

// As ComparedFigure.
struct ComparedRow {
    ComparedFrom from = ComparedFrom::timings;
    std::string_view section;
    RowList<std::string_view, 4> keys;
    std::string_view name, label, unit;
    std::uint64_t floor = 0;
};

// The members of TestDefinition, as constants; each means what its namesake
// there means.
struct TestRow {
    std::string_view id, title;
    TestGroup group = TestGroup::load;
    TestScope scope = TestScope::module;
    bool quick = false, deep_only = false, developer = false, supervisor = false;
    bool reference = false, out_of_spec = false, record = false;
    bool isolated = false, resumable = false;
    TestNeeds needs = 0;
    RunNeeds run_needs = 0;
    std::uint32_t limit_ms = 60000;
    RowList<std::string_view, 4> counts;
    PlannedTimeExtra planned_time = nullptr;
    std::uint64_t (*parameter_passes)(const Counts& counts) = nullptr;
    RatePlay rates = RatePlay::one_rate;
    StepReport steps = StepReport::undeclared;
    KindAdjust kind_adjust = KindAdjust::none;
    bool not_for_instruments = false, feeds_non_finite = false;
    RowList<ComparedRow, 3> compared;
    RowList<std::string_view, 6> sheet_ids;
    RowList<SourceRow, 3> sources;
};

// Every row, in the catalogue's order.
std::span<const TestRow> catalogue_rows();

}  // namespace quarnel::core
