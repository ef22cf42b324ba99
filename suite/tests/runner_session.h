#pragma once
// One real runner session from a test: the supervisor's session loop starts
// quarnel-runner-x64 in a fresh sandbox, loads a test plug-in, runs the given
// tests (each on the class it names) and unloads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/files.h"
#include "core/protocol/messages.h"
#include "core/session/runner_session.h"
#include "core/session/sandbox.h"
#include "suite/tests/inprocess.h"

namespace quarnel::suite::testing {

struct SessionRun {
    std::string test;
    std::string class_id;
    std::string conditions = "{}";
};

struct PluginSessionResult {
    bool completed = false;
    core::SessionResult result;
    // Kept alive so that the evidence files stay until the result goes.
    std::unique_ptr<core::Sandbox> sandbox;
    // Where the runner wrote its evidence files.
    std::string evidence_dir;
};

// The class id of the named class of a test plug-in (the first audio class
// when no name is given), as its factory gives it.
inline std::string audio_class_id(const std::string& plugin, const std::string& class_name = "") {
    PluginSession session(plugin);
    EXPECT_TRUE(session.loaded.ok) << session.loaded.message;
    if (class_name.empty()) return session.context.class_id;
    for (const auto& c : session.classes) {
        if (c.name == class_name) return c.cid;
    }
    ADD_FAILURE() << "no class " << class_name << " in " << plugin;
    return {};
}

// A session that must not complete (a plug-in that crashes the runner) is
// asked for with `expect_completed` false.
inline PluginSessionResult run_plugin_session(const std::string& plugin, const std::vector<SessionRun>& runs,
                                              bool expect_completed = true) {
    const std::string tmp = QUARNEL_TEST_TMP_DIR;
    const std::string runner = std::string(QUARNEL_TEST_BIN_DIR) + "\\quarnel-runner-x64.exe";
    PluginSessionResult out;
    std::string error;
    platform::create_directories(tmp + "\\suite-e2e-work", error);
    core::SandboxOptions options{tmp + "\\suite-e2e-root", runner, true, "flag"};
    auto sandbox = core::create_sandbox(options, error);
    EXPECT_TRUE(sandbox) << error;
    if (!sandbox) return out;
    core::SessionRequest request;
    request.runner_path = runner;
    request.runner_arguments = {"--vm-root=" + sandbox->subfolder_path("vm")};
    request.work_folder = tmp + "\\suite-e2e-work";
    request.sandbox = sandbox.get();
    request.kind = 3;
    request.steps.push_back(core::SessionStep{
        "load",
        core::protocol::load_command(plugin_path(plugin), std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\" + plugin + ".vst3"),
        1, true, 0, ""});
    for (const SessionRun& run : runs) {
        request.steps.push_back(core::SessionStep{
            "run", core::protocol::run_command(run.test, run.class_id, 120000, run.conditions), 3, false, 0, run.test});
    }
    request.steps.push_back(core::SessionStep{"unload", core::protocol::unload_command(), 1, false, 0, ""});
    out.result = core::run_runner_session(request);
    if (expect_completed)
        EXPECT_EQ(core::outcome_name(out.result.outcome), core::outcome_name(core::SessionOutcome::completed))
            << out.result.code << " " << out.result.message;
    out.completed = out.result.outcome == core::SessionOutcome::completed;
    out.evidence_dir = sandbox->subfolder_path("evidence");
    out.sandbox = std::move(sandbox);
    return out;
}

}  // namespace quarnel::suite::testing
