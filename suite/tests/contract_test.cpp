#include <gtest/gtest.h>

#include <set>
#include <vector>
#include <type_traits>
#include <string>

#include "core/catalogue/catalogue.h"
#include "core/catalogue/tests/catalogue_figures.h"
#include "suite/editor_window.h"
#include "suite/runner_test_table.h"

namespace quarnel::suite {
namespace {

TEST(TestTable, HoldsTheCataloguesRunnerTestsOnceInOrder) {
    const auto table = test_table();
    // One row for each test of the catalogue that a runner runs.
    std::vector<std::string_view> runner_tests;
    for (const core::TestDefinition& d : core::test_catalogue())
        if (!d.supervisor) runner_tests.push_back(d.id);
    ASSERT_EQ(table.size(), runner_tests.size());
    EXPECT_EQ(table.size(), core::catalogue_figures::kTotals.runner_tests);
    EXPECT_EQ(table[0].id, "load.lifecycle.repeat");
    EXPECT_EQ(table.back().id, runner_tests.back());
    // The rows follow the catalogue, whatever order the files started in.
    std::size_t row = 0;
    for (const core::TestDefinition& d : core::test_catalogue()) {
        if (d.supervisor) continue;
        ASSERT_LT(row, table.size()) << d.id;
        EXPECT_EQ(table[row].id, d.id) << row;
        ++row;
    }
    EXPECT_EQ(row, table.size());
    const TestEntry* gain = find_test("dev.gain-render");
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->id, "dev.gain-render");
    std::set<std::string_view> ids;
    for (const auto& row : table) {
        EXPECT_NE(row.run, nullptr) << row.id;
        ids.insert(row.id);
        // The function name follows the id.
    }
    EXPECT_EQ(ids.size(), table.size());
    ASSERT_NE(find_test("load.block-sizes"), nullptr);
    EXPECT_EQ(find_test("load.block-sizes")->run, &run_load_block_sizes);
}

// The editor window is the frame host of the plug-in's view.
static_assert(std::is_base_of_v<adapters::vst3::EditorFrameHost, EditorWindow>);
static_assert(std::is_abstract_v<EditorWindow> && std::is_abstract_v<EditorDesk> && std::is_abstract_v<AudioExecutor>);

TEST(TestTable, LookupIsExact) {
    const TestEntry* found = find_test("load.speed");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->run, &run_load_speed);
    for (const char* unknown : {"Load.speed", "load.speeD", "load.spee", "load.speed ", "", "load_speed"}) {
        EXPECT_EQ(find_test(unknown), nullptr) << unknown;
    }
}

}  // namespace
}  // namespace quarnel::suite
