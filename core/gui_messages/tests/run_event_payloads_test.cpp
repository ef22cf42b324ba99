// The run's progress messages and its summary: each event gives one message
// type and payload, with the fallbacks for what the event lacks.
#include <gtest/gtest.h>

#include "core/catalogue/catalogue.h"
#include "core/gui_messages/run_event_payloads.h"

namespace run_event_payloads_test {
using namespace quarnel;
using namespace quarnel::core;
using namespace quarnel::core::gui_messages;

namespace {

// Two tests: one with the catalogue's first definition, one without any.
PluginRunReport small_report() {
    PluginRunReport r;
    r.tests.resize(2);
    r.tests[0].definition = &test_catalogue().front();
    r.tests[0].class_name = "Gain";
    r.tests[0].verdict = Verdict::fail;
    r.tests[0].code = "cancelled";
    r.tests[0].message = "止めた";
    r.tests[0].duration_ms = 12;
    r.tests[1].verdict = static_cast<Verdict>(99);
    SessionResult crashed;
    crashed.outcome = SessionOutcome::crashed;
    r.sessions = {crashed};
    return r;
}

std::string event_text(RunEventType kind, std::uint64_t test, std::uint32_t session, const PluginRunReport* report,
                       const std::vector<std::uint64_t>* batch = nullptr, const SessionWatch* watch = nullptr,
                       RunStage stage = RunStage::check) {
    RunEvent e;
    e.type = kind;
    e.stage = stage;
    e.test = test;
    e.session = session;
    e.report = report;
    e.batch = batch;
    e.watch = watch;
    std::string type;
    std::string payload = run_event_json(e, type);
    return type + " " + payload;
}

}  // namespace

// A test that hung while it answers to no sheet id is in the running count:
// as crashed, and said to be counted beside the sheet ids.
TEST(RunEventPayloads, RunningCountsAHangNoSheetIdCarries) {
    const TestDefinition* open_once = nullptr;
    for (const TestDefinition& d : test_catalogue())
        if (d.id == "ui.open-once") open_once = &d;
    ASSERT_TRUE(open_once && open_once->sheet_ids.empty());
    PluginRunReport r;
    r.tests.resize(2);
    r.tests[0].definition = open_once;
    r.tests[0].verdict = Verdict::crashed;
    r.tests[0].code = "hung";
    r.tests[1].definition = open_once;  // not judged yet
    const std::string text = event_text(RunEventType::test_finished, 0, 1, &r);
    const auto payload = json::parse(text.substr(text.find(' ') + 1));
    ASSERT_TRUE(payload) << text;
    const json::Json& counts = (*payload)["sheet_counts"];
    EXPECT_EQ(counts["crashed"], 1) << text;
    EXPECT_EQ(counts["crashed_apart"], 1) << text;
    EXPECT_EQ(counts["items"], 0) << text;
}

TEST(RunEventPayloads, EachEventKind) {
    const PluginRunReport r = small_report();
    const TestDefinition& d = test_catalogue().front();
    std::string sheets;
    for (const auto& s : d.sheet_ids) sheets += (sheets.empty() ? "\"" : ",\"") + s + "\"";
    // A finished test's message counts the sheet ids decided so far: the
    // first test's, which failed.
    const std::string n = std::to_string(d.sheet_ids.size());
    const std::string so_far = R"(,"sheet_counts":{"pass":0,"fail":)" + n +
                               R"(,"crashed":0,"warn":0,"reference":0,"not_run":0,"items":)" + n + R"(,"crashed_apart":0})";
    const std::string first_started = R"({"index":0,"id":")" + d.id + R"(","title":")" + d.title + R"(","group":")" +
                                      std::string(group_code(d.group)) + R"(","sheet_ids":[)" + sheets +
                                      R"(],"class_name":"Gain","supervisor":false,"editor":false,"reference":false,)"
                                      R"("verdict":null,"code":null,"message":null,"duration_ms":12})";
    const std::vector<std::uint64_t> batch = {0, 1, 2};
    SessionWatch w;
    w.job_memory_bytes = 1ull << 60;
    w.processes = 3;
    struct Case {
        std::string got, expected;
    };
    const Case cases[] = {
        {event_text(RunEventType::stage_started, 0, 0, nullptr, nullptr, nullptr, RunStage::plan),
         R"(run_stage {"stage":"plan","state":"started"})"},
        {event_text(RunEventType::stage_finished, 0, 0, nullptr, nullptr, nullptr, static_cast<RunStage>(9)),
         R"(run_stage {"stage":"save","state":"finished"})"},
        // A plan event without its estimate or report.
        {event_text(RunEventType::plan_ready, 0, 0, &r), "run_plan {}"},
        {event_text(RunEventType::runner_started, 0, 1, &r, &batch),
         R"(run_runner {"session":1,"state":"started","tests":3,"outcome":null})"},
        {event_text(RunEventType::runner_finished, 0, 1, &r),
         R"(run_runner {"session":1,"state":"finished","tests":0,"outcome":"crashed"})"},
        {event_text(RunEventType::runner_finished, 0, 0, &r),
         R"(run_runner {"session":0,"state":"finished","tests":0,"outcome":null})"},
        {event_text(RunEventType::runner_finished, 0, 2, &r),
         R"(run_runner {"session":2,"state":"finished","tests":0,"outcome":null})"},
        {event_text(RunEventType::test_started, 0, 1, &r),
         R"(run_test {"state":"started","session":1,"test":)" + first_started + "}"},
        {event_text(RunEventType::test_finished, 1, 1, &r),
         R"(run_test {"state":"finished","session":1,"test":{"index":1,"id":"","title":"","group":"",)"
         R"("sheet_ids":[],"class_name":null,"supervisor":false,"editor":false,"reference":false,)"
         R"("verdict":"not_run","code":"","message":"","duration_ms":0})" + so_far + "}"},
        {event_text(RunEventType::test_finished, 2, 1, &r),
         R"(run_test {"state":"finished","session":1,"test":null)" + so_far + "}"},
        {event_text(RunEventType::test_started, 0, 1, nullptr), R"(run_test {"state":"started","session":1,"test":null})"},
        {event_text(RunEventType::watch, 0, 4, nullptr, nullptr, &w),
         R"(run_watch {"session":4,"job_memory_bytes":9007199254740992,"job_memory_max_bytes":0,"processes":3,)"
         R"("max_processes":0,"available_bytes":0,"free_min_bytes":0})"},
        {event_text(RunEventType::watch, 0, 4, nullptr),
         R"(run_watch {"session":4,"job_memory_bytes":0,"job_memory_max_bytes":0,"processes":0,)"
         R"("max_processes":0,"available_bytes":0,"free_min_bytes":0})"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(RunEventPayloads, PlanAndFinishedRun) {
    PluginRunReport r = small_report();
    r.tests[1].code.clear();
    r.selection.preset = Preset::quick;
    r.strictness = Strictness::strict;
    r.scan.containment = "uncontained";
    RunEstimate e;
    e.tests = 2;
    const auto plan = json::parse(run_plan_json(r, e));
    ASSERT_TRUE(plan);
    std::vector<std::string> keys;
    for (auto it = plan->begin(); it != plan->end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"tests", "estimate", "preset", "strictness", "plugin_kind", "kinds",
                                              "contained", "sheet_counts", "scan_failed"}));
    // A test the plan already decided carries its verdict; the others null.
    EXPECT_EQ((*plan)["tests"][0]["verdict"], "fail");
    EXPECT_TRUE((*plan)["tests"][1]["verdict"].is_null());
    EXPECT_EQ((*plan)["estimate"]["errors"], json::Json::array());
    EXPECT_EQ((*plan)["estimate"]["tests"], 2);
    EXPECT_EQ((*plan)["preset"], "quick");
    EXPECT_EQ((*plan)["strictness"], "strict");
    EXPECT_EQ((*plan)["plugin_kind"], "auto");
    EXPECT_EQ((*plan)["contained"], false);
    EXPECT_EQ((*plan)["scan_failed"], false);
    // The plan counts the sheet ids decided already: the scan's, and those of
    // the test the plan judged.
    EXPECT_EQ((*plan)["sheet_counts"]["fail"], r.tests[0].definition->sheet_ids.size());
    r.scan.results.emplace_back();
    r.scan.results[0].sheet_id = "LOAD-12";
    r.scan.results[0].verdict = Verdict::fail;
    EXPECT_EQ((*json::parse(run_plan_json(r, e)))["scan_failed"], true);
    // The tests the plan will not run for their own reason are named, so that
    // a stop meanwhile does not promise them the stop's reason; a test that
    // carries its verdict already is not among them.
    EXPECT_EQ((*plan)["tests"][1]["will_not_run"], false);
    const std::vector<std::uint64_t> own{0, 1};
    const auto own_plan = json::parse(run_plan_json(r, e, &own));
    EXPECT_EQ((*own_plan)["tests"][0]["will_not_run"], false);
    EXPECT_EQ((*own_plan)["tests"][1]["will_not_run"], true);

    r.run_id = "20261215-0101-abcd";
    r.saved = true;
    r.scan.consent = "interactive";
    r.errors = {"e"};
    r.sheet_results.emplace_back();
    r.sheet_results[0].sheet_id = "LOAD-01";
    r.sheet_results[0].verdict = Verdict::pass;
    const auto done = json::parse(run_finished_json(r));
    ASSERT_TRUE(done);
    keys.clear();
    for (auto it = done->begin(); it != done->end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"run_id", "exit_code", "cancelled", "planned", "saved", "save_error",
                                              "run_json", "duration_ms", "contained", "consent", "errors", "counts",
                                              "unrun_own", "tests", "sheets"}));
    EXPECT_EQ((*done)["run_id"], "20261215-0101-abcd");
    EXPECT_EQ((*done)["exit_code"], 3);  // an error of the run
    EXPECT_EQ((*done)["cancelled"], true);
    EXPECT_TRUE((*done)["save_error"].is_null());
    EXPECT_EQ((*done)["consent"], "interactive");
    // The failed test that was cancelled counts under both.
    EXPECT_EQ(json::write_compact((*done)["counts"]),
              R"({"pass":0,"fail":1,"crashed":0,"warn":0,"reference":0,"not_run":1,"cancelled":1})");
    EXPECT_EQ((*done)["tests"][1]["verdict"], "not_run");
    EXPECT_EQ(json::write_compact((*done)["sheets"]),
              R"([{"sheet_id":"LOAD-01","verdict":"pass","code":"","message":""}])");
    // Unrun for its own reason and never taken by a runner: left at a stop.
    EXPECT_EQ((*done)["unrun_own"], 0);
    r.tests[1].verdict = Verdict::not_run;
    r.tests[1].code = "no_desktop";
    EXPECT_EQ((*json::parse(run_finished_json(r)))["unrun_own"], 1);
    r.tests[1].session = 2;
    EXPECT_EQ((*json::parse(run_finished_json(r)))["unrun_own"], 0);
}

}  // namespace run_event_payloads_test
