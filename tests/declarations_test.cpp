// The places a test is declared, held against each other: the catalogue,
// the runner's registrations (linked as quarnel-runner-x64 links them), the
// supervisor's judges of runner results and its own judges of the tests no
// runner runs (both linked as quarnel-cli links them). A test
// added to one and forgotten in another fails here, not when it first runs;
// so does a fact that names a test, a sheet or a count nobody declares.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue/catalogue.h"
#include "core/catalogue/run_settings.h"
#include "core/judge/judge_registry.h"
#include "core/run/class_identity.h"
#include "core/run/observation_verdicts.h"
#include "core/run/outside_tools.h"
#include "core/run/supervisor_judges.h"
#include "core/sheets/sheet_catalogue.h"
#include "core/suite_driver/pluginval_estimate.h"
#include "suite/runner_test_table.h"

namespace quarnel {
namespace {

// One name a declaration gives: where it stands, and the name.
struct NamedFact {
    std::string where;
    std::string name;
};

// The facts whose name is none of the known ones, as "where: name".
std::vector<std::string> unknown_names(const std::vector<NamedFact>& facts, const std::set<std::string>& known) {
    std::vector<std::string> problems;
    for (const NamedFact& f : facts)
        if (!known.contains(f.name)) problems.push_back(f.where + ": " + f.name);
    return problems;
}

std::set<std::string> test_and_sheet_ids() {
    std::set<std::string> ids;
    for (const core::TestDefinition& d : core::test_catalogue()) ids.insert(d.id);
    for (const core::SheetItem& item : core::sheet_catalogue().items) ids.insert(item.id);
    return ids;
}

std::set<std::string> count_keys() {
    std::set<std::string> keys;
    for (const core::CountKey& k : core::count_key_table()) keys.emplace(k.key);
    return keys;
}

std::vector<NamedFact> pluginval_references() {
    std::vector<NamedFact> facts;
    for (const core::PluginvalAspect& a : core::pluginval_level_aspects())
        for (const std::string& ref : a.references) facts.push_back({"pluginval aspect #" + std::to_string(a.number), ref});
    return facts;
}

std::vector<NamedFact> counts_of_rows() {
    std::vector<NamedFact> facts;
    for (const core::TestDefinition& d : core::test_catalogue())
        for (std::string_view key : d.counts) facts.push_back({"counts of " + d.id, std::string(key)});
    return facts;
}

TEST(Declarations, EveryFactNamesSomethingDeclared) {
    EXPECT_EQ(unknown_names(pluginval_references(), test_and_sheet_ids()), std::vector<std::string>{});
    EXPECT_EQ(unknown_names(counts_of_rows(), count_keys()), std::vector<std::string>{});
    // Every count belongs to exactly one test: its budget, its planned time and
    // the comparison's "conditions differ" follow it there.
    for (const core::CountKey& k : core::count_key_table()) {
        int owners = 0;
        for (const NamedFact& f : counts_of_rows()) owners += f.name == k.key;
        EXPECT_EQ(owners, 1) << k.key;
    }
}

TEST(Declarations, AFactNamingSomethingUnknownFails) {
    const std::vector<NamedFact> misspelt_test = {{"pluginval aspect #16", "auto.fast-sweep"},
                                                  {"pluginval aspect #16", "safe.nan-inf.signal"},
                                                  {"pluginval aspect #1", "LOAD-01"}};
    EXPECT_EQ(unknown_names(misspelt_test, test_and_sheet_ids()),
              std::vector<std::string>{"pluginval aspect #16: safe.nan-inf.signal"});
    const std::vector<NamedFact> misspelt_count = {{"counts of state.garbage", "garbage_input"}};
    EXPECT_EQ(unknown_names(misspelt_count, count_keys()),
              std::vector<std::string>{"counts of state.garbage: garbage_input"});
}

// What the run and the judges take from a test's declarations beyond its
// judge: each fact sits with the test it is about.
TEST(Declarations, RunnerFactsSitWithTheirTest) {
    for (const core::TestDefinition& d : core::test_catalogue()) {
        const core::JudgeEntry* judge = core::find_judge(d.id);
        // A walk over several sessions names its items; the random calls
        // judge their stops apart.
        const bool names_items = d.resumable && !(d.run_needs & core::run_random_calls);
        EXPECT_EQ(judge && judge->words.item_words, names_items) << d.id;
        for (const core::ComparedFigure& f : d.compared) {
            EXPECT_FALSE(f.keys.empty() || f.name.empty() || f.label.empty()) << d.id;
            if (f.from == core::ComparedFrom::measurements)
                EXPECT_EQ(d.scope, core::TestScope::audio_class) << d.id << ": a measurement is compared per class";
        }
        if (d.kind_adjust != core::KindAdjust::none || d.not_for_instruments)
            EXPECT_EQ(d.scope, core::TestScope::audio_class) << d.id << ": a kind is a class's";
        if (d.supervisor) {
            EXPECT_TRUE(d.counts.empty() && d.planned_time == nullptr) << d.id << ": the runner plans no time for it";
        }
    }
}

TEST(Declarations, EveryCatalogueTestIsRunAndJudged) {
    for (const core::TestDefinition& d : core::test_catalogue()) {
        const suite::TestEntry* run = suite::find_test(d.id);
        const core::JudgeEntry* judge = core::find_judge(d.id);
        const core::SupervisorJudgeEntry* own = core::find_supervisor_judge(d.id);
        if (d.supervisor) {
            // The supervisor runs and judges it from what it saw of the run.
            ASSERT_NE(own, nullptr) << d.id << ": no supervisor judge registered";
            const bool judged = own->stage == core::SupervisorStage::observation
                                    ? core::find_stage_judge<core::ObservationJudgeEntry>(d.id)->judge != nullptr
                                : own->stage == core::SupervisorStage::comparison
                                    ? core::find_stage_judge<core::ComparisonJudgeEntry>(d.id)->judge != nullptr
                                    : core::find_stage_judge<core::OutsideToolEntry>(d.id)->run_tool != nullptr;
            EXPECT_TRUE(judged) << d.id;
            EXPECT_EQ(run, nullptr) << d.id << ": a supervisor test has a runner function";
            EXPECT_EQ(judge, nullptr) << d.id << ": a supervisor test has a judge of runner results";
            continue;
        }
        EXPECT_EQ(own, nullptr) << d.id << ": a runner test has a supervisor judge";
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
    std::set<std::string_view> supervisor_ids;
    for (const core::SupervisorJudgeEntry& entry : core::registered_supervisor_judges()) {
        const core::TestDefinition* d = core::find_test_definition(entry.id);
        EXPECT_TRUE(d && d->supervisor) << entry.id << ": a supervisor judge for a test the catalogue does not give it";
        EXPECT_TRUE(supervisor_ids.insert(entry.id).second) << entry.id << ": two supervisor judges registered";
    }
}

}  // namespace
}  // namespace quarnel
