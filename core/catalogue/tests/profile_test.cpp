#include "core/catalogue/profile.h"

#include <gtest/gtest.h>

#include "core/catalogue/strictness.h"

namespace quarnel::core {
namespace {

struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> errors;
};

TEST(Profile, RefusalsReportEveryProblemAndApplyNothing) {
    const std::string huge = "{\"name\":\"" + std::string(kProfileMaxBytes, 'a') + "\"}";
    const std::vector<Case> cases = {
        {"too large", huge,
         {"プロファイルが大きすぎる（" + std::to_string(huge.size()) + " バイト。1048576 バイトまで）"}},
        {"not utf-8", "{\"name\":\"\xC3\x28\"}", {"JSON として読めない: JSON の文字列が UTF-8 として正しくない"}},
        {"not json", "{\"name\":", {"JSON として読めない: 9 バイト目で、JSON の形が正しくない"}},
        {"number out of range", "{\"seed\":1e400}", {"JSON として読めない: 9 バイト目の数が大きすぎて、扱えない"}},
        {"not an object", "[1]", {"いちばん外側が、オブジェクトではない"}},
        {"schema", R"({"schema":"quarnel.profile/2"})", {"schema: \"quarnel.profile/1\" ではない"}},
        {"empty name", R"({"name":""})", {"name: 1〜64 バイトの文字列（制御文字なし）にする"}},
        {"long name", "{\"name\":\"" + std::string(65, 'x') + "\"}", {"name: 1〜64 バイトの文字列（制御文字なし）にする"}},
        {"tab in name", R"({"name":"a\tb"})", {"name: 1〜64 バイトの文字列（制御文字なし）にする"}},
        {"del in name", "{\"name\":\"a\x7f\"}", {"name: 1〜64 バイトの文字列（制御文字なし）にする"}},
        {"preset", R"({"preset":"Deep"})", {"preset: \"quick\"・\"standard\"・\"deep\" のどれかにする"}},
        {"strictness", R"({"strictness":1})", {"strictness: \"lenient\"・\"normal\"・\"strict\" のどれかにする"}},
        {"seed too big", R"({"seed":9007199254740993})",
         {"seed: 範囲の外（0〜9007199254740992。書かれた値は 9007199254740993）"}},
        {"seed float", R"({"seed":1.5})", {"seed: 整数ではない"}},
        {"seed 1.0", R"({"seed":1.0})", {"seed: 整数ではない"}},
        {"seed 1e3", R"({"seed":1e3})", {"seed: 整数ではない"}},
        {"seed string", R"({"seed":"1"})", {"seed: 整数ではない"}},
        {"seed above 2^63", R"({"seed":9223372036854775808})",
         {"seed: 範囲の外（0〜9007199254740992。書かれた値は 9223372036854775808）"}},
        {"seed negative", R"({"seed":-1})", {"seed: 範囲の外（0〜9007199254740992。書かれた値は -1）"}},
        {"dumps", R"({"dumps":1})", {"dumps: true か false にする"}},
        {"unknown top", R"({"colour":1})", {"colour: 知らない項目"}},
        {"counts not object", R"({"counts":[]})", {"counts: オブジェクトではない"}},
        {"counts unknown", R"({"counts":{"nope":1}})", {"counts.nope: 知らない項目"}},
        {"counts range", R"({"counts":{"instances":1}})", {"counts.instances: 範囲の外（2〜32。書かれた値は 1）"}},
        {"counts above 2^63", R"({"counts":{"instances":18446744073709551615}})",
         {"counts.instances: 範囲の外（2〜32。書かれた値は 18446744073709551615）"}},
        {"safety sets", R"({"counts":{"safety_random_sets":100}})",
         {"counts.safety_random_sets: 範囲の外（0〜99。書かれた値は 100）"}},
        {"limits zero", R"({"limits":{"test_limit_ms":0}})",
         {"limits.test_limit_ms: 範囲の外（1〜4294967295。書かれた値は 0）"}},
        {"limits unknown", R"({"limits":{"selftest_limit_ms":1000}})", {"limits.selftest_limit_ms: 知らない項目"}},
        {"limits not object", R"({"limits":1})", {"limits: オブジェクトではない"}},
        {"thresholds not object", R"({"thresholds":"x"})", {"thresholds: オブジェクトではない"}},
        {"thresholds unknown", R"({"thresholds":{"distortion_kind":1}})", {"thresholds.distortion_kind: 知らない項目"}},
        {"fixed loosened", R"({"thresholds":{"overload_cdb":2001}})",
         {"thresholds.overload_cdb: 固定の判定なので、厳しくする方向（2000 以下）にだけ変えられる（書かれた値は 2001）"}},
        {"threshold range", R"({"thresholds":{"silence_cdb":-20001}})",
         {"thresholds.silence_cdb: 範囲の外（-20000〜6000。書かれた値は -20001）"}},
        {"skip not array", R"({"skip_parameters":{}})",
         {"skip_parameters: 配列ではない（パラメーターの ID（数）か名前（文字列）を並べる）"}},
        {"skip negative", R"({"skip_parameters":[-1]})",
         {"skip_parameters[0]: 範囲の外（0〜4294967295。書かれた値は -1）"}},
        {"skip bool", R"({"skip_parameters":[1,true]})",
         {"skip_parameters[1]: パラメーターの ID（0 以上の整数）か名前（文字列）にする"}},
        {"skip empty title", R"({"skip_parameters":[""]})",
         {"skip_parameters[0]: 1〜128 バイトの名前（制御文字なし）にする"}},
        {"kind", R"({"plugin_kind":"Fx\u00e9"})",
         {"plugin_kind: 種類のサブカテゴリーに使えるのは、英数字・空白・- _ . & / と、区切りの | だけ"}},
        {"kind not string", R"({"plugin_kind":3})", {"plugin_kind: \"auto\"・\"none\" か、サブカテゴリーの文字列にする"}},
        {"several in order",
         R"({"seed":1.0,"preset":"fast","counts":{"instances":99,"nope":1},"thresholds":{"overload_cdb":2001},"zzz":0})",
         {"seed: 整数ではない", "preset: \"quick\"・\"standard\"・\"deep\" のどれかにする",
          "counts.instances: 範囲の外（2〜32。書かれた値は 99）", "counts.nope: 知らない項目",
          "thresholds.overload_cdb: 固定の判定なので、厳しくする方向（2000 以下）にだけ変えられる（書かれた値は 2001）",
          "zzz: 知らない項目"}},
    };
    for (const auto& c : cases) {
        Profile p;
        std::vector<std::string> errors{"kept"};
        EXPECT_FALSE(read_profile(c.text, p, errors)) << c.name;
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.errors.begin(), c.errors.end());
        EXPECT_EQ(errors, expected) << c.name;
    }
}

TEST(Profile, AcceptedDocuments) {
    Profile p;
    std::vector<std::string> errors;
    EXPECT_TRUE(read_profile("{}", p, errors));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(p.name, "default");
    EXPECT_TRUE(p.dumps);

    const std::string exact = "{\"name\":\"n\"" + std::string(kProfileMaxBytes - 12, ' ') + "}";
    ASSERT_EQ(exact.size(), kProfileMaxBytes);
    EXPECT_TRUE(read_profile(exact, p, errors));

    std::string name64;
    for (int i = 0; i < 21; ++i) name64 += "あ";
    name64 += "x";
    ASSERT_EQ(name64.size(), 64u);
    EXPECT_TRUE(read_profile("{\"name\":\"" + name64 + "\"}", p, errors));
    EXPECT_EQ(p.name, name64);

    EXPECT_TRUE(read_profile(R"({"seed":9007199254740992,"thresholds":{"overload_cdb":1500}})", p, errors));
    EXPECT_EQ(p.seed, 9007199254740992u);
    EXPECT_EQ(p.thresholds.overload_cdb, 1500);
    EXPECT_TRUE(read_profile(R"({"thresholds":{"overload_cdb":2000}})", p, errors));

    EXPECT_TRUE(read_profile(R"({"thresholds":{"silence_quality_cdb":-8000},"strictness":"strict"})", p, errors));
    Thresholds strict = strictness_thresholds(Strictness::strict);
    strict.silence_quality_cdb = -8000;
    for (const auto& k : threshold_key_table()) EXPECT_EQ(key_member_value(p.thresholds, k), key_member_value(strict, k));
    EXPECT_EQ(p.thresholds_written, (std::vector<std::string>{"silence_quality_cdb"}));

    EXPECT_TRUE(read_profile(R"({"counts":{"editors":0}})", p, errors));
    EXPECT_EQ(p.counts_written, (std::vector<std::string>{"editors"}));

    EXPECT_FALSE(read_profile(R"({"counts":{"instances":1}})", p, errors));
    EXPECT_EQ(p.counts_written, (std::vector<std::string>{"instances"}));
    errors.clear();

    EXPECT_TRUE(read_profile(R"({"skip_parameters":[3,"Gain",3],"limits":{"test_limit_ms":90000}})", p, errors));
    EXPECT_EQ(p.skip_parameters.ids, (std::vector<std::uint32_t>{3, 3}));
    EXPECT_EQ(p.skip_parameters.titles, (std::vector<std::string>{"Gain"}));
    EXPECT_FALSE(p.limits.test_limit_ms.has_value());
    EXPECT_EQ(p.limits.profile_test_limit_ms.value_or(0), 90000u);

    std::string many = "{\"skip_parameters\":[";
    for (int i = 0; i < 257; ++i) many += (i ? ",true" : "true");
    many += "]}";
    EXPECT_FALSE(read_profile(many, p, errors));
    EXPECT_EQ(errors, (std::vector<std::string>{"skip_parameters: 多すぎる（256 個まで）"}));
    errors.clear();
    std::string fine = "{\"skip_parameters\":[";
    for (int i = 0; i < 256; ++i) fine += (i ? ",1" : "1");
    fine += "]}";
    EXPECT_TRUE(read_profile(fine, p, errors));

    SkipParameters s;
    s.ids = {7};
    EXPECT_FALSE(read_skip_parameters(json::Json::parse("[-1]"), "skip_parameters", s, errors));
    EXPECT_TRUE(s.ids.empty());
    EXPECT_TRUE(s.titles.empty());
}

TEST(Profile, WriteAndReadBack) {
    const std::string text = write_profile_json(Profile{}, RunnerLimits{}, true);
    EXPECT_EQ(text.back(), '\n');
    for (unsigned char c : text) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F));
    auto doc = json::parse(text);
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ((*doc)["thresholds"].size(), 59u);
    EXPECT_EQ((*doc)["counts"].size(), 24u);
    EXPECT_EQ((*doc)["limits"].size(), 8u);
    EXPECT_EQ((*doc)["dumps"], true);
    EXPECT_EQ((*doc)["skip_parameters"], json::Json::array());
    EXPECT_EQ((*doc)["plugin_kind"], "auto");
    std::vector<std::string> keys;
    for (auto it = doc->begin(); it != doc->end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"schema", "name", "preset", "strictness", "seed", "thresholds", "counts",
                                              "limits", "dumps", "skip_parameters", "plugin_kind"}));
    const std::string compact = write_profile_json(Profile{}, RunnerLimits{}, false);
    EXPECT_EQ(compact.find('\n'), std::string::npos);

    // Limits of 0 (memory never settled) are refused when read back.
    Profile back;
    std::vector<std::string> errors;
    EXPECT_FALSE(read_profile(text, back, errors));
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "limits.system_free_min_bytes: 範囲の外（1〜1125899906842624。書かれた値は 0）",
                          "limits.job_memory_max_bytes: 範囲の外（1〜1125899906842624。書かれた値は 0）"}));

    Profile p;
    p.name = "テスト";
    p.preset = Preset::deep;
    p.strictness = Strictness::lenient;
    p.seed = 99;
    p.thresholds = strictness_thresholds(Strictness::lenient);
    p.thresholds.overload_cdb = 1000;
    p.counts.editors = 4;
    p.dumps = false;
    p.skip_parameters.ids = {5};
    p.skip_parameters.titles = {"Gain"};
    p.plugin_kind = PluginKindOption{PluginKindMode::specified, "Fx|Delay"};
    RunnerLimits limits;
    limits.system_free_min_bytes = 1 << 30;
    limits.job_memory_max_bytes = 1 << 30;
    const std::string written = write_profile_json(p, limits, false);
    EXPECT_NE(written.find("\"name\":\"\\u30c6\\u30b9\\u30c8\""), std::string::npos);
    errors.clear();
    ASSERT_TRUE(read_profile(written, back, errors)) << (errors.empty() ? "" : errors[0]);
    EXPECT_EQ(back.name, p.name);
    EXPECT_EQ(back.preset, p.preset);
    EXPECT_EQ(back.strictness, p.strictness);
    EXPECT_EQ(back.seed, p.seed);
    for (const auto& k : threshold_key_table()) EXPECT_EQ(key_member_value(back.thresholds, k), key_member_value(p.thresholds, k));
    for (const auto& k : count_key_table()) EXPECT_EQ(back.counts.*k.member, p.counts.*k.member);
    EXPECT_EQ(back.thresholds_written.size(), 59u);
    EXPECT_EQ(back.counts_written.size(), 24u);
    EXPECT_FALSE(back.dumps);
    EXPECT_EQ(back.skip_parameters.ids, p.skip_parameters.ids);
    EXPECT_EQ(back.skip_parameters.titles, p.skip_parameters.titles);
    EXPECT_EQ(back.plugin_kind.mode, PluginKindMode::specified);
    EXPECT_EQ(back.plugin_kind.text, "Fx|Delay");
    EXPECT_EQ(back.limits.profile_test_limit_ms.value_or(0), 60000u);
    EXPECT_FALSE(back.limits.test_limit_ms.has_value());
    EXPECT_EQ(back.limits.run_limit_ms.value_or(0), 7200000u);

    Counts c;
    EXPECT_EQ(counts_json(c).substr(0, 44), "{\"lifecycle_repeats\":10,\"instances\":32,\"garb");
    EXPECT_EQ(skip_parameters_json(p.skip_parameters), "[5,\"Gain\"]");
}

TEST(Profile, CleanText) {
    EXPECT_TRUE(is_clean_text("abc あ"));
    EXPECT_TRUE(is_clean_text(""));
    for (const char* bad : {"a\tb", "a\x7f", "\xC3", "\xED\xA0\x80", "\xC0\x80", "a\nb"}) EXPECT_FALSE(is_clean_text(bad)) << bad;
}

}  // namespace
}  // namespace quarnel::core
