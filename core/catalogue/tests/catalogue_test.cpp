#include "core/catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "core/catalogue/listing.h"
#include "core/catalogue/tests/catalogue_figures.h"
#include "core/json/json.h"

namespace quarnel::core {
namespace {

std::vector<std::string> ids_in(Preset p) {
    std::vector<std::string> ids;
    for (const auto& t : test_catalogue())
        if (preset_includes(t, p)) ids.push_back(t.id);
    return ids;
}

TEST(Catalogue, ShapeAndInvariants) {
    const auto& c = test_catalogue();
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(&c, &test_catalogue());
    EXPECT_EQ(c.front().id, "load.lifecycle.repeat");
    EXPECT_EQ(c.back().id, "external.pluginval");

    std::set<std::string> ids, sheets;
    int isolated = 0, resumable = 0, with_sources = 0, sources = 0, supervisor = 0;
    std::map<std::string, int> group_sizes;
    int last_group = -1;
    for (const auto& t : c) {
        EXPECT_TRUE(ids.insert(t.id).second) << t.id;
        EXPECT_GE(static_cast<int>(t.group), last_group) << t.id;
        last_group = static_cast<int>(t.group);
        group_sizes[std::string(group_code(t.group))]++;
        for (const auto& s : t.sheet_ids) sheets.insert(s);
        isolated += t.isolated;
        resumable += t.resumable;
        with_sources += !t.sources.empty();
        sources += static_cast<int>(t.sources.size());
        supervisor += t.supervisor;
        if (t.out_of_spec) {
            EXPECT_TRUE(t.reference) << t.id;
        }
        EXPECT_EQ(t.limit_ms, t.id == "external.pluginval" ? 1800000u : 60000u) << t.id;
        EXPECT_EQ(t.needs & ~0x1FFu, 0u);
        for (const auto& s : t.sources) {
            EXPECT_FALSE(s.url.empty()) << t.id;
            EXPECT_EQ(s.checked_on.size(), 10u) << t.id;
        }
    }
    // The totals are what the rows declare: no row shares an id, each sheet id
    // has the sheet's form, every group of the vocabulary holds a test, and
    // the supervisor runs only tests of the groups it judges itself.
    EXPECT_EQ(ids.size(), c.size());
    EXPECT_FALSE(sheets.empty());
    for (const std::string& s : sheets) {
        const std::size_t dash = s.find('-');
        EXPECT_TRUE(dash != std::string::npos && dash > 0 && s.size() == dash + 3 &&
                    std::isdigit(static_cast<unsigned char>(s[dash + 1])) &&
                    std::isdigit(static_cast<unsigned char>(s[dash + 2])))
            << s;
    }
    EXPECT_GT(isolated, 0);
    EXPECT_LE(resumable, static_cast<int>(c.size()));
    EXPECT_GT(resumable, 0);
    EXPECT_LE(with_sources, sources);
    std::map<std::string, int> listed_groups;
    for (int g = 0; g <= 10; ++g) listed_groups[std::string(group_code(static_cast<TestGroup>(g)))] = 0;
    EXPECT_EQ(group_sizes.size(), listed_groups.size());
    for (const auto& [code, size] : group_sizes) {
        EXPECT_TRUE(listed_groups.contains(code)) << code;
        EXPECT_GT(size, 0) << code;
    }

    std::vector<std::string> supervised;
    for (const auto& t : c)
        if (t.supervisor) {
            supervised.push_back(t.id);
            EXPECT_TRUE(t.group == TestGroup::system || t.group == TestGroup::comparison ||
                        t.group == TestGroup::external_tool)
                << t.id;
        }
    EXPECT_EQ(static_cast<int>(supervised.size()), supervisor);
    for (const char* id : {"sys.child-processes", "sys.write-locations", "sys.network", "compat.class-ids",
                           "compat.parameters", "external.pluginval"})
        EXPECT_NE(std::find(supervised.begin(), supervised.end(), id), supervised.end()) << id;
}

TEST(Catalogue, Presets) {
    EXPECT_EQ(ids_in(Preset::quick), (std::vector<std::string>{"load.lifecycle.repeat", "safe.nan-inf.signals",
                                                                "safe.runaway-gain", "safe.returns-to-silence",
                                                                "ui.open-once"}));
    std::vector<std::string> deep_only;
    std::size_t developer = 0;
    for (const auto& t : test_catalogue()) {
        if (t.deep_only) deep_only.push_back(t.id);
        developer += t.developer;
    }
    // The deep preset takes every test but the developer's; standard leaves
    // the deep-only ones out.
    EXPECT_EQ(ids_in(Preset::deep).size(), test_catalogue().size() - developer);
    EXPECT_EQ(ids_in(Preset::standard).size(), ids_in(Preset::deep).size() - deep_only.size());
    EXPECT_EQ(deep_only, (std::vector<std::string>{"deep.lifecycle.reconfigure", "deep.random-calls",
                                                   "vst3.bus.arrangements", "vst3.bus.activation",
                                                   "vst3.parameter-flush", "vst3.silence-flags",
                                                   "vst3.process-context", "deep.presets.sweep",
                                                   "vst3.output-parameters", "vst3.editor.contract"}));
    const TestDefinition* dev = find_test_definition("dev.gain-render");
    ASSERT_NE(dev, nullptr);
    for (auto p : {Preset::quick, Preset::standard, Preset::deep}) EXPECT_FALSE(preset_includes(*dev, p));
}

std::string flags_of(const TestDefinition& t) {
    std::string words;
    const std::pair<bool, const char*> flags[] = {{t.isolated, "isolated"},     {t.resumable, "resumable"},
                                                  {t.reference, "reference"},   {t.out_of_spec, "out_of_spec"},
                                                  {t.developer, "developer"},   {t.supervisor, "supervisor"},
                                                  {t.record, "record"}};
    for (const auto& [set, word] : flags)
        if (set) words += (words.empty() ? "" : " ") + std::string(word);
    return words;
}

std::string presets_of(const TestDefinition& t) {
    std::string words;
    for (Preset p : {Preset::quick, Preset::standard, Preset::deep})
        if (preset_includes(t, p)) words += (words.empty() ? "" : " ") + std::string(preset_name(p));
    return words;
}

// Every row as the table of figures gives it, and the totals the rows add up
// to: one flag, sheet id, group or preset that drifts fails here by name.
TEST(Catalogue, EveryRowAndTotalIsTheDeclaredOne) {
    namespace f = catalogue_figures;
    const auto& c = test_catalogue();
    ASSERT_EQ(std::size(f::kRows), f::kTotals.entries);
    ASSERT_EQ(c.size(), f::kTotals.entries);
    for (std::size_t i = 0; i < c.size(); ++i) {
        const TestDefinition& t = c[i];
        const f::Row& row = f::kRows[i];
        SCOPED_TRACE(row.id);
        EXPECT_EQ(t.id, row.id);
        EXPECT_EQ(group_code(t.group), row.group);
        EXPECT_EQ(t.scope == TestScope::module ? "module" : "class", row.scope);
        EXPECT_EQ(presets_of(t), row.presets);
        EXPECT_EQ(flags_of(t), row.flags);
        EXPECT_EQ(t.needs, row.needs);
        EXPECT_EQ(join_strings(t.sheet_ids, "・"), row.sheet_ids);
    }

    std::set<std::string> sheets;
    std::map<std::string, std::size_t> groups;
    std::size_t isolated = 0, resumable = 0, supervisor = 0, with_sources = 0, sources = 0, deep_only = 0;
    for (const auto& t : c) {
        sheets.insert(t.sheet_ids.begin(), t.sheet_ids.end());
        ++groups[std::string(group_code(t.group))];
        isolated += t.isolated;
        resumable += t.resumable;
        supervisor += t.supervisor;
        with_sources += !t.sources.empty();
        sources += t.sources.size();
        deep_only += t.deep_only;
    }
    std::map<std::string, std::size_t> declared_groups;
    for (const f::GroupSize& g : f::kGroupSizes) declared_groups[std::string(g.code)] = g.tests;
    EXPECT_EQ(groups, declared_groups);
    EXPECT_EQ(sheets.size(), f::kTotals.sheet_ids);
    EXPECT_EQ(isolated, f::kTotals.isolated);
    EXPECT_EQ(resumable, f::kTotals.resumable);
    EXPECT_EQ(supervisor, f::kTotals.supervisor);
    EXPECT_EQ(c.size() - supervisor, f::kTotals.runner_tests);
    EXPECT_EQ(with_sources, f::kTotals.with_sources);
    EXPECT_EQ(sources, f::kTotals.sources);
    EXPECT_EQ(deep_only, f::kTotals.deep_only);
    EXPECT_EQ(ids_in(Preset::quick).size(), f::kTotals.quick);
    EXPECT_EQ(ids_in(Preset::standard).size(), f::kTotals.standard);
    EXPECT_EQ(ids_in(Preset::deep).size(), f::kTotals.deep);
}

// Every test the runner runs says whether it reports its steps (a new one
// that says nothing fails here, before the runner's check of the steps
// passes it by); a test long only at the deep preset's rates plays them.
TEST(Catalogue, RunnerTestsDeclareTheirSteps) {
    for (const TestDefinition& t : test_catalogue()) {
        SCOPED_TRACE(t.id);
        EXPECT_EQ(t.steps == StepReport::undeclared, t.supervisor);
        if (t.steps == StepReport::at_deep_rates) EXPECT_EQ(t.rates, RatePlay::deep_rates);
    }
}

TEST(Catalogue, LookupsAndVocabulary) {
    const TestDefinition* t = find_test_definition("load.speed");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t, &test_catalogue()[4]);
    for (const char* miss : {"LOAD-09", "Load.speed", "load.speed ", ""}) EXPECT_EQ(find_test_definition(miss), nullptr);

    EXPECT_EQ(group_code(TestGroup::performance), "G07");
    for (int v = 0; v <= 9; ++v) EXPECT_NE(group_code(static_cast<TestGroup>(v)), "G06");
    EXPECT_EQ(group_code(static_cast<TestGroup>(10)), "G12");
    EXPECT_EQ(group_code(static_cast<TestGroup>(99)), "G12");
    EXPECT_EQ(group_name(static_cast<TestGroup>(11)), "外部ツール");
    EXPECT_EQ(group_name(TestGroup::pluginval_reference), "pluginval 基準（参考）");

    EXPECT_EQ(preset_name(static_cast<Preset>(1)), "standard");
    EXPECT_EQ(preset_name(static_cast<Preset>(5)), "standard");
    Preset p = Preset::quick;
    EXPECT_TRUE(parse_preset("deep", p));
    EXPECT_EQ(p, Preset::deep);
    for (const char* bad : {"DEEP", "", " quick", "1"}) {
        EXPECT_FALSE(parse_preset(bad, p));
        EXPECT_EQ(p, Preset::deep);
    }

    EXPECT_EQ(join_strings({}, "・"), "");
    EXPECT_EQ(join_strings({"LOAD-01"}, "・"), "LOAD-01");
    EXPECT_EQ(join_strings({"LOAD-01", "LOAD-07"}, "・"), "LOAD-01・LOAD-07");
    EXPECT_EQ(join_strings({"a", "", "b"}, ","), "a,,b");

    TestDefinition d;
    EXPECT_EQ(d.limit_ms, 60000u);
    EXPECT_EQ(d.group, TestGroup::load);
    EXPECT_EQ(d.scope, TestScope::module);
    EXPECT_EQ(d.needs, 0u);
    EXPECT_FALSE(d.quick || d.deep_only || d.isolated || d.resumable || d.reference || d.out_of_spec ||
                 d.developer || d.supervisor || d.record);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

std::string detail_of(const std::vector<std::string>& lines, const std::string& id) {
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].rfind("  " + id + "  [", 0) == 0) return lines[i] + "\n" + lines[i + 1];
    return {};
}

TEST(Listing, TextListing) {
    const std::string text = tests_text();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    auto lines = lines_of(text);
    // The head line and a blank, a line per group and two per test.
    namespace f = catalogue_figures;
    ASSERT_EQ(lines.size(), 2 + std::size(f::kGroupSizes) + 2 * f::kTotals.entries);
    EXPECT_EQ(lines[0], "テストの一覧（" + std::to_string(f::kTotals.entries) + " 件）");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "G01 読み込み");
    EXPECT_EQ(lines[lines.size() - 1 - 2 * std::end(f::kGroupSizes)[-1].tests], "G12 外部ツール");
    for (const auto& l : lines) {
        EXPECT_EQ(l.find("G06"), std::string::npos);
        if (!l.empty()) {
            EXPECT_NE(l.back(), ' ') << l;
        }
    }
    struct Case { std::string id, expected; };
    const Case cases[] = {
        {"dev.gain-render",
         "  dev.gain-render  [チェック用]  チェック用: 音量だけのプラグインに音を通して、期待する出力と比べる\n"
         "      段階: なし（--only で名指ししたときだけ）、相手: オーディオのクラスごと、制限時間 60 秒"},
        {"state.snapshot",
         "  state.snapshot  [記録用]  状態の記録（既定の状態と、値を入れた状態。次の版を調べるときの基準にする）\n"
         "      段階: 標準・詳しく、相手: オーディオのクラスごと、制限時間 60 秒、シートの ID ごとの判定には出ない"},
        {"ui.open-once",
         "  ui.open-once  [シートの ID なし]  エディターを 1 回開いて、画像を撮って、閉じる\n"
         "      段階: かんたん確認・標準・詳しく、相手: オーディオのクラスごと、制限時間 60 秒、1 件ずつ新しい実行役"},
        {"deep.presets.sweep",
         "  deep.presets.sweep  [STATE-09・SAFE-01・SAFE-02・SAFE-07・SAFE-08]  "
         "全部のプログラムと、バンドルの中のプリセットを 1 つずつ読み込み、NaN・過大な音・直流・無音のときの音を確かめる\n"
         "      段階: 詳しく、相手: オーディオのクラスごと、制限時間 60 秒、1 件ずつ新しい実行役（途中で止まったら、次の入力から続ける）"},
        {"external.pluginval",
         "  external.pluginval  [LOAD-02]  pluginval（自分でダウンロードしたもの）のレベル 10 に合格するか\n"
         "      段階: 標準・詳しく、相手: プラグイン全体、制限時間 1800 秒、監視役が判定する（実行役は起動しない）、外部ツール（pluginval。--pluginval）が要る"},
        {"compat.class-ids",
         "  compat.class-ids  [STATE-05]  前の版と、オーディオのクラス ID が変わっていないか\n"
         "      段階: 標準・詳しく、相手: プラグイン全体、制限時間 60 秒、監視役が判定する（実行役は起動しない）、前の版の記録が要る"},
        {"ref.out-of-range-values",
         "  ref.out-of-range-values  [AUTO-02]  範囲の外のパラメーターの値（0 未満・1 超・NaN・無限大）を渡したときの振る舞い（仕様の外の呼び方。記録だけで、問題とはしない）\n"
         "      段階: 標準・詳しく、相手: オーディオのクラスごと、制限時間 60 秒、1 件ずつ新しい実行役、参考（合否に入れない）"},
        {"corr.bypass-null",
         "  corr.bypass-null  [CORR-01]  バイパスを入れたら、原音と一致するか\n"
         "      段階: 標準・詳しく、相手: オーディオのクラスごと、制限時間 60 秒"},
        {"compat.new-state-in-old",
         "  compat.new-state-in-old  [STATE-07]  新しい版が保存した状態を、古い版（--older）に読ませても、落ちないか\n"
         "      段階: 標準・詳しく、相手: オーディオのクラスごと、制限時間 60 秒、1 件ずつ新しい実行役、古い版のファイル（--older）が要る"},
    };
    for (const auto& c : cases) EXPECT_EQ(detail_of(lines, c.id), c.expected);
    // compat.class-ids follows state.snapshot in the same group: no group line between.
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind("  compat.class-ids", 0) == 0) {
            EXPECT_EQ(lines[i - 1].rfind("      段階", 0), 0u);
        }
}

TEST(Listing, JsonDocument) {
    const std::string text = tests_json();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    for (unsigned char c : text) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F));
    EXPECT_EQ(text.rfind("{\n  \"schema\": \"quarnel.tests/1\",\n  \"tests\": [\n    {\n      \"id\": "
                         "\"load.lifecycle.repeat\",\n      \"title\": \"\\u8aad",
                         0),
              0u);
    auto doc = json::parse(text);
    ASSERT_TRUE(doc.has_value());
    const auto& tests = (*doc)["tests"];
    ASSERT_EQ(tests.size(), catalogue_figures::kTotals.entries);
    const std::vector<std::string> keys = {"id", "title", "sheet_ids", "group", "scope", "presets", "isolated",
                                           "resumable", "limit_ms", "reference", "developer", "supervisor",
                                           "record", "needs_previous_record", "needs_older_file", "needs_editor",
                                           "needs_desktop", "needs_external_tool"};
    for (std::size_t i = 0; i < tests.size(); ++i) {
        std::vector<std::string> got;
        for (auto it = tests[i].begin(); it != tests[i].end(); ++it) got.push_back(it.key());
        EXPECT_EQ(got, keys);
        EXPECT_EQ(tests[i]["title"], test_catalogue()[i].title);
    }
    auto find = [&](const std::string& id) -> const json::Json& {
        for (const auto& t : tests)
            if (t["id"] == id) return t;
        return tests[0];
    };
    EXPECT_EQ(find("dev.gain-render")["presets"], json::Json::array());
    EXPECT_EQ(find("dev.gain-render")["sheet_ids"], json::Json::array());
    EXPECT_NE(text.find("\"presets\": [],"), std::string::npos);
    EXPECT_EQ(find("ui.open-once")["needs_editor"], true);
    EXPECT_EQ(find("ui.open-once")["needs_desktop"], true);
    EXPECT_EQ(find("ui.open-once")["presets"], json::Json::parse(R"(["quick","standard","deep"])"));
    EXPECT_EQ(find("vst3.silence-flags")["presets"], json::Json::parse(R"(["deep"])"));
    EXPECT_EQ(find("external.pluginval")["limit_ms"], 1800000);
    EXPECT_EQ(find("external.pluginval")["scope"], "module");
    EXPECT_EQ(find("corr.left-right")["scope"], "class");
    EXPECT_EQ(find("sys.threads-per-instance")["group"], "G07");
}

}  // namespace
}  // namespace quarnel::core
