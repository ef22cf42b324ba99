#include "suite/runner_test_table.h"

#include <algorithm>
#include <vector>

#include "core/catalogue/catalogue.h"

namespace quarnel::suite {
namespace {

// Filled by the registrations while the program starts, before main; read
// only after it.
std::vector<TestEntry>& registered_tests() {
    static std::vector<TestEntry> rows;
    return rows;
}

std::vector<TestEntry> catalogue_ordered_tests() {
    std::vector<TestEntry> rows = registered_tests();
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
    return rows;
}

}  // namespace

TestRegistration::TestRegistration(std::string_view id, RunFunction run) {
    registered_tests().push_back(TestEntry{id, run});
}

std::span<const TestEntry> test_table() {
    static const std::vector<TestEntry> rows = catalogue_ordered_tests();
    return rows;
}

const TestEntry* find_test(std::string_view id) {
    for (const TestEntry& entry : test_table()) {
        if (entry.id.size() == id.size() && entry.id == id) return &entry;
    }
    return nullptr;
}

}  // namespace quarnel::suite
