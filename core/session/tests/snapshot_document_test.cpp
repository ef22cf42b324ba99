#include "core/session/snapshot_document.h"

#include <gtest/gtest.h>

namespace snapshot_document_test {
using namespace quarnel::core;
namespace pf = quarnel::platform;

namespace {
pf::ThreadOrigin origin(const std::string& module, const std::string& path, std::uint32_t threads) {
    pf::ThreadOrigin o;
    o.module = module;
    o.path = path;
    o.threads = threads;
    return o;
}
}  // namespace

TEST(SnapshotDocument, PluginModules) {
    const char* folder = "C:\\Plugins\\Gain.VST3";
    EXPECT_TRUE(is_plugin_module(origin("", "", 1), folder));
    EXPECT_TRUE(is_plugin_module(origin("UCRTBASE.dll", "C:\\Windows\\System32\\ucrtbase.dll", 1), folder));
    EXPECT_FALSE(is_plugin_module(origin("kernel32.dll", "C:\\Windows\\System32\\kernel32.dll", 1), folder));
    EXPECT_TRUE(is_plugin_module(origin("gain.vst3", "c:/plugins/gain.vst3/contents/x86_64-win/gain.vst3", 1), folder));
    EXPECT_TRUE(is_plugin_module(origin("gain.vst3", "\\\\?\\C:\\Plugins\\Gain.vst3\\x.dll", 1), folder));
    EXPECT_FALSE(is_plugin_module(origin("x.dll", "C:\\Plugins\\Gain.vst3-old\\x.dll", 1), folder));
    EXPECT_FALSE(is_plugin_module(origin("x.dll", "C:\\a\\x.dll", 1), ""));
    EXPECT_EQ(comparable_path("\\\\?\\C:\\A/B\\\\"), "c:\\a\\b");
}

TEST(SnapshotDocument, DocumentAndSummaries) {
    EXPECT_EQ(job_snapshot_json({}, "C:\\p"), "[]");
    EXPECT_TRUE(thread_origin_summary({}, "C:\\p").empty());

    CheckpointSnapshot failed;
    failed.name = "before";
    failed.at_ms = 5;
    failed.snapshot.error = std::string(300, 'e') + "\n";
    failed.snapshot.error[10] = '\n';
    std::string doc = job_snapshot_json({&failed}, "C:\\p");
    EXPECT_EQ(doc, "[{\"name\": \"before\", \"at_ms\": 5, \"ok\": false, \"error\": \"" + std::string(10, 'e') + "?" +
                       std::string(117, 'e') +
                       "\", \"job_processes\": 0, \"job_cpu_time_us\": null, \"processes\": [], \"top_level_windows\": null, "
                       "\"message_windows\": null, \"windows\": [], \"windows_truncated\": false}]");

    CheckpointSnapshot c;
    c.name = "after";
    c.snapshot.ok = true;
    c.snapshot.job_processes = 2;
    pf::JobProcess runner;
    runner.runner = true;
    runner.image = "quarnel-runner-x64.exe";
    runner.threads = 9;
    runner.private_bytes = 100;
    runner.cpu_time_us = 7;
    runner.thread_origins = std::vector<pf::ThreadOrigin>{origin("gain.vst3", "C:\\p\\gain.vst3", 3),
                                                         origin("ntdll.dll", "C:\\Windows\\ntdll.dll", 4)};
    pf::JobProcess helper;
    helper.image = "helper.exe";
    helper.cpu_time_us = 1;
    c.snapshot.processes = {runner, helper};
    auto s = thread_origin_summary({&c}, "C:\\p");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].plugin_threads, 3u);
    ASSERT_EQ(s[0].plugin_origins.size(), 1u);
    EXPECT_EQ(s[0].threads, 9u);
    EXPECT_FALSE(s[0].private_bytes.has_value());  // the helper lacks it
    EXPECT_EQ(s[0].cpu_time_us, 8u);
    std::string d = job_snapshot_json({&c}, "C:\\p");
    EXPECT_NE(d.find("\"private_bytes\": 100"), std::string::npos);
    EXPECT_NE(d.find("{\"module\": \"gain.vst3\", \"windows\": false, \"main\": false, \"plugin\": true, \"threads\": 3}"),
              std::string::npos);
    EXPECT_NE(d.find("\"thread_origins_truncated\": false}, {\"runner\": false, \"image\": \"helper.exe\""), std::string::npos);

    c.snapshot.processes[0].thread_origins_truncated = true;
    s = thread_origin_summary({&c}, "C:\\p");
    EXPECT_FALSE(s[0].plugin_threads.has_value());
    EXPECT_TRUE(s[0].plugin_origins.empty());
    c.snapshot.processes[0].thread_origins.reset();
    EXPECT_NE(job_snapshot_json({&c}, "C:\\p").find("\"thread_origins\": null, \"thread_origins_truncated\": true"),
              std::string::npos);
}

TEST(SnapshotDocument, CpuTimeIsAbsentWhereTheSystemGivesNone) {
    // Job total, runner's own time, a child's time (nullopt = not read) ->
    // the summary's figure (nullopt = absent).
    using Opt = std::optional<std::uint64_t>;
    struct Case {
        Opt job, runner, child;
        Opt expected;
    };
    const Case cases[] = {
        {900, 7, 1, 900},                    // the Job's accounting
        {0, 7, 1, 8},                        // a Job that accounts nothing: the processes' sum
        {std::nullopt, 7, 0, 7},             // a child that has not run yet counts as 0
        {0, 0, 0, std::nullopt},             // Wine: nothing reported is not "idle"
        {0, 0, 5, std::nullopt},             // the runner has always run: its 0 is not a figure
        {std::nullopt, 7, std::nullopt, std::nullopt},  // a process whose times were not read
    };
    for (const Case& c : cases) {
        CheckpointSnapshot cp;
        cp.name = "x";
        cp.snapshot.ok = true;
        cp.snapshot.job_cpu_time_us = c.job;
        pf::JobProcess runner;
        runner.runner = true;
        runner.cpu_time_us = c.runner;
        pf::JobProcess child;
        child.cpu_time_us = c.child;
        cp.snapshot.processes = {runner, child};
        const auto s = thread_origin_summary({&cp}, "C:\\p");
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].cpu_time_us, c.expected) << (c.job ? *c.job : 99) << " " << (c.runner ? *c.runner : 99);
    }
}

}  // namespace snapshot_document_test
