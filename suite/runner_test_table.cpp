#include "suite/runner_test_table.h"

#include <algorithm>
#include <vector>

#include "core/catalogue/catalogue.h"
#include "core/words/registry.h"

namespace quarnel::suite {

void TestEntry::registry_order(std::vector<TestEntry>& rows) {
    const auto& catalogue = core::test_catalogue();
    auto position = [&](std::string_view id) {
        for (std::size_t i = 0; i < catalogue.size(); ++i)
            if (catalogue[i].id == id) return i;
        return catalogue.size();
    };
    std::sort(rows.begin(), rows.end(), [&](const TestEntry& a, const TestEntry& b) {
        const std::size_t pa = position(a.id), pb = position(b.id);
        return pa != pb ? pa < pb : a.id < b.id;
    });
}

TestRegistration::TestRegistration(std::string_view id, RunFunction run) { Registry<TestEntry>::add(TestEntry{id, run}); }

std::span<const TestEntry> test_table() { return Registry<TestEntry>::entries(); }

const TestEntry* find_test(std::string_view id) { return Registry<TestEntry>::find(id); }

}  // namespace quarnel::suite
