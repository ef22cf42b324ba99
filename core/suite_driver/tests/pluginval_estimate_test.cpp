// The pluginval-equivalent level estimate from a run's own verdicts.
#include <gtest/gtest.h>

#include "core/json/json.h"
#include "core/suite_driver/pluginval_estimate.h"

namespace quarnel::core {
namespace {

std::vector<PluginvalEvidence> passing_levels(int up_to) {
    std::vector<PluginvalEvidence> list;
    for (const PluginvalAspect& a : pluginval_level_aspects())
        if (a.level >= 1 && a.level <= up_to)
            for (const std::string& ref : a.references) list.push_back({ref, Verdict::pass, "ok"});
    return list;
}

const PluginvalAspectResult& aspect(const PluginvalLevelEstimate& e, int number) {
    for (const auto& a : e.aspects)
        if (a.aspect->number == number) return a;
    throw std::runtime_error("no aspect");
}

TEST(PluginvalEstimate, EmptyInput) {
    const auto e = estimate_pluginval_levels({});
    EXPECT_EQ(pluginval_level_aspects().size(), 24u);
    EXPECT_EQ(e.level, 0);
    EXPECT_EQ(e.blocked_by, (std::vector<int>{1, 2}));
    EXPECT_EQ(aspect(e, 1).refs[0].code, "not_planned");
    EXPECT_EQ(aspect(e, 22).status, AspectStatus::unchecked) << "an aspect with no reference test in the input stays unchecked, never counted as outside";
    const std::string text = pluginval_levels_text(e);
    EXPECT_TRUE(text.starts_with("pluginval 基準（参考）: レベル 1 相当の観点に、問題か、確かめていないものがある"));
    EXPECT_NE(text.find("\n  レベル 1 で届かなかった観点:\n    #1 "), std::string::npos);
    auto json = json::parse(pluginval_levels_json(e));
    ASSERT_TRUE(json);
    EXPECT_TRUE((*json)["aspects"][0]["refs"][0]["verdict"].is_null());
    EXPECT_TRUE((*json)["aspects"][17]["level"].is_null());
}

TEST(PluginvalEstimate, ReferencesAndLevels) {
    auto list = passing_levels(3);
    list.push_back({"ui.open-while-processing", Verdict::not_run, "no_desktop"});  // aspect 9: unchecked
    list.push_back({"ref.oversized-block", Verdict::fail, "non_finite"});
    list.push_back({"ref.locale", Verdict::reference, "locale_changed"});
    list.push_back({"load.block-sizes", Verdict::fail, "x"});  // second class of a passing test
    list.push_back({"safe.nan-inf.signals", Verdict::warn, "first"});
    list.push_back({"safe.nan-inf.signals", Verdict::warn, "second"});
    auto e = estimate_pluginval_levels(list);
    EXPECT_EQ(e.level, 2) << "aspect 7 now has a problem";
    EXPECT_EQ(aspect(e, 7).refs[0].count, 2u);
    EXPECT_EQ(aspect(e, 7).refs[0].verdict, Verdict::fail);
    EXPECT_EQ(aspect(e, 16).refs[1].code, "first");
    EXPECT_EQ(aspect(e, 20).status, AspectStatus::problem);
    EXPECT_EQ(aspect(e, 21).status, AspectStatus::outside);
    EXPECT_NE(aspect_line(aspect(e, 21)).find("ref.oversized-block（NaN・inf が出た）"), std::string::npos);
    // A plug-in without an editor: the editor aspect passes with "no_editor".
    list = passing_levels(3);
    for (auto& x : list)
        if (x.id.starts_with("ui.")) x = {x.id, Verdict::not_run, "no_editor"};
    list.push_back({"ui.open-while-processing", Verdict::not_run, "x"});
    e = estimate_pluginval_levels(list);
    EXPECT_EQ(e.level, 3);
    EXPECT_EQ(e.blocked_by, (std::vector<int>{9, 10}));
    e = estimate_pluginval_levels(passing_levels(7));
    EXPECT_EQ(e.level, 7);
    EXPECT_TRUE(e.blocked_by.empty());
    const std::string text = pluginval_levels_text(e);
    EXPECT_EQ(text.find("届かなかった"), std::string::npos);
    EXPECT_NE(text.find("  仕様の外の呼び方への振る舞い（記録だけ。問題とはしない）:\n"), std::string::npos);
}

// What the plug-in has nothing for excuses a test; any other reason to leave
// it out does not.
TEST(PluginvalEstimate, NotRunCodesThatExcuse) {
    struct Case {
        std::string id;
        std::string code;
        int aspect;
        AspectStatus status;
    } cases[] = {
        {"ref.editor-automation", "no_separate_controller", 11, AspectStatus::ok},
        {"auto.steps-and-units", "no_stepped_parameters", 6, AspectStatus::ok},
        {"auto.string-roundtrip", "no_parameters", 6, AspectStatus::ok},
        {"auto.concurrent-changes", "no_parameters", 19, AspectStatus::ok},
        {"ui.open-once", "no_editor", 4, AspectStatus::ok},
        {"ui.open-once", "no_desktop", 4, AspectStatus::unchecked},
        {"auto.fast-sweep", "time_limit", 8, AspectStatus::unchecked},
    };
    for (const Case& c : cases) {
        auto list = passing_levels(7);
        for (auto& x : list)
            if (x.id == c.id) x.verdict = Verdict::not_run, x.code = c.code;
        const auto e = estimate_pluginval_levels(list);
        EXPECT_EQ(aspect(e, c.aspect).status, c.status) << c.id << " " << c.code;
        EXPECT_EQ(e.level == 7, c.status == AspectStatus::ok) << c.id << " " << c.code;
    }
    // A plug-in without parameters: every parameter test not run for that
    // reason, and still level 7.
    auto list = passing_levels(7);
    for (auto& x : list)
        if (x.id.starts_with("auto.")) x.verdict = Verdict::not_run, x.code = "no_parameters";
    EXPECT_EQ(estimate_pluginval_levels(list).level, 7);
}

}  // namespace
}  // namespace quarnel::core
