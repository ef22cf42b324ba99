// Payload writers: each record turns into its exact message text, member
// order included, with the fallbacks for what the record lacks.
#include <gtest/gtest.h>

#include "core/catalogue/strictness.h"
#include "core/gui_messages/intake_payloads.h"
#include "core/gui_messages/message_envelope.h"
#include "core/gui_messages/profile_documents.h"
#include "core/gui_messages/run_payloads.h"
#include "core/gui_messages/saved_run_payloads.h"
#include "core/gui_messages/settings_payloads.h"

namespace payloads_test {
using namespace quarnel;
using namespace quarnel::core;
using namespace quarnel::core::gui_messages;

TEST(Payloads, MessageEnvelope) {
    struct Case {
        std::string type, payload, expected;
    };
    const Case cases[] = {
        {"cancelling", "{}", R"({"type":"cancelling","payload":{}})"},
        {"notice", "", R"({"type":"notice","payload":null})"},
        {"notice", "3", R"({"type":"notice","payload":null})"},
        {"notice", "\"x\"", R"({"type":"notice","payload":null})"},
        {"notice", "{\"a\":", R"({"type":"notice","payload":null})"},
        {"notice", "{\"a\":\"\xC0\xAF\"}", R"({"type":"notice","payload":null})"},
        {"x", "[1,2]", R"({"type":"x","payload":[1,2]})"},
        // An indented payload is made compact; member order is kept.
        {"x", "{\n  \"b\": 1,\n  \"a\": \"a b\"\n}", R"({"type":"x","payload":{"b":1,"a":"a b"}})"},
    };
    for (const Case& c : cases) EXPECT_EQ(message_json(c.type, c.payload), c.expected) << c.payload;
}

TEST(Payloads, IntakeAndMemory) {
    StaticInspection s;
    s.path = "C:\\p\\Gain.vst3";
    s.name = "Gain";
    s.shape = PluginShape::bundle;
    s.accepted = true;
    s.reason.message = "理由だけ";  // no code: "reason" stays null
    s.results.push_back({"PKG-01", Verdict::pass, "", "ok", {{"VST 3", "https://x", "s", "2026-01-01"}}});
    s.plugin_sha256 = "ab";
    EXPECT_EQ(intake_json(s),
              R"({"input":"C:\\p\\Gain.vst3","name":"Gain","shape":"bundle","accepted":true,"reason":null,)"
              R"("error":null,"folder":null,"results":[{"sheet_id":"PKG-01","verdict":"pass","code":"",)"
              R"("message":"ok","sources":[{"title":"VST 3","url":"https://x","checked_on":"2026-01-01"}]}],)"
              R"("sha256":"ab","module":null,"frameworks":null})");

    StaticInspection folder;
    folder.shape = PluginShape::plain_folder;
    folder.reason = {"no_plugin", "ない"};
    folder.folder.emplace();
    EXPECT_EQ(intake_json(folder),
              R"({"input":"","name":"","shape":"plain_folder","accepted":false,)"
              R"("reason":{"code":"no_plugin","message":"ない"},"error":null,"folder":[],"results":[],)"
              R"("sha256":null,"module":null,"frameworks":null})");
    folder.folder->candidates.push_back({"C:\\f\\A.vst3", "A.vst3", true});
    EXPECT_NE(intake_json(folder).find(R"("folder":[{"path":"C:\\f\\A.vst3","name":"A.vst3","is_directory":true}])"),
              std::string::npos);

    // Plain integers, not capped.
    EXPECT_EQ(memory_json(18446744073709551615ull, 0),
              R"({"available_memory_bytes":18446744073709551615,"start_memory_bytes":0})");
}

TEST(Payloads, Scan) {
    PluginScanReport r;
    r.session_attempted = true;
    EXPECT_EQ(scan_json(r), R"({"status":"failed","message":"スキャンをしていない","verdict":"not_run","code":"",)"
                            R"("vendor":null,"contained":true,"load":"none","loaded":false,"classes":[]})");

    // The last LOAD-01 counts; a class without a detail ends after "ok".
    r.results.push_back({"LOAD-01", Verdict::fail, "", "前", {}});
    r.results.push_back({"LOAD-02", Verdict::fail, "", "別", {}});
    r.results.push_back({"LOAD-01", Verdict::pass, "", "読めた", {}});
    r.scan.factory.emplace();
    r.containment = "uncontained";
    ScanClass a;
    a.index = 0;
    a.cid = "0123456789ABCDEF0123456789ABCDEF";
    a.name = "Gain";
    a.category = "Audio Module Class";
    a.sub_categories = "Fx";
    ScanClass b = a;
    b.index = 1;
    b.category = "Component Controller Class";
    b.sub_categories.clear();
    b.version = "1.0";
    r.scan.classes = {a, b};
    ClassDetail d;
    d.class_index = 0;
    d.ok = true;
    d.has_editor = true;
    d.parameter_count = 3;
    d.buses = {{"audio", "input"}, {"audio", "output"}, {"audio", "aux"}, {"Audio", "input"}};
    r.scan.details = {d};
    EXPECT_EQ(scan_json(r), R"({"status":"ok","message":"読めた","verdict":"pass","code":"","vendor":null,"contained":false,)"
                            R"("load":"none","loaded":false,"classes":[{"cid":"0123456789ABCDEF0123456789ABCDEF","name":"Gain",)"
                            R"("category":"Audio Module Class","sub_categories":"Fx","version":null,"audio":true,)"
                            R"("ok":true,"parameters":3,"editor":true,"audio_inputs":1,"audio_outputs":2,)"
                            R"("event_buses":true},{"cid":"0123456789ABCDEF0123456789ABCDEF","name":"Gain",)"
                            R"("category":"Component Controller Class","sub_categories":null,"version":"1.0",)"
                            R"("audio":false,"ok":null}]})");
    EXPECT_TRUE(scan_status_ok(r));
    // Each of the other conditions of "ok" alone makes the scan fail.
    for (int i = 0; i < 3; ++i) {
        PluginScanReport broken = r;
        if (i == 0) broken.session_attempted = false;
        if (i == 1) broken.session.outcome = SessionOutcome::crashed;
        if (i == 2) broken.data_error = "x";
        EXPECT_FALSE(scan_status_ok(broken)) << i;
    }
}

// Where the scan loaded the plug-in, as the command line's header decides
// it: a scan whose guard started no runner loaded nothing, whatever the
// container it asked for.
TEST(Payloads, ScanSaysWhereItsRunnerLoaded) {
    struct Case {
        const char* what;
        std::uint32_t process_id;
        const char* containment;
        bool load_ok;
        const char* members;
    } cases[] = {
        {"no runner started", 0, "contained", false, R"("contained":true,"load":"none","loaded":false,)"},
        {"loaded inside", 7, "contained", true, R"("contained":true,"load":"inside","loaded":true,)"},
        {"loaded outside", 7, "uncontained", true, R"("contained":false,"load":"outside","loaded":true,)"},
        {"not loaded inside", 7, "contained", false, R"("contained":true,"load":"inside","loaded":false,)"},
    };
    for (const Case& c : cases) {
        PluginScanReport r;
        r.session_attempted = true;
        r.session.process_id = c.process_id;
        r.containment = c.containment;
        if (c.process_id) r.session.results.push_back(ResultEntry{"load", c.load_ok, "", "", 0});
        EXPECT_NE(scan_json(r).find(c.members), std::string::npos) << c.what << ": " << scan_json(r);
    }
}

TEST(Payloads, StateAndRerun) {
    StateFeatures f;
    f.desktop = true;
    f.monitors = 2;
    f.app_container = false;
    f.os_name = "Windows 10";
    f.available_memory_bytes = 5;
    f.start_memory_bytes = 7;
    const std::string head = R"({"version":"1.0.0","data_directory":"D:\\d","features":{"desktop":true,)"
                             R"("desktop_reason":null,"monitors":2,"app_container":false,"job_memory_enforced":false,)"
                             R"("job_processes_enforced":false,"elevated":false,)"
                             R"("os_name":"Windows 10","uncontained_warning":null,"available_memory_bytes":5,)"
                             R"("start_memory_bytes":7},"recent":)";
    EXPECT_EQ(state_json("1.0.0", f, R"({"schema":"quarnel.history/1","runs":[{"id":"r"}]})", "D:\\d"),
              head + R"([{"id":"r"}]})");
    for (const char* history : {"", "not json", "[]", R"({"runs":{}})"})
        EXPECT_EQ(state_json("1.0.0", f, history, "D:\\d"), head + "[]}") << history;

    struct Case {
        std::string document, expected;
    };
    const Case cases[] = {
        {"", ""},
        {"[]", ""},
        {R"({"plan":{}})", ""},
        {R"({"input":{"path":3}})", ""},
        {R"({"input":{"path":"C:\\G.vst3"}})",
         R"({"input":"C:\\G.vst3","preset":"standard","strictness":"normal","plugin_kind":"auto","only":[],)"
         R"("class_id":"","no_editor":false,"uncontained":false,"sha256":""})"},
        {R"({"input":{"path":"p"},"plan":{"preset":2,"strictness":"strict","plugin_kind":"Fx|EQ",)"
         R"("only":["a",1,"b"],"class":"c"},"tests":[{"code":""},{"code":"editor_skipped"}]})",
         R"({"input":"p","preset":"standard","strictness":"strict","plugin_kind":"Fx|EQ","only":["a","b"],)"
         R"("class_id":"c","no_editor":true,"uncontained":false,"sha256":""})"},
        // A run made outside with consent is repeated outside, for its build.
        {R"({"input":{"path":"p"},"hashes":{"plugin":"ab12"},)"
         R"("environment":{"isolation":{"level":"uncontained","consent":"interactive"}}})",
         R"({"input":"p","preset":"standard","strictness":"normal","plugin_kind":"auto","only":[],)"
         R"("class_id":"","no_editor":false,"uncontained":true,"sha256":"ab12"})"},
        // No consent, or no hash to hold it to: asked again.
        {R"({"input":{"path":"p"},"hashes":{"plugin":"ab12"},"environment":{"isolation":{"level":"uncontained","consent":null}}})",
         R"({"input":"p","preset":"standard","strictness":"normal","plugin_kind":"auto","only":[],)"
         R"("class_id":"","no_editor":false,"uncontained":false,"sha256":"ab12"})"},
        {R"({"input":{"path":"p"},"environment":{"isolation":{"level":"uncontained","consent":"flag"}}})",
         R"({"input":"p","preset":"standard","strictness":"normal","plugin_kind":"auto","only":[],)"
         R"("class_id":"","no_editor":false,"uncontained":false,"sha256":""})"},
    };
    for (const Case& c : cases) EXPECT_EQ(rerun_json(c.document), c.expected) << c.document;
}

TEST(Payloads, EstimateAndSelection) {
    RunEstimate e;
    e.tests = 1ull << 60;
    e.runners = 2;
    EXPECT_EQ(estimate_json(e, {"a", "b"}),
              R"({"errors":["a","b"],"notes":[],"tests":9007199254740992,"runnable":0,"supervisor":0,"not_run":0,)"
              R"("editor":0,"runners":2,"low_ms":0,"high_ms":0,"editor_low_ms":0,"editor_high_ms":0})");

    RunRequest run;
    run.preset = Preset::deep;
    run.class_id = "0123456789abcdef0123456789abcdeg";
    run.only = {"b", "a"};
    run.older_path = "x";
    run.no_editor = true;
    const SelectionOptions s = run_selection_options(run);
    EXPECT_EQ(s.preset, Preset::deep);
    EXPECT_EQ(s.class_id, "0123456789ABCDEF0123456789ABCDEg");
    EXPECT_EQ(s.only, (std::vector<std::string>{"b", "a"}));
    EXPECT_TRUE(s.older_given);
    EXPECT_TRUE(s.no_editor);
    EXPECT_TRUE(s.desktop_available);
    EXPECT_FALSE(s.pluginval_given);
}

TEST(Payloads, RunViewAndTrend) {
    EXPECT_EQ(run_view_json("r", false, true, "{\"a\":1}", {{"x.dmp", 3}}),
              R"({"run_id":"r","work_folder":false,"evidence_folder":false,"document":{"a":1},"dumps":[]})");
    EXPECT_EQ(run_view_json("r", true, true, "broken", {{"quarnel-runner-x64-7.dmp", 4096}}),
              R"({"run_id":"r","work_folder":true,"evidence_folder":true,"document":null,)"
              R"("dumps":[{"name":"quarnel-runner-x64-7.dmp","bytes":4096}]})");

    const std::vector<std::string> documents = {
        R"({"run":{"id":"a"},"results":[{"sheet_id":"S1","verdict":"pass"},{"sheet_id":"S2","verdict":1},3]})",
        "not json",
        R"({"run":{},"results":[{"sheet_id":"S1","verdict":"fail"}]})",
        R"({"run":{"id":"c"}})",
        R"({"run":{"id":"d"},"results":{}})",
        // A hang in a test without a sheet id is in the trend by the test's id,
        // with the worst verdict of its classes.
        R"({"run":{"id":"e"},"results":[],"tests":[{"test":"load.hang","verdict":"pass","sheet_ids":[]},)"
        R"({"test":"load.hang","verdict":"crashed","sheet_ids":[]},{"test":"t2","verdict":"fail","sheet_ids":["S1"]}]})",
    };
    EXPECT_EQ(trend_json(documents), R"({"runs":[{"id":"a","sheets":{"S1":"pass"}},{"id":null,"sheets":{"S1":"fail"}},)"
                                     R"({"id":"d","sheets":{}},{"id":"e","sheets":{},"tests":{"load.hang":"crashed"}}]})");
}

// Written and overwritten rows count under "write" and their result; a
// skipped row counts only under its reason, whatever its result.
TEST(Payloads, SheetPlan) {
    SheetPlan plan;
    plan.sheets = {"チェック", "補足"};
    plan.overwrite = true;
    plan.rows = {
        {"チェック", 4, "LOAD-01", "合格", SheetRowAction::write},
        {"チェック", 5, "LOAD-02", "不合格", SheetRowAction::overwrite},
        {"チェック", 6, "LOAD-03", "未実施", SheetRowAction::write},
        {"チェック", 7, "LOAD-04", "", SheetRowAction::write},
        {"チェック", 8, "LOAD-05", "合格", SheetRowAction::skip_filled},
        {"補足", 2, "SAFE-01", "合格", SheetRowAction::skip_formula},
        {"補足", 3, "SAFE-02", "不合格", SheetRowAction::skip_not_applicable},
    };
    plan.missing_ids = {"CORR-01", "CORR-02"};
    plan.quarnel_added_ids = {"X-01"};
    plan.duplicate_ids = {"LOAD-01"};
    plan.reference_ids = {"REF-01", "REF-02", "REF-03"};
    plan.unknown_ids = {"XXX-99"};
    EXPECT_EQ(sheet_plan_json(plan),
              R"({"sheets":["チェック","補足"],"overwrite":true,"counts":{"write":4,"pass":1,"fail":1,"not_run":1,)"
              R"("memo_only":1,"overwrite":1,"skip_filled":1,"skip_formula":1,"skip_not_applicable":1,"missing":2,)"
              R"("quarnel_added":1,"duplicate":1,"reference":3,"unknown":1},"missing_ids":["CORR-01","CORR-02"],)"
              R"("quarnel_added_ids":["X-01"],"duplicate_ids":["LOAD-01"],"unknown_ids":["XXX-99"],"rows":[)"
              R"({"sheet":"チェック","row":4,"id":"LOAD-01","result":"合格","action":"write"},)"
              R"({"sheet":"チェック","row":5,"id":"LOAD-02","result":"不合格","action":"overwrite"},)"
              R"({"sheet":"チェック","row":6,"id":"LOAD-03","result":"未実施","action":"write"},)"
              R"({"sheet":"チェック","row":7,"id":"LOAD-04","result":"","action":"write"},)"
              R"({"sheet":"チェック","row":8,"id":"LOAD-05","result":"合格","action":"skip_filled"},)"
              R"({"sheet":"補足","row":2,"id":"SAFE-01","result":"合格","action":"skip_formula"},)"
              R"({"sheet":"補足","row":3,"id":"SAFE-02","result":"不合格","action":"skip_not_applicable"}]})");
    EXPECT_EQ(sheet_plan_json(SheetPlan{}),
              R"({"sheets":[],"overwrite":false,"counts":{"write":0,"pass":0,"fail":0,"not_run":0,"memo_only":0,)"
              R"("overwrite":0,"skip_filled":0,"skip_formula":0,"skip_not_applicable":0,"missing":0,"quarnel_added":0,)"
              R"("duplicate":0,"reference":0,"unknown":0},"missing_ids":[],"quarnel_added_ids":[],"duplicate_ids":[],)"
              R"("unknown_ids":[],"rows":[]})");
}

TEST(Payloads, Licences) {
    const std::string inventory = R"({"components":[
        {"id":"vst3sdk","name":"SDK","version":"3.7","distributed":false},
        {"id":"a","name":"A","version":"1","copyright":"(c) A","spdx":"MIT","usage":"use","license_file":"a.txt",
         "distributed":true,"parts":[
           {"name":"P same","license_file":"a.txt","distributed":true},
           {"name":"P empty","license_file":"","distributed":true},
           {"name":"P kept","spdx":"Zlib","license_file":"p.txt","distributed":true},
           {"name":"P not shipped","license_file":"q.txt","distributed":false}]},
        {"id":"b","name":"B","license_file":"none.txt"},
        {"id":"c","name":"C","distributed":true,"license_file":"none.txt"}]})";
    const auto lookup = [](std::string_view file) -> std::optional<std::string> {
        if (file == "a.txt") return "A licence";
        if (file == "p.txt") return "P licence";
        return std::nullopt;
    };
    EXPECT_EQ(licenses_json(inventory, "1.0.0", "2026-12-04", "3.8.1", lookup),
              R"({"quarnel_version":"1.0.0","build_date":"2026-12-04","vst3sdk_version":"3.7","components":[)"
              R"({"name":"A","version":"1","copyright":"(c) A","spdx":"MIT","usage":"use","license_file":"a.txt",)"
              R"("text":"A licence"},{"name":"P kept","version":null,"copyright":"","spdx":"Zlib",)"
              R"("usage":"A に含まれる","license_file":"p.txt","text":"P licence"},{"name":"C","version":null,)"
              R"("copyright":"","spdx":"","usage":null,"license_file":"none.txt","text":null}]})");
    EXPECT_EQ(licenses_json("[", "1", "d", "", lookup),
              R"({"quarnel_version":"1","build_date":"d","vst3sdk_version":null,"components":[]})");
    // Without an SDK in the inventory, the version the runner hosts with.
    EXPECT_EQ(licenses_json(R"({"components":[]})", "1", "d", "3.8.1", lookup),
              R"({"quarnel_version":"1","build_date":"d","vst3sdk_version":"3.8.1","components":[]})");
}

TEST(Payloads, ProfileDocuments) {
    const Profile defaults;
    EXPECT_EQ(profile_changes_json(defaults, false), R"({"schema":"quarnel.profile/1","name":"default"})");
    EXPECT_EQ(profile_changes_json(defaults, true), "{\n  \"schema\": \"quarnel.profile/1\",\n  \"name\": \"default\"\n}\n");

    const std::string full = profile_full_json(defaults);
    EXPECT_EQ(full.find('\n'), std::string::npos);
    const auto doc = json::parse(full);
    ASSERT_TRUE(doc);
    std::vector<std::string> keys;
    for (auto it = doc->begin(); it != doc->end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"schema", "name", "preset", "strictness", "seed", "thresholds", "counts",
                                              "limits", "dumps", "skip_parameters", "plugin_kind"}));
    EXPECT_EQ((*doc)["limits"], json::Json::object());
    EXPECT_EQ((*doc)["skip_parameters"], json::Json::array());
    EXPECT_EQ((*doc)["counts"].size(), count_key_table().size());

    // The strict level with its own thresholds writes no "thresholds"; the
    // same values under normal write the keys that differ from normal's.
    Profile strict;
    strict.strictness = Strictness::strict;
    strict.thresholds = strictness_thresholds(Strictness::strict);
    EXPECT_EQ(profile_changes_json(strict, false),
              R"({"schema":"quarnel.profile/1","name":"default","strictness":"strict"})");
    Profile normal = strict;
    normal.strictness = Strictness::normal;
    const auto changed = json::parse(profile_changes_json(normal, false));
    ASSERT_TRUE(changed && changed->contains("thresholds"));
    const Thresholds normal_values = strictness_thresholds(Strictness::normal);
    std::size_t differing = 0;
    for (const auto& k : threshold_key_table())
        differing += key_member_value(normal_values, k) != key_member_value(strict.thresholds, k);
    EXPECT_EQ((*changed)["thresholds"].size(), differing);
    EXPECT_GT(differing, 0u);

    // A set override is written even at the built-in value; others never.
    Profile limited;
    limited.limits.max_processes = 64;
    limited.limits.run_limit_ms = 5;
    EXPECT_EQ(json::write_compact(limit_overrides_json(limited.limits)), R"({"max_processes":64,"run_limit_ms":5})");
    EXPECT_NE(profile_changes_json(limited, false).find(R"("limits":{"max_processes":64,"run_limit_ms":5})"),
              std::string::npos);
    EXPECT_EQ(limit_override_value(limited.limits, "Max_processes"), std::nullopt);
    EXPECT_EQ(limit_override_value(limited.limits, "test_limit_ms"), std::nullopt);

    // Equal profiles give equal texts, any written difference another text.
    Profile seeded = defaults;
    EXPECT_EQ(profile_full_json(seeded), full);
    seeded.seed = 2;
    EXPECT_NE(profile_full_json(seeded), full);
    EXPECT_EQ(profile_changes_json(seeded, false), R"({"schema":"quarnel.profile/1","name":"default","seed":2})");

    EXPECT_EQ(profile_check_json("p", false, {"e1", "e2"}, &defaults),
              R"({"path":"p","ok":false,"errors":["e1","e2"],"profile":null})");
    EXPECT_EQ(profile_check_json("p", true, {}, &defaults), R"({"path":"p","ok":true,"errors":[],"profile":)" + full + "}");
}

TEST(Payloads, Settings) {
    UiSettings settings;
    settings.pluginval = "C:\\pv.exe";
    RunnerLimits limits;
    limits.job_memory_max_bytes = 1ull << 62;
    const auto doc = json::parse(settings_json(settings, "D", "D\\w", limits));
    ASSERT_TRUE(doc);
    std::vector<std::string> keys;
    for (auto it = doc->begin(); it != doc->end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"settings", "data_directory", "work_root_default", "limits", "fixed",
                                              "profile_defaults", "strictness_presets"}));
    EXPECT_EQ((*doc)["settings"]["schema"], "quarnel.ui-settings/1");
    EXPECT_EQ((*doc)["settings"]["pluginval"], "C:\\pv.exe");
    EXPECT_EQ((*doc)["limits"]["job_memory_max_bytes"], 9007199254740992ull);
    EXPECT_EQ(json::write_compact((*doc)["profile_defaults"]), profile_full_json(Profile{}));
    std::vector<std::string> levels;
    for (auto it = (*doc)["strictness_presets"].begin(); it != (*doc)["strictness_presets"].end(); ++it)
        levels.push_back(it.key());
    EXPECT_EQ(levels, (std::vector<std::string>{"lenient", "normal", "strict"}));
    const auto& first = threshold_key_table()[0];
    EXPECT_EQ((*doc)["strictness_presets"]["strict"][std::string(first.key)],
              key_member_value(strictness_thresholds(Strictness::strict), first));
}

}  // namespace payloads_test
