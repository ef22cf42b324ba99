// The tests whose work can run for more than a few seconds on a heavy or
// large plug-in say how far they got: each reports its steps while it runs,
// and every step is one the runner can send (a step out of range or with a
// label outside a-z, 0-9 and "-" is dropped on the way, and a stop then says
// nothing of where the test was). Which tests must is what each catalogue
// row declares, so a new long test is checked here once it is declared, and
// every test the runner runs must declare it (the catalogue's own test).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue/catalogue.h"
#include "core/protocol/test_result.h"
#include "core/protocol/vm_profile.h"
#include "suite/runner_test_table.h"
#include "suite/tests/inprocess.h"

namespace quarnel::suite {
namespace {

using testing::PluginSession;

struct Step {
    std::uint64_t index;
    std::uint64_t total;
    std::string label;
};

// What a session of this program cannot give a test: an editor needs the
// runner's desk and a desktop, an earlier build's records and file come from
// a run with history, and the random calls from the supervisor's plan.
bool runs_in_process(const core::TestDefinition& t) {
    constexpr core::TestNeeds kFromOutside =
        core::needs_editor | core::needs_desktop | core::needs_previous_record | core::needs_older_file;
    return (t.needs & kFromOutside) == 0 && (t.run_needs & core::run_random_calls) == 0;
}

TEST(ProgressSteps, LongTestsReportStepsTheRunnerCanSend) {
    // The gain plug-in: one audio class, a gain parameter and a bypass, one
    // input and one output bus; a test that steps through the programs runs
    // on a class with a program parameter of five steps over a list of eight.
    // Lengths the counts plan are kept short.
    struct Case {
        const TestEntry* entry;
        core::Preset preset;  // the deep preset plays the safety tests at every rate
        const char* plugin;
        const char* class_name;  // empty: the first audio class
    };
    constexpr core::Preset kStandard = core::Preset::standard, kDeep = core::Preset::deep;
    std::vector<Case> cases;
    for (const TestEntry& entry : test_table()) {
        const core::TestDefinition* t = core::find_test_definition(entry.id);
        ASSERT_NE(t, nullptr) << entry.id;
        if (!runs_in_process(*t)) continue;
        const bool long_here = t->steps == core::StepReport::every_preset;
        const bool long_at_rates = long_here || t->steps == core::StepReport::at_deep_rates;
        if (long_here) cases.push_back({&entry, kStandard, "QuarnelGain", ""});
        if (long_at_rates && t->rates == core::RatePlay::deep_rates) cases.push_back({&entry, kDeep, "QuarnelGain", ""});
        if (t->steps == core::StepReport::per_program)
            cases.push_back({&entry, kStandard, "ContractFaults", "ProgramListMismatch"});
    }
    // The runner's user folder lies in the pseudo user's tree.
    const core::protocol::VmRoot vm_root =
        core::protocol::make_vm_root(std::string(QUARNEL_TEST_TMP_DIR) + "\\progress-steps-vm", false);
    for (const Case& c : cases) {
        const std::string id(c.entry->id);
        SCOPED_TRACE(id + (c.preset == kDeep ? " (deep)" : ""));
        const TestEntry* entry = find_test(id);
        ASSERT_NE(entry, nullptr);
        PluginSession session(c.plugin);
        ASSERT_TRUE(session.loaded.ok) << session.loaded.message;
        TestContext& context = session.context;
        if (*c.class_name != 0) {
            context.class_id.clear();
            for (const auto& k : session.classes)
                if (k.name == c.class_name) context.class_id = k.cid;
            ASSERT_FALSE(context.class_id.empty()) << c.class_name;
        }
        context.user_profile_dir = core::protocol::vm_folder_path(vm_root, core::protocol::VmFolder::user_profile);
        context.preset = c.preset;
        context.counts.lifecycle_repeats = 2;
        context.counts.instances = 2;
        context.counts.state_iterations = 4;
        context.counts.concurrent_ms = 100;
        context.counts.perf_offline_ms = 1000;
        context.counts.perf_realtime_ms = 1000;
        context.counts.perf_cost_ms = 1000;
        context.counts.perf_long_ms = 1000;
        context.counts.perf_instances_max = 2;
        context.counts.safety_random_sets = 1;
        std::vector<Step> steps;
        context.step = [&](std::uint64_t index, std::uint64_t total, std::string_view label) {
            steps.push_back({index, total, std::string(label)});
        };
        entry->run(context);
        EXPECT_FALSE(steps.empty());
        for (const Step& s : steps) {
            EXPECT_GE(s.index, 1u) << s.label;
            EXPECT_LE(s.index, s.total) << s.label;
            EXPECT_LE(s.total, core::protocol::kMaxStepTotal) << s.label;
            EXPECT_TRUE(core::protocol::is_step_label(s.label)) << s.label;
        }
    }
}

}  // namespace
}  // namespace quarnel::suite
