// The three places a test is declared, held against each other: the
// catalogue, the runner's registrations (linked as quarnel-runner-x64 links
// them) and the supervisor's judges (linked as quarnel-cli links them). A test
// added to one and forgotten in another fails here, not when it first runs.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "core/catalogue/catalogue.h"
#include "core/judge/judge_registry.h"
#include "suite/runner_test_table.h"

namespace quarnel {
namespace {

TEST(Declarations, EveryCatalogueTestIsRunAndJudged) {
    for (const core::TestDefinition& d : core::test_catalogue()) {
        const suite::TestEntry* run = suite::find_test(d.id);
        const core::JudgeEntry* judge = core::find_judge(d.id);
        if (d.supervisor) {
            // The supervisor runs and judges it from what it saw of the run.
            EXPECT_NE(d.supervisor_judge, core::SupervisorJudge::none) << d.id << ": no supervisor judge named";
            EXPECT_EQ(run, nullptr) << d.id << ": a supervisor test has a runner function";
            EXPECT_EQ(judge, nullptr) << d.id << ": a supervisor test has a judge of runner results";
            continue;
        }
        EXPECT_EQ(d.supervisor_judge, core::SupervisorJudge::none) << d.id << ": a runner test names a supervisor judge";
        ASSERT_NE(run, nullptr) << d.id << ": no runner function registered";
        EXPECT_NE(run->run, nullptr) << d.id;
        ASSERT_NE(judge, nullptr) << d.id << ": no judge registered";
        EXPECT_NE(judge->judge, nullptr) << d.id;
    }
}

TEST(Declarations, NothingIsRegisteredThatTheCatalogueLacks) {
    std::set<std::string_view> runner_ids;
    for (const suite::TestEntry& row : suite::test_table()) {
        const core::TestDefinition* d = core::find_test_definition(row.id);
        EXPECT_NE(d, nullptr) << row.id << ": a runner function for a test the catalogue lacks";
        EXPECT_TRUE(runner_ids.insert(row.id).second) << row.id << ": registered twice in the runner";
    }
    std::set<std::string_view> judge_ids;
    for (const core::JudgeEntry& entry : core::registered_judges()) {
        const core::TestDefinition* d = core::find_test_definition(entry.id);
        EXPECT_NE(d, nullptr) << entry.id << ": a judge for a test the catalogue lacks";
        EXPECT_TRUE(judge_ids.insert(entry.id).second) << entry.id << ": two judges registered";
    }
    // Both sides hold the same tests.
    EXPECT_EQ(runner_ids, judge_ids);
}

}  // namespace
}  // namespace quarnel
