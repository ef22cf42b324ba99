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

// A figure this PC cannot give (Wine has no GDI, USER or handle counts) holds
// an aspect back without saying anything of the plug-in: the level is what
// the rest shows, and the aspect is named apart. An aspect the rule itself
// holds back keeps the level and says what held it.
TEST(PluginvalEstimate, WhatThisPcCannotMeasureDoesNotLowerTheLevel) {
    const std::string unobserved = "「X」: 慣らし 10 回のあと、開閉 100 回で、監視役が GDI のオブジェクト の数を測れなかったので、その増え方は判定しない";
    auto list = passing_levels(7);
    for (auto& x : list)
        if (x.id == "ui.open-close.repeat") x = {x.id, Verdict::not_run, "not_observed", unobserved};
    auto e = estimate_pluginval_levels(list);
    EXPECT_EQ(e.level, 7);
    EXPECT_TRUE(e.blocked_by.empty());
    EXPECT_EQ(e.not_observable, (std::vector<int>{4}));
    EXPECT_EQ(aspect(e, 4).status, AspectStatus::not_observable);
    std::string text = pluginval_levels_text(e);
    EXPECT_TRUE(text.starts_with("pluginval 基準（参考）: レベル 7 相当の観点まで問題なし（#4 は、この PC では測れない値があって"
                                 "確かめきれていないので、レベルの判定から外した。プラグインの問題とは限らない）"))
        << text;
    EXPECT_NE(text.find("  この PC では測れない値があって、確かめきれていない観点（レベルの判定から外した）:\n    #4 エディターを開いて"
                        "閉じられる: この PC では測れない。ui.open-close.repeat（この PC では測れない）\n      ui.open-close.repeat: " +
                        unobserved + "\n"),
              std::string::npos)
        << text;
    auto json = json::parse(pluginval_levels_json(e));
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)["not_observable"], json::Json::array({4}));
    EXPECT_EQ((*json)["aspects"][3]["status"], "not_observable");
    EXPECT_EQ((*json)["aspects"][3]["refs"][1]["message"], unobserved);
    EXPECT_EQ((*json)["aspects"][3]["refs"][0]["message"], "") << "a reference that passed needs no words";

    // Beside a warning the warning holds the level, and says why.
    const std::string warned = "パラメーター 3 個で、値 9 通りずつ、値 → 文字列 → 値 → 文字列と変換したら、2 回めの文字列が 1 回めと違う";
    for (auto& x : list)
        if (x.id == "auto.string-roundtrip") x = {x.id, Verdict::warn, "stepped_string_roundtrip_differs", warned};
    e = estimate_pluginval_levels(list);
    EXPECT_EQ(e.level, 1);
    EXPECT_EQ(e.blocked_by, (std::vector<int>{6}));
    EXPECT_EQ(e.not_observable, (std::vector<int>{4}));
    text = pluginval_levels_text(e);
    EXPECT_NE(text.find("  レベル 2 で届かなかった観点:\n    #6 自動化できるパラメーターの情報を読み、値を入れて読み出せる: 警告あり。"
                        "auto.string-roundtrip（警告あり）\n      auto.string-roundtrip: " + warned + "\n"),
              std::string::npos)
        << text;
    // Within one aspect, what is not measured here never hides what is missing.
    list = passing_levels(7);
    for (auto& x : list) {
        if (x.id == "ui.open-close.repeat") x = {x.id, Verdict::not_run, "not_observed", unobserved};
        if (x.id == "ui.close.leftovers") x = {x.id, Verdict::not_run, "time_limit", ""};
    }
    e = estimate_pluginval_levels(list);
    EXPECT_EQ(aspect(e, 4).status, AspectStatus::unchecked);
    EXPECT_EQ(e.level, 1);
    EXPECT_TRUE(e.not_observable.empty());
    // A long message is cut on a character boundary.
    list = passing_levels(7);
    std::string long_message;
    for (int i = 0; i < 400; ++i) long_message += "測";
    for (auto& x : list)
        if (x.id == "state.garbage") x = {x.id, Verdict::fail, "crashed", long_message};
    text = pluginval_levels_text(estimate_pluginval_levels(list));
    EXPECT_NE(text.find("      state.garbage: " + long_message.substr(0, 1023) + "…\n"), std::string::npos) << text;
}

// Two identical runs of a healthy plug-in reach the same level: a warning
// decided by wall-clock time alone (the machine's load gives it as well)
// holds no aspect back and is named beside the level; a warning of another
// kind, or a timing failure, still does.
TEST(PluginvalEstimate, TimingWarningsDoNotMoveTheLevel) {
    // The judge's own words of a load-made warning of the editor test.
    const std::string late = "「QuarnelGain」: 1 回の process が 52.0 ミリ秒かかった（目安 50 ミリ秒以内）。目安を超えたのはこの 1 回だけ"
                             "で、エディターなしでも締め切りに間に合わないことがあった（PC の負荷）ので、エディターが音声処理を止めたとは"
                             "言えない（時間で決まる判定）";
    auto list = passing_levels(7);
    for (auto& x : list)
        if (x.id == "ui.open-while-processing") x = {x.id, Verdict::warn, "audio_slowed", late};
    auto e = estimate_pluginval_levels(list);
    EXPECT_EQ(e.level, 7);
    EXPECT_TRUE(e.blocked_by.empty());
    EXPECT_EQ(e.timing_only, (std::vector<int>{9}));
    EXPECT_EQ(aspect(e, 9).status, AspectStatus::timing_only);
    const std::string text = pluginval_levels_text(e);
    EXPECT_TRUE(text.starts_with("pluginval 基準（参考）: レベル 7 相当の観点まで問題なし（#9 は、時間だけで決まる警告（この PC の"
                                 "負荷でも出る）なので、レベルの判定から外した）"))
        << text;
    EXPECT_NE(text.find("  時間だけで決まる警告の観点（この PC の負荷でも出るので、レベルの判定から外した）:\n    #9 "), std::string::npos)
        << text;
    auto json = json::parse(pluginval_levels_json(e));
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)["timing_only"], json::Json::array({9}));
    EXPECT_EQ((*json)["aspects"][8]["status"], "timing_only");
    struct Case {
        Verdict verdict;
        const char* code;
        std::string message;
        int level;
    } cases[] = {
        {Verdict::fail, "audio_blocked", "エディターの操作が、音声処理を止めている（時間で決まる判定）", 3},
        {Verdict::warn, "editor_bad_size", "エディターの大きさを返さなかった", 3},
        {Verdict::not_run, "time_limit", "", 3},
    };
    for (const Case& c : cases) {
        for (auto& x : list)
            if (x.id == "ui.open-while-processing") x = {x.id, c.verdict, c.code, c.message};
        e = estimate_pluginval_levels(list);
        EXPECT_EQ(e.level, c.level) << c.code;
        EXPECT_TRUE(e.timing_only.empty()) << c.code;
    }
    // A timing warning never hides another reference's warning in the same aspect.
    list = passing_levels(7);
    for (auto& x : list) {
        if (x.id == "ui.open-once") x = {x.id, Verdict::warn, "editor_slow_open", "開くのに 900 ミリ秒かかった（時間で決まる判定）"};
        if (x.id == "ui.close.leftovers") x = {x.id, Verdict::warn, "timer_left", "タイマーが残った"};
    }
    e = estimate_pluginval_levels(list);
    EXPECT_EQ(e.level, 1);
    EXPECT_EQ(aspect(e, 4).status, AspectStatus::warn);
    // Beside a figure this PC cannot give, the aspect is named for that.
    for (auto& x : list)
        if (x.id == "ui.close.leftovers") x = {x.id, Verdict::not_run, "not_observed", "GDI のオブジェクトの数を測れなかった"};
    e = estimate_pluginval_levels(list);
    EXPECT_EQ(e.level, 7);
    EXPECT_EQ(e.not_observable, (std::vector<int>{4}));
    EXPECT_TRUE(e.timing_only.empty());
}

}  // namespace
}  // namespace quarnel::core
