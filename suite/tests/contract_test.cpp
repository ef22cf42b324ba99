#include <gtest/gtest.h>

#include <set>
#include <type_traits>
#include <string>

#include "core/catalogue/catalogue.h"
#include "suite/editor_window.h"
#include "suite/runner_test_table.h"

namespace quarnel::suite {
namespace {

TEST(TestTable, HoldsSeventyUniqueRowsInOrder) {
    const auto table = test_table();
    ASSERT_EQ(table.size(), 70u);
    EXPECT_EQ(table[0].id, "load.lifecycle.repeat");
    EXPECT_EQ(table[11].id, "dev.gain-render");
    EXPECT_EQ(table[69].id, "ref.editor-automation");
    // The rows follow the catalogue, whatever order the files started in.
    std::size_t row = 0;
    for (const core::TestDefinition& d : core::test_catalogue()) {
        if (d.supervisor) continue;
        ASSERT_LT(row, table.size()) << d.id;
        EXPECT_EQ(table[row].id, d.id) << row;
        ++row;
    }
    std::set<std::string_view> ids;
    for (const auto& row : table) {
        EXPECT_NE(row.run, nullptr) << row.id;
        ids.insert(row.id);
        // The function name follows the id.
    }
    EXPECT_EQ(ids.size(), 70u);
    EXPECT_EQ(table[2].run, &run_load_block_sizes);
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
