#include "core/gui_messages/request.h"

#include <gtest/gtest.h>

namespace request_test {
using namespace quarnel::core;
using namespace quarnel::core::gui_messages;

namespace {

const std::string kRun = "20250131-123456-abc123";
const std::string kRun2 = "20250201-000000-000fff";

std::string ids(int n) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) s += (i ? ",\"" : "\"") + kRun + "\"";
    return s + "]";
}

std::string text_of(std::size_t bytes) {
    // A profile check whose profile text grows the request to the given size.
    std::string head = R"({"type":"profile_check","profile":{"x":")";
    std::string tail = "\"}}";
    return head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
}

}  // namespace

// Every refusal of the envelope and of the kinds' members, in one table: the
// refusal text is the whole answer the user sees.
TEST(Request, RefusalsAndAcceptances) {
    struct Case {
        std::string text;
        std::string error;  // empty: accepted
    };
    const std::string profiles33 = [] {
        std::string s = "[";
        for (int i = 0; i < 33; ++i) s += (i ? ",\"p" : "\"p") + std::to_string(i) + "\"";
        return s + "]";
    }();
    const std::string profiles32 = profiles33.substr(0, profiles33.rfind(',')) + "]";
    const Case cases[] = {
        // Size, shape and JSON.
        {text_of(65536), ""},
        {text_of(65537), "頼みが大きすぎる"},
        {"{\"type\":\"ready\",\"x\":\"\xC0\xAF\"}", "頼みの形が正しくない"},
        {R"({"type":"history","filter":"[[[[[[["})", ""},  // brackets in strings do not count
        {R"({"type":"profile_check","profile":{"a":{"b":{"c":{}}}}})", "頼みの形が正しくない"},
        {R"({"type":"profile_check","profile":{"a":{"b":{}}}})", ""},
        {R"({"type":"ready","type":"ready"})", "頼みが JSON ではない"},
        {R"({"type":"ready","":1})", "頼みが JSON ではない"},
        {"{\"type\":\"ready\",\"a\\u0000\":1}", "頼みが JSON ではない"},
        {"3", "頼みが JSON ではない"},
        {"{\"type\":", "頼みが JSON ではない"},
        {"[1]", "頼みがオブジェクトではない"},
        {R"({"id":1})", "type がない"},
        {R"({"type":1})", "type がない"},
        {R"({"type":"Ready"})", "知らない type"},
        // Members and id.
        {R"({"type":"sheet_write","run_id":")" + kRun + R"(","path":"x"})", "知らない項目がある: path"},
        {R"({"type":"ready","id":9007199254740992})", ""},
        {R"({"type":"ready","id":9007199254740993})", "id が 0〜2^53 の整数ではない"},
        {R"({"type":"ready","id":-1})", "id が 0〜2^53 の整数ではない"},
        {R"({"type":"ready","id":1.5})", "id が 0〜2^53 の整数ではない"},
        {R"({"type":"ready","id":"1"})", "id が 0〜2^53 の整数ではない"},
        {R"({"type":"ready","id":true})", "id が 0〜2^53 の整数ではない"},
        {R"({"type":"ready","id":null})", "id が 0〜2^53 の整数ではない"},
        // rescan: the consent rule comes before the member rule.
        {R"({"type":"rescan_uncontained","consent":false,"x":1})", "rescan_uncontained は、consent が true のときだけ受け付ける"},
        {R"({"type":"rescan_uncontained"})", "rescan_uncontained は、consent が true のときだけ受け付ける"},
        {R"({"type":"rescan_uncontained","consent":true,"x":1})", "知らない項目がある: x"},
        // Paths and texts.
        {R"({"type":"open_path"})", "path がない、または正しくない"},
        {R"({"type":"open_path","path":""})", "path がない、または正しくない"},
        {"{\"type\":\"open_path\",\"path\":\"a\\u0000b\"}", "path がない、または正しくない"},
        {"{\"type\":\"open_path\",\"path\":\"a\\tb\"}", ""},  // controls but NUL are allowed in requests
        {R"({"type":"profile_save","profile":{},"path":""})", ""},
        {R"({"type":"profile_save","profile":[],"path":""})", "profile（オブジェクト）がない"},
        {R"({"type":"profile_save","profile":{},"path":5})", "path が正しくない"},
        {R"({"type":"history","filter":""})", ""},
        {R"({"type":"history","filter":")" + std::string(257, 'a') + "\"}", "filter が正しくない"},
        // Run ids.
        {R"({"type":"open_run","run_id":"abc123"})", ""},
        {R"({"type":"open_run","run_id":"ABC"})", "run_id の形が正しくない"},
        {R"({"type":"rerun","run_id":"abc123"})", "run_id がない、または正しくない"},
        {R"({"type":"open_evidence_folder","run_id":"20250131-123456-ABC123"})", "run_id がない、または正しくない"},
        {R"({"type":"sheet_plan","run_id":"abc"})", "run_id がない、または正しくない"},
        {R"({"type":"sheet_plan","run_id":")" + kRun + R"(","overwrite":1})", "overwrite が true・false ではない"},
        {R"({"type":"compare_runs","run_id":")" + kRun + R"("})", "run_id・current（実行の ID）がない、または正しくない"},
        {R"({"type":"trend","run_ids":[]})", "run_ids（実行の ID の配列。12 個まで）がない、または正しくない"},
        {R"({"type":"trend","run_ids":)" + ids(12) + "}", ""},
        {R"({"type":"trend","run_ids":)" + ids(13) + "}", "run_ids（実行の ID の配列。12 個まで）がない、または正しくない"},
        {R"({"type":"delete_runs","run_ids":)" + ids(100) + "}", ""},
        {R"({"type":"delete_runs","run_ids":)" + ids(101) + "}", "run_ids（実行の ID の配列。100 個まで）がない、または正しくない"},
        {R"({"type":"evidence_image","run_id":")" + kRun + R"(","file":"evidence/a.png"})", ""},
        {R"({"type":"evidence_image","run_id":")" + kRun + R"(","file":"evidence/../x.png"})", "run_id・file（evidence/….png）がない、または正しくない"},
        // Formats.
        {R"({"type":"export_run","run_id":")" + kRun + R"(","format":"html"})", ""},
        {R"({"type":"export_run","run_id":")" + kRun + R"(","format":"HTML"})", "run_id・format（json・junit・csv・sheet-csv・html・sheet-xlsx）がない、または正しくない"},
        {R"({"type":"export_copy","run_id":")" + kRun + R"(","format":"html"})", "run_id・format（json・junit・csv・sheet-csv）がない、または正しくない"},
        {R"({"type":"export_copy","run_id":")" + kRun + R"(","format":"sheet-csv"})", ""},
        // Addresses.
        {R"({"type":"open_external","url":"HTTPS://example.com/x"})", ""},
        {R"({"type":"open_external","url":"http://example.com"})", "url がない、または開いてよい形（https）ではない"},
        {R"({"type":"open_external","url":"https://"})", "url がない、または開いてよい形（https）ではない"},
        {R"({"type":"open_external","url":"https:///x"})", "url がない、または開いてよい形（https）ではない"},
        {R"({"type":"open_external","url":"https://u@example.com"})", "url がない、または開いてよい形（https）ではない"},
        {R"({"type":"open_external","url":"https://a.b/x y"})", "url がない、または開いてよい形（https）ではない"},
        {R"({"type":"open_external","url":"https://a.b/`"})", "url がない、または開いてよい形（https）ではない"},
        {R"({"type":"open_external","url":"https://a.b/\\"})", "url がない、または開いてよい形（https）ではない"},
        {R"({"type":"open_external","url":"https://例え.jp/"})", ""},
        // Switches and settings.
        {R"({"type":"setup_install","copy":1})", "copy が true・false ではない"},
        {R"({"type":"cancel_run","close":"true"})", "close が true・false ではない"},
        {R"({"type":"settings_set"})", "settings がない、または正しくない"},
        {R"({"type":"settings_set","settings":{"default_profile":""}})", ""},
        {R"({"type":"settings_set","settings":{"setup_asked":true}})", "settings に知らない項目がある"},
        {R"({"type":"settings_set","settings":{"profiles":)" + profiles32 + "}}", ""},
        {R"({"type":"settings_set","settings":{"profiles":)" + profiles33 + "}}", "settings.profiles が配列ではない、または多すぎる"},
        {R"({"type":"settings_set","settings":{"profiles":["a",""]}})", "settings.profiles の中に、パスでないものがある"},
        {R"({"type":"settings_set","settings":{"work_root":1}})", "settings.default_profile・work_root・pluginval が正しくない"},
        {R"({"type":"settings_set","settings":{"profiles":["a"],"default_profile":"b"}})", "settings.default_profile が、profiles の中にない"},
    };
    for (const auto& c : cases) {
        Request r;
        std::string error;
        const bool ok = parse_request(c.text, r, error);
        if (c.error.empty()) {
            EXPECT_TRUE(ok) << c.text.substr(0, 120) << " -> " << error;
        } else {
            EXPECT_FALSE(ok) << c.text.substr(0, 120);
            EXPECT_EQ(error, c.error) << c.text.substr(0, 120);
        }
    }
}

TEST(Request, RecordsHoldWhatWasSent) {
    Request r;
    std::string e;
    ASSERT_TRUE(parse_request(R"({"type":"ready"})", r, e));
    EXPECT_EQ(r.kind, RequestKind::ready);
    EXPECT_EQ(r.id, 0u);

    ASSERT_TRUE(parse_request(R"({"type":"ready","id":3.0})", r, e));
    EXPECT_EQ(r.id, 3u);

    ASSERT_TRUE(parse_request(R"({"type":"setup_install","shortcut":false})", r, e));
    EXPECT_TRUE(r.install_copy && r.install_path && r.install_register);
    EXPECT_FALSE(r.install_shortcut);

    ASSERT_TRUE(parse_request(R"({"type":"rescan_uncontained","consent":true})", r, e));
    EXPECT_TRUE(r.run.uncontained && r.run.consent);

    ASSERT_TRUE(parse_request(R"({"type":"profile_check","profile":{"name":"x","counts":{"instances":2}}})", r, e));
    EXPECT_EQ(r.profile, R"({"name":"x","counts":{"instances":2}})");

    ASSERT_TRUE(parse_request(R"({"type":"trend","run_ids":[")" + kRun2 + "\",\"" + kRun + "\",\"" + kRun2 + "\"]}", r, e));
    EXPECT_EQ(r.run_ids, (std::vector<std::string>{kRun2, kRun, kRun2}));

    ASSERT_TRUE(parse_request(R"({"type":"settings_set","settings":{"profiles":["a","a"],"default_profile":"a","pluginval":""}})", r, e));
    EXPECT_EQ(r.settings.profiles.size(), 2u);
    EXPECT_EQ(r.settings.default_profile, "a");
    EXPECT_FALSE(r.settings.setup_asked);
}

TEST(Request, UnknownMemberNameIsCutAtACharacterBoundary) {
    Request r;
    std::string e;
    EXPECT_FALSE(parse_request(R"({"type":"ready",")" + std::string(100, 'a') + "\":1}", r, e));
    EXPECT_EQ(e, "知らない項目がある: " + std::string(64, 'a'));
    std::string name;
    for (int i = 0; i < 30; ++i) name += "あ";
    EXPECT_FALSE(parse_request(R"({"type":"ready",")" + name + "\":1}", r, e));
    EXPECT_EQ(e, "知らない項目がある: " + name.substr(0, 63));
}

TEST(Request, Envelope) {
    EXPECT_EQ(request_json("history", 7, R"({"filter":"gain","id":99,"type":"x"})"),
              R"({"type":"history","id":7,"filter":"gain"})");
    EXPECT_EQ(request_json("history", 7, "not json"), R"({"type":"history","id":7})");
    EXPECT_EQ(request_json("history", 7, "[1]"), R"({"type":"history","id":7})");
    EXPECT_EQ(request_json("ready", 1, ""), R"({"type":"ready","id":1})");
    // What the host sends parses back.
    Request r;
    std::string e;
    ASSERT_TRUE(parse_request(request_json("cancel_run", 12, R"({"close":true})"), r, e));
    EXPECT_EQ(r.kind, RequestKind::cancel_run);
    EXPECT_EQ(r.id, 12u);
    EXPECT_TRUE(r.close);
}

TEST(RunRequest, Fields) {
    struct Case {
        std::string members;
        std::string error;
    };
    const std::string only128 = [] {
        std::string s = "[";
        for (int i = 0; i < 128; ++i) s += (i ? ",\"t" : "\"t") + std::to_string(i) + "\"";
        return s + "]";
    }();
    const std::string only129 = only128.substr(0, only128.size() - 1) + ",\"x\"]";
    const Case cases[] = {
        {R"("preset":1)", "preset が文字列ではない"},
        {R"("preset":"Quick")", "preset は quick・standard・deep のどれか"},
        {R"("strictness":"hard")", "strictness は lenient・normal・strict のどれか"},
        {R"("strictness":2)", "strictness は lenient・normal・strict のどれか"},
        {R"("plugin_kind":"Fx|Reverb")", ""},
        {R"("plugin_kind":"")", "plugin_kind は auto・none か、サブカテゴリー（種類は auto・none か、サブカテゴリー（Fx|Reverb など。1〜128 バイト）にする）"},
        {R"("plugin_kind":true)", "plugin_kind は auto・none か、サブカテゴリー"},
        {R"("only":)" + only128, ""},
        {R"("only":)" + only129, "only が配列ではない、または多すぎる"},
        {R"("only":["a b"])", "only の中に、テストの ID・シートの ID の形でないものがある"},
        {R"("only":["a/b"])", "only の中に、テストの ID・シートの ID の形でないものがある"},
        {R"("only":["LOAD_01"])", ""},
        {R"("class_id":")" + std::string(31, 'a') + "\"", "class_id は、空か 16 進 32 桁"},
        {R"("class_id":")" + std::string(33, 'a') + "\"", "class_id は、空か 16 進 32 桁"},
        {R"("class_id":")" + std::string(32, 'g') + "\"", "class_id は、空か 16 進 32 桁"},
        {R"("no_editor":"true")", "no_editor が true・false ではない"},
        {R"("consent":"true")", "consent が true・false ではない"},
        {R"("profile_path":")" + std::string(32768, 'p') + "\"", "profile_path が正しくない"},
        {R"("older_path":3)", "older_path が正しくない"},
        {R"("uncontained":true)", "AppContainer の外で動かすには、警告を読んで印を付けることが要る"},
        {R"("uncontained":true,"consent":false)", "AppContainer の外で動かすには、警告を読んで印を付けることが要る"},
    };
    for (const auto& c : cases) {
        Request r;
        std::string e;
        const std::string text = R"({"type":"start_run",)" + c.members + "}";
        const bool ok = parse_request(text, r, e);
        EXPECT_EQ(ok, c.error.empty()) << c.members.substr(0, 80) << " -> " << e;
        if (!c.error.empty()) {
            EXPECT_EQ(e, c.error) << c.members.substr(0, 80);
        }
    }

    Request r;
    std::string e;
    ASSERT_TRUE(parse_request(R"({"type":"start_run"})", r, e));
    EXPECT_EQ(r.run.preset, Preset::standard);
    EXPECT_EQ(r.run.strictness, Strictness::normal);
    EXPECT_EQ(r.run.plugin_kind.mode, PluginKindMode::automatic);
    EXPECT_TRUE(r.run.only.empty() && r.run.class_id.empty() && r.run.profile_path.empty());
    EXPECT_FALSE(r.run.no_editor || r.run.uncontained || r.run.consent);

    ASSERT_TRUE(parse_request(R"({"type":"estimate","uncontained":false,"consent":true,"class_id":")" +
                                  std::string(32, 'a') + R"(","preset":"deep","strictness":"strict"})",
                              r, e));
    EXPECT_FALSE(r.run.consent);
    EXPECT_EQ(r.run.class_id, std::string(32, 'a'));
    EXPECT_EQ(r.run.preset, Preset::deep);
    EXPECT_EQ(r.run.strictness, Strictness::strict);

    ASSERT_TRUE(parse_request(R"({"type":"start_run","uncontained":true,"consent":true,"profile_path":""})", r, e));
    EXPECT_TRUE(r.run.uncontained && r.run.consent);
}

}  // namespace request_test
