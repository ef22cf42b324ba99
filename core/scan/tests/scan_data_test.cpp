#include "core/scan/scan_data.h"

#include <gtest/gtest.h>

#include "core/scan/scan_verdicts.h"

namespace quarnel::core {
namespace {

const std::string kCid = "0123456789ABCDEF0123456789ABCDEF";

std::string class_payload(int index, const std::string& cid = kCid) {
    return R"({"index":)" + std::to_string(index) + R"(,"cid":")" + cid +
           R"(","name":"N","category":"Audio Module Class","sub_categories":"Fx","vendor":"V","version":"1","sdk_version":"s","class_flags":0,"cardinality":2147483647})";
}

std::string detail_payload(int index, const std::string& latency = "0") {
    return R"({"class_index":)" + std::to_string(index) +
           R"(,"ok":true,"failed_step":"","failed_result":0,"single_component":false,"has_controller":true,"controller_cid":"","has_audio_processor":true,"latency_samples":)" +
           latency + R"(,"tail_samples":null,"has_editor":false,"parameter_count":1,"parameters_truncated":false})";
}

std::string bus() { return R"({"media":"audio","direction":"input","name":"In","type":"main","channels":2,"flags":1})"; }

std::string buses(int n) {
    std::string list;
    for (int i = 0; i < n; ++i) list += (i ? "," : "") + bus();
    return R"({"class_index":0,"buses":[)" + list + "]}";
}

struct Reader {
    ScanData scan;
    std::string error;
    bool add(const std::string& kind, const std::string& payload) {
        error.clear();
        return read_scan_data(kind, payload, scan, error);
    }
};

TEST(ScanData, ClassesInOrderAndIdForm) {
    Reader r;
    EXPECT_TRUE(r.add("class", class_payload(0)));
    EXPECT_FALSE(r.add("class", class_payload(2)));
    EXPECT_EQ(r.error, "クラスの番号が順番どおりではない");
    EXPECT_FALSE(r.add("class", class_payload(1024)));
    EXPECT_EQ(r.error, "「index」が範囲の外");
    EXPECT_FALSE(r.add("class", class_payload(1, "0123456789abcdef0123456789abcdef")));
    EXPECT_EQ(r.error, "「cid」が 16 進 32 桁（大文字）ではない");
    EXPECT_EQ(r.scan.classes.size(), 1u);
    EXPECT_EQ(r.scan.classes[0].cardinality, 2147483647);
}

TEST(ScanData, DetailsBusesAndAllOrNothing) {
    Reader r;
    ASSERT_TRUE(r.add("class", class_payload(0)));
    EXPECT_FALSE(r.add("buses", buses(1)));
    EXPECT_EQ(r.error, "クラスの結果より先に、バスが届いた");
    EXPECT_FALSE(r.add("class_detail", detail_payload(1)));
    EXPECT_EQ(r.error, "知らないクラスの番号");
    EXPECT_FALSE(r.add("class_detail", detail_payload(0, "-1")));
    EXPECT_EQ(r.error, "「latency_samples」が範囲の外");
    EXPECT_FALSE(r.add("class_detail", detail_payload(0, "1.0")));
    EXPECT_EQ(r.error, "「latency_samples」が整数ではない");
    ASSERT_TRUE(r.add("class_detail", detail_payload(0, "null")));
    EXPECT_FALSE(r.scan.details[0].latency_samples);
    EXPECT_FALSE(r.add("class_detail", detail_payload(0)));
    EXPECT_EQ(r.error, "同じクラスの結果が 2 回届いた");

    EXPECT_FALSE(r.add("buses", buses(65)));
    EXPECT_EQ(r.error, "「buses」が数が多すぎる");
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(r.add("buses", buses(64))) << r.error;
    EXPECT_FALSE(r.add("buses", buses(1)));
    EXPECT_EQ(r.error, "バスが多すぎる");
    EXPECT_EQ(r.scan.details[0].buses.size(), 4096u);

    // A bad tenth bus adds none of the entry's buses.
    Reader b;
    ASSERT_TRUE(b.add("class", class_payload(0)));
    ASSERT_TRUE(b.add("class_detail", detail_payload(0)));
    std::string list;
    for (int i = 0; i < 9; ++i) list += bus() + ",";
    list += R"({"media":"input","direction":"input","name":"x","type":"main","channels":1,"flags":0})";
    EXPECT_FALSE(b.add("buses", R"({"class_index":0,"buses":[)" + list + "]}"));
    EXPECT_EQ(b.error, "「media」が決まった値のどれでもない");
    EXPECT_TRUE(b.scan.details[0].buses.empty());
    EXPECT_FALSE(b.add("buses", R"({"class_index":0,"buses":[5]})"));
    EXPECT_EQ(b.error, "「media」がない");
}

TEST(ScanData, PayloadRulesKindsAndNotes) {
    Reader r;
    EXPECT_FALSE(r.add("factory", "[1]"));
    EXPECT_EQ(r.error, "payload がオブジェクトではない");
    EXPECT_FALSE(r.add("factory", "{nope"));
    EXPECT_TRUE(r.error.starts_with("payload を読めない: ")) << r.error;
    EXPECT_FALSE(r.add("factory", std::string("{\"a\":\"\xC3\"}")));
    EXPECT_EQ(r.error, "payload が決まりに合わない（長さ・文字コード・入れ子）");
    EXPECT_FALSE(r.add("factory", std::string(33, '[') + std::string(33, ']')));
    EXPECT_EQ(r.error, "payload が決まりに合わない（長さ・文字コード・入れ子）");
    EXPECT_FALSE(r.add("test_result", "{}"));
    EXPECT_EQ(r.error, "知らない種類のデータ（test_result）");
    EXPECT_FALSE(r.add("Factory", "{}"));
    EXPECT_FALSE(r.add("factory", R"({"vendor":1,"url":"","email":"","flags":"x","class_count":1,"interface_level":"IPluginFactory"})"));
    EXPECT_EQ(r.error, "「vendor」が文字列ではない");
    const std::string factory = R"({"vendor":"V","url":"","email":"","flags":16,"class_count":1,"interface_level":"IPluginFactory3","extra":1})";
    EXPECT_TRUE(r.add("factory", factory));
    EXPECT_FALSE(r.add("factory", factory));
    EXPECT_EQ(r.error, "ファクトリーの情報が 2 回届いた");

    const std::string long_text(1024, 'a');
    for (int i = 0; i < 201; ++i) ASSERT_TRUE(r.add("note", R"({"text":")" + long_text + R"("})"));
    EXPECT_EQ(r.scan.notes.size(), 200u);
    EXPECT_EQ(r.scan.dropped_notes, 1u);
    EXPECT_FALSE(r.add("note", R"({"text":")" + long_text + R"(a"})"));
    EXPECT_EQ(r.error, "「text」が長すぎる");
}

TEST(ScanData, NotesDroppedByTheRunnerAreCounted) {
    Reader r;
    // The runner sends at most 200 notes and reports how many it kept back.
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(r.add("note", R"({"text":"n"})"));
    ASSERT_TRUE(r.add("notes_dropped", R"({"count":3})"));
    ASSERT_TRUE(r.add("notes_dropped", R"({"count":4})"));
    ASSERT_TRUE(r.add("note", R"({"text":"beyond"})"));
    EXPECT_EQ(r.scan.notes.size(), 200u);
    EXPECT_EQ(r.scan.dropped_notes, 8u);
    struct Case { const char* payload; const char* error; };
    const Case refused[] = {
        {R"({"count":0})", "「count」が範囲の外"},
        {R"({"count":-1})", "「count」が範囲の外"},
        {R"({"count":18446744073709551615})", "「count」が範囲の外"},
        {R"({"count":1.5})", "「count」が整数ではない"},
        {R"({})", "「count」がない"},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(r.add("notes_dropped", c.payload)) << c.payload;
        EXPECT_EQ(r.error, c.error) << c.payload;
    }
    EXPECT_EQ(r.scan.dropped_notes, 8u);
}

TEST(ScanData, ParametersAndModuleInfo) {
    Reader r;
    ASSERT_TRUE(r.add("class", class_payload(0)));
    ASSERT_TRUE(r.add("class_detail", detail_payload(0)));
    auto param = [](const std::string& def) {
        return R"({"class_index":0,"parameters":[{"id":4294967295,"title":"G","short_title":"","units":"dB","step_count":0,"default_normalized":)" +
               def + R"(,"unit_id":-1,"flags":1}]})";
    };
    ASSERT_TRUE(r.add("parameters", param("null")));
    ASSERT_TRUE(r.add("parameters", param("0.25")));
    EXPECT_FALSE(r.add("parameters", param("\"x\"")));
    EXPECT_EQ(r.error, "「default_normalized」が数でも null でもない");
    ASSERT_EQ(r.scan.details[0].parameters.size(), 2u);
    EXPECT_EQ(r.scan.details[0].parameters[0].id, 4294967295u);
    EXPECT_FALSE(r.scan.details[0].parameters[0].default_normalized);
    EXPECT_EQ(*r.scan.details[0].parameters[1].default_normalized, 0.25);

    const std::string mi =
        R"({"present":true,"parsed":true,"error":"","name":"n","version":"1","vendor":"v","url":"","email":"","flags":0,"classes":[],"compatibility":[{"new_cid":"x","old_cids":[1]}]})";
    EXPECT_FALSE(r.add("moduleinfo", mi));
    EXPECT_EQ(r.error, "「old_cids」の中身が文字列ではない、または長すぎる");
    EXPECT_FALSE(r.scan.moduleinfo);
}

ScanData scanned_with_moduleinfo() {
    ScanData s;
    s.factory = FactoryInfo{"V", "", "", 0, 1, "IPluginFactory3"};
    ScanClass c;
    c.cid = kCid;
    c.name = "Comp";
    c.category = "Fx";
    c.vendor = "";
    s.classes.push_back(c);
    ModuleInfoData m;
    m.present = m.parsed = true;
    ModuleInfoClass d;
    d.cid = "0123456789abcdef0123456789abcdef";  // case does not matter for ids
    d.name = "Comp ";
    d.category = "Fx";
    d.vendor = "V";
    m.classes.push_back(d);
    m.compatibility.push_back({std::string(31, 'A'), {}});
    s.moduleinfo = m;
    return s;
}

TEST(ModuleInfoCheck, FindingsAndLoad12) {
    ScanData s = scanned_with_moduleinfo();
    auto found = check_against_moduleinfo(s);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].code, "name");
    EXPECT_TRUE(found[0].minor);
    EXPECT_EQ(found[1].code, "compatibility_malformed");
    EXPECT_NE(found[1].message.find("16 進 32 桁の形ではない"), std::string::npos);
    EXPECT_NE(found[2].message.find("古いクラス ID が 1 つもない"), std::string::npos);

    SheetResult present;
    present.sheet_id = "LOAD-12";
    present.verdict = Verdict::pass;
    present.code = "present";
    SheetResult r = compare_moduleinfo(present, s, found, true);
    EXPECT_EQ(r.verdict, Verdict::fail);
    EXPECT_EQ(r.code, "mismatch");
    EXPECT_NE(r.message.find("。ほかに、表示などの食い違い 1 件: "), std::string::npos);
    r = compare_moduleinfo(present, s, {found[0]}, true);
    EXPECT_EQ(r.verdict, Verdict::warn);
    r = compare_moduleinfo(present, s, {}, false);
    EXPECT_EQ(r.verdict, Verdict::pass);
    EXPECT_EQ(r.message, "Contents/Resources/moduleinfo.json がある（スキャンが終わらなかったので、中身は照らしていない）");
    SheetResult missing = present;
    missing.verdict = Verdict::fail;
    missing.code = "missing";
    EXPECT_EQ(compare_moduleinfo(missing, s, found, true).code, "missing");

    s.moduleinfo->parsed = false;
    EXPECT_TRUE(check_against_moduleinfo(s).empty());

    ScanData level1 = scanned_with_moduleinfo();
    level1.factory->interface_level = "IPluginFactory";
    level1.moduleinfo->compatibility.clear();
    level1.moduleinfo->classes[0].vendor = "Other";
    level1.moduleinfo->classes[0].name = "Comp";
    EXPECT_TRUE(check_against_moduleinfo(level1).empty());  // vendor is not compared at level 1
    const SheetResult load10 = judge_factory_info(level1, {}, true);
    EXPECT_EQ(load10.code, "human_check");
}

TEST(LoadVerdicts, OutcomesAndMissingDlls) {
    ScanData scan;
    SessionResult s;
    s.results.push_back({"load", true, "", "", 0});
    SheetResult r = judge_load_outcome(s, scan, "");
    EXPECT_EQ(r.code, "unload_failed");
    s.results.push_back({"unload", true, "", "", 0});
    r = judge_load_outcome(s, scan, "");
    EXPECT_EQ(r.verdict, Verdict::pass);
    EXPECT_NE(r.message.find("オーディオのクラス 0 個"), std::string::npos);
    EXPECT_EQ(judge_load_outcome(s, scan, "「x」: y").code, "runner_error");

    s.outcome = SessionOutcome::hung;
    s.code = "call_limit";
    s.message = "止まった";
    s.call = "process";
    EXPECT_EQ(judge_load_outcome(s, scan, "").message, "止まった");

    s.outcome = SessionOutcome::guard;
    s.code = "system_memory";
    s.available_at_start_bytes = 8000ull << 20;
    s.limits.system_free_min_bytes = 1536ull << 20;
    s.peak_job_memory_bytes = 100ull << 20;
    s.call.clear();
    r = judge_load_outcome(s, scan, "");
    EXPECT_EQ(r.code, "system_memory_low");
    EXPECT_NE(r.message.find("（100 MB）"), std::string::npos);
    EXPECT_NE(r.message.find("（8000 MB）"), std::string::npos);
    s.peak_job_memory_bytes = 7000ull << 20;
    r = judge_load_outcome(s, scan, "");
    EXPECT_EQ(r.code, "guard_system_memory");
    EXPECT_EQ(r.verdict, Verdict::fail);

    SessionResult crash;
    crash.outcome = SessionOutcome::crashed;
    crash.message = "アクセス違反";
    crash.location = "plugin";
    crash.module = "C:\\x\\Synth.vst3";
    crash.call = "IAudioProcessor::process";
    r = judge_load_outcome(crash, scan, "");
    EXPECT_EQ(r.code, "crashed");
    EXPECT_EQ(r.message, "落ちた: アクセス違反。場所: プラグインの DLL（Synth.vst3）。呼んでいたもの: IAudioProcessor::process");
    crash.guard_side = 1;
    crash.access_kind = 1;
    r = judge_load_outcome(crash, scan, "");
    EXPECT_EQ(r.code, "buffer_out_of_bounds");
    EXPECT_NE(r.message.find("書こうとした（ブロック長を超えた読み書き）。場所: "), std::string::npos) << r.message;

    PeFacts pe;
    pe.imports = {{"MSVCP140D.dll", DllKind::vc_runtime_debug, false},
                  {"VCRUNTIME140.dll", DllKind::vc_runtime, false},
                  {"api-ms-win-core-x.dll", DllKind::windows, false},
                  {"Delayed.dll", DllKind::other, true},
                  {"KERNEL32.dll", DllKind::windows, false}};
    const MissingDlls m = find_missing_dlls(pe, [](const std::string& n) { return n == "KERNEL32.dll"; });
    EXPECT_EQ(m.names, (std::vector<std::string>{"MSVCP140D.dll", "VCRUNTIME140.dll"}));
    const std::string text = explain_missing_dlls(m, true);
    EXPECT_TRUE(text.starts_with("。この PC で見つからない DLL: MSVCP140D.dll、VCRUNTIME140.dll。デバッグ版"));
    EXPECT_EQ(text.find("ほかの DLL"), std::string::npos);
    EXPECT_EQ(explain_missing_dlls({}, false), "");
    EXPECT_TRUE(explain_missing_dlls({}, true).starts_with("。126 は、"));
}

}  // namespace
}  // namespace quarnel::core

#include "core/scan/scan_report.h"

namespace quarnel::core {
namespace {

TEST(ScanExitCode, ByOutcomeAndResults) {
    struct Case {
        SessionOutcome outcome;
        const char* code;
        int expected;
    };
    const Case cases[] = {
        {SessionOutcome::crashed, "", 2},       {SessionOutcome::hung, "", 2},
        {SessionOutcome::guard, "", 2},         {SessionOutcome::runner_error, "", 2},
        {SessionOutcome::cancelled, "", 2},     {SessionOutcome::launch_failed, "system_memory_low", 2},
        {SessionOutcome::launch_failed, "x", 3}, {SessionOutcome::completed, "", 0},
    };
    for (const Case& c : cases) {
        PluginScanReport r;
        r.session_attempted = true;
        r.session.outcome = c.outcome;
        r.session.code = c.code;
        EXPECT_EQ(scan_exit_code(r), c.expected) << outcome_name(c.outcome);
    }
    PluginScanReport r;
    r.session_attempted = true;
    r.data_error = "「class」: x";
    EXPECT_EQ(scan_exit_code(r), 2);
    r.data_error.clear();
    SheetResult crashed;
    crashed.verdict = Verdict::crashed;
    r.results.push_back(crashed);
    EXPECT_EQ(scan_exit_code(r), 1);
    // A scan whose document could not be written is not a success.
    r.results.clear();
    r.scan_file_error = "scan.json を書けない";
    EXPECT_EQ(scan_exit_code(r), 3);

    PluginScanReport fresh;
    EXPECT_FALSE(fresh.session_attempted);
    EXPECT_EQ(fresh.containment, "contained");
    EXPECT_TRUE(fresh.app_container);
    EXPECT_EQ(fresh.duration_ms, 0u);
    PluginScanOptions options;
    EXPECT_TRUE(options.dumps && options.pseudo_user);
    EXPECT_FALSE(options.pseudo_user_onedrive || options.keep_vm || options.static_only);
}

TEST(ScanSessionSection, NullsAndHexForms) {
    PluginScanReport r;
    r.session_attempted = true;
    r.session.outcome = SessionOutcome::crashed;
    r.session.exception_code = 0xC0000005u;
    r.session.exit_seen = true;
    r.session.exit_code = 0;
    ScanClass c;
    c.cid = "0123456789ABCDEF0123456789ABCDEF";
    r.scan.classes.push_back(c);
    ClassDetail d;
    ParameterInfo p;
    p.id = 4294967295u;
    d.parameters.push_back(p);
    r.scan.details.push_back(d);
    const json::Json s = scan_session_json(r);
    EXPECT_EQ(s["crash"]["exception_code"], "0xC0000005");
    EXPECT_TRUE(s["crash"]["exception_address"].is_null());
    EXPECT_EQ(s["runner"]["exit_code"], "0x00000000");
    EXPECT_TRUE(s["runner"]["version"].is_null());
    EXPECT_TRUE(s["moduleinfo"].is_null());
    EXPECT_EQ(s["classes"][0]["detail"]["parameters"][0]["id"], 4294967295u);
    EXPECT_TRUE(s["classes"][0]["detail"]["parameters"][0]["default_normalized"].is_null());
    EXPECT_EQ(json::write_compact(s["classes"][0]["detail"]["parameters"][0]["id"]), "4294967295");

    r.session.outcome = SessionOutcome::hung;
    EXPECT_TRUE(scan_session_json(r)["crash"].is_null());
    const std::string text = scan_text_report(r);
    EXPECT_NE(text.find("実行役: 固まった\n"), std::string::npos);
    EXPECT_NE(text.find("\n判定:\n\nまとめ: 不合格 0、警告 0、未実施 0\n"), std::string::npos);
    EXPECT_EQ(text.find("閉じ込め: "), std::string::npos);  // no runner process was started
}

// The header claims a load only when the runner loaded the plug-in, and
// where it ran only when a runner started; the container's default word is
// never taken for what happened.
TEST(ScanSessionSection, TheHeaderSaysWhereThePluginWasLoaded) {
    struct Case {
        const char* what;
        std::uint32_t process_id;
        const char* containment;
        bool load_ok;
        bool load_answered;
        const char* header;
    } cases[] = {
        {"no runner started, uncontained", 0, "uncontained", false, false, "実行役を起動していないので、プラグインは読み込んでいない"},
        {"no runner started, default", 0, "contained", false, false, "実行役を起動していないので、プラグインは読み込んでいない"},
        {"loaded inside", 42, "contained", true, true, "プラグインは、閉じ込めの中の実行役で読み込みました"},
        {"loaded outside", 42, "uncontained", true, true, "プラグインは、閉じ込めの外の実行役で読み込みました"},
        {"load refused", 42, "uncontained", false, true, "プラグインを、閉じ込めの外の実行役で読み込もうとしたが、読み込めていない"},
        {"runner stopped before its answer", 42, "contained", false, false,
         "プラグインを、閉じ込めの中の実行役で読み込もうとしたが、読み込めていない"},
    };
    for (const Case& c : cases) {
        PluginScanReport r;
        r.session_attempted = true;
        r.session.outcome = c.process_id == 0 ? SessionOutcome::launch_failed : SessionOutcome::completed;
        r.session.process_id = c.process_id;
        r.containment = c.containment;
        if (c.load_answered) r.session.results.push_back(ResultEntry{"load", c.load_ok, "", "", 0});
        const std::string text = scan_text_report(r);
        EXPECT_NE(text.find(" — スキャン（" + std::string(c.header) + "）\n\n"), std::string::npos) << c.what << text;
    }
}

}  // namespace
}  // namespace quarnel::core

namespace quarnel::core {
namespace {

TEST(EnvironmentSection, MonitorsAdaptersAndIsolation) {
    PluginScanReport r;
    r.system.monitors = {{-5, 1080, 0, true}, {1920, 1080, 120, false}};
    r.system.gpus = {{std::string(127, 'a') + "\xE3\x81\x82", 0x10DE, 0x1C03, "", false}};
    const json::Json e = environment_json(r);
    EXPECT_EQ(e["monitors"][0]["width"], 0);
    EXPECT_TRUE(e["monitors"][0]["dpi"].is_null());
    EXPECT_TRUE(e["monitors"][0]["scale_percent"].is_null());
    EXPECT_EQ(e["monitors"][1]["scale_percent"], 125);
    EXPECT_EQ(e["gpus"][0]["name"], std::string(127, 'a'));
    EXPECT_EQ(e["gpus"][0]["vendor_id"], "0x10DE");
    EXPECT_TRUE(e["gpus"][0]["driver_version"].is_null());
    EXPECT_TRUE(e["isolation"]["level"].is_null());
    EXPECT_EQ(e["isolation"]["app_container"], false);
    EXPECT_EQ(e["observation"]["connection_polling_ms"], 250);
}

}  // namespace
}  // namespace quarnel::core
