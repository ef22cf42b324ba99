// End to end: runners started ahead of their sessions. A run starts the
// scan's runner while the scan's session is made ready, the first test session's
// while the scan's runner scans, and each next one while the session before
// unloads the plug-in: every session of a quick run of the real gain plug-in
// begins with a runner that is already there, and the run's verdicts are
// those of any run. A runner no session takes is ended with its Job: nothing
// of it is left, not even the sandbox it ran from.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/platform/files.h"
#include "core/run/run.h"
#include "core/words/run_folder.h"
#include "core/words/verdict.h"
#include "tests/run_e2e.h"

namespace quarnel {
namespace {

using namespace e2e;

core::PluginRunOptions options_for(const std::string& data, const std::string& work) {
    core::PluginRunOptions o;
    core::apply_strictness(core::Strictness::normal, o);
    o.data_dir = data;
    o.work_dir = work;
    o.uncontained = true;
    o.consent = "flag";
    o.compare = false;
    return o;
}

// The runner processes this process started that are still there.
std::vector<DWORD> live_runners() {
    std::vector<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (entry.th32ParentProcessID == GetCurrentProcessId() &&
            _wcsicmp(entry.szExeFile, L"quarnel-runner-x64.exe") == 0)
            ids.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return ids;
}

// What a run left in its work root besides the lock files of sandboxes that
// are gone: a sandbox folder stays when a process still holds a file in it.
std::vector<std::string> folders_left(const std::string& work) {
    std::vector<std::string> names;
    if (auto listing = platform::list_directory(work))
        for (const auto& e : *listing)
            if (e.kind == platform::PathKind::directory) names.push_back(e.name);
    return names;
}

TEST(RunnerAheadE2E, EverySessionOfAQuickRunBeginsWithARunnerStartedAhead) {
    const std::string data = fresh_folder("ahead-quick");
    const std::string work = fresh_folder("ahead-quick-work");
    core::PluginRunOptions o = options_for(data, work);
    o.selection.preset = core::Preset::quick;
    const core::PluginRunReport r =
        core::run_plugin_tests(std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\QuarnelGain.vst3", o);
    ASSERT_TRUE(r.errors.empty()) << r.errors.front();
    ASSERT_TRUE(r.scan.session_attempted);
    EXPECT_EQ(r.scan.session.outcome, core::SessionOutcome::completed) << r.scan.session.message;
    EXPECT_TRUE(r.scan.session.started_ahead) << "the scan's runner started while its session was made ready";
    ASSERT_GE(r.sessions.size(), 2u);
    for (std::size_t k = 0; k < r.sessions.size(); ++k) {
        SCOPED_TRACE("session " + std::to_string(k + 1));
        EXPECT_EQ(r.sessions[k].outcome, core::SessionOutcome::completed) << r.sessions[k].message;
        EXPECT_TRUE(r.sessions[k].started_ahead);
    }
    for (const core::TestResult& t : r.tests) {
        SCOPED_TRACE(t.definition ? t.definition->id : std::string("?"));
        EXPECT_EQ(t.verdict, core::Verdict::pass) << t.code << ": " << t.message;
    }
    EXPECT_TRUE(r.saved) << r.save_error;
    EXPECT_TRUE(live_runners().empty());
    EXPECT_TRUE(folders_left(work).empty());
}

// No runner test is selected: the runner started for the first test
// session while the scan's runner scanned is never taken.
TEST(RunnerAheadE2E, ARunnerNoSessionTakesIsEndedWithItsSandbox) {
    const std::string data = fresh_folder("ahead-untaken");
    const std::string work = fresh_folder("ahead-untaken-work");
    core::PluginRunOptions o = options_for(data, work);
    o.selection.only = {"sys.child-processes"};
    const core::PluginRunReport r =
        core::run_plugin_tests(std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\QuarnelGain.vst3", o);
    ASSERT_TRUE(r.errors.empty()) << r.errors.front();
    ASSERT_TRUE(r.scan.session_attempted);
    ASSERT_EQ(r.scan.session.outcome, core::SessionOutcome::completed) << r.scan.session.message;
    // The runners were started ahead here too (the scan took its own).
    ASSERT_TRUE(r.scan.session.started_ahead);
    EXPECT_TRUE(r.sessions.empty());
    ASSERT_EQ(r.tests.size(), 1u);
    EXPECT_EQ(r.tests[0].code, "no_tests_ran") << r.tests[0].message;
    EXPECT_TRUE(live_runners().empty());
    EXPECT_TRUE(folders_left(work).empty()) << folders_left(work).front();
}

}  // namespace
}  // namespace quarnel
