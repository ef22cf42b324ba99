// The class-list check and the parameter check, on crafted class records.
#include <gtest/gtest.h>

#include "core/compare/class_compare.h"
#include "core/compare/parameter_compare.h"
#include "core/json/json.h"

namespace quarnel::core {
namespace {

using json::Json;

run_model::ScanClass cls(std::string cid, std::string name, bool audio = true, std::string vendor = "V") {
    run_model::ScanClass c;
    c.cid = std::move(cid);
    c.name = std::move(name);
    c.vendor = std::move(vendor);
    c.category = audio ? "Audio Module Class" : "Component Controller Class";
    c.is_audio = audio;
    c.detail_ok = true;
    return c;
}

CompareInput run_of(std::vector<run_model::ScanClass> classes) {
    CompareInput r;
    r.classes = std::move(classes);
    return r;
}

TEST(CompareClasses, Cases) {
    struct Case {
        const char* name;
        std::vector<run_model::ScanClass> before, after;
        Verdict verdict;
        const char* code;
        const char* message;
    };
    run_model::ScanClass vendor_changed = cls("A", "Gain", true, "W");
    run_model::ScanClass category_changed = cls("A", "Gain");
    category_changed.category = "Audio Module Class (other words)";  // crafted: still audio
    const Case cases[] = {
        {"no audio classes", {cls("K", "Ctl", false)}, {cls("K", "Ctl", false)}, Verdict::pass, "ok",
         "前の版のオーディオのクラス 0 個が、全部同じ ID で、いまの版にある"},
        {"renamed id", {cls("A", "Gain")}, {cls("B", "Gain")}, Verdict::fail, "class_id_missing",
         "前の版にあったオーディオのクラスのうち、1 個が、いまの版にない（ホストは、クラス ID でプラグインを見分けるので、"
         "前のプロジェクトで見つからなくなる）: 「Gain」（A） がない。同じ名前のクラスが、別の ID（B）である（ID が変わった）"},
        {"new id, other vendor", {cls("A", "Gain")}, {cls("B", "Gain", true, "W")}, Verdict::fail, "class_id_missing",
         "前の版にあったオーディオのクラスのうち、1 個が、いまの版にない（ホストは、クラス ID でプラグインを見分けるので、"
         "前のプロジェクトで見つからなくなる）: 「Gain」（A） がない。増えたオーディオのクラス: 「Gain」（B）"},
        {"id now not audio", {cls("A", "Gain")}, {cls("A", "Gain", false)}, Verdict::fail, "class_id_missing", nullptr},
        {"vendor changed", {cls("A", "Gain")}, {vendor_changed}, Verdict::warn, "class_info_changed",
         "クラス ID は同じだが、「Gain」（A） のメーカーが変わった（「V」→「W」）"},
        {"category alone", {cls("A", "Gain")}, {category_changed}, Verdict::pass, "ok", nullptr},
        {"new audio class", {cls("A", "Gain")}, {cls("A", "Gain"), cls("N", "New")}, Verdict::pass, "ok",
         "前の版のオーディオのクラス 1 個が、全部同じ ID で、いまの版にある。増えたオーディオのクラス: 「New」（N）"},
        {"other class removed", {cls("A", "Gain"), cls("K", "Ctl", false)}, {cls("A", "Gain")}, Verdict::pass, "ok",
         "前の版のオーディオのクラス 1 個が、全部同じ ID で、いまの版にある。オーディオでないクラス（判定に入れない）: "
         "「Ctl」（K） がなくなった"},
        {"letter case of an id", {cls("a", "Gain")}, {cls("A", "Gain")}, Verdict::fail, "class_id_missing", nullptr},
    };
    for (const Case& c : cases) {
        const CompareCheck check = compare_classes(run_of(c.before), run_of(c.after));
        EXPECT_EQ(check.verdict, c.verdict) << c.name;
        EXPECT_EQ(check.code, c.code) << c.name;
        if (c.message) {
            EXPECT_EQ(check.message, c.message) << c.name;
        }
    }
    // The renamed class carries its new id, and is not listed as added.
    Json d = *json::parse(compare_classes(run_of({cls("A", "Gain")}), run_of({cls("B", "Gain")})).details);
    EXPECT_EQ(json::write_compact(d),
              R"({"before_audio_classes":1,"after_audio_classes":1,"missing":[{"cid":"A","name":"Gain","renamed_to":"B"}],)"
              R"("changed":[],"added":[],"other_classes":[]})");
    d = *json::parse(compare_classes(run_of({cls("A", "Gain")}), run_of({cls("B", "Gain", true, "W")})).details);
    EXPECT_TRUE(d["missing"][0]["renamed_to"].is_null());
    EXPECT_EQ(d["added"].size(), 1u);
    d = *json::parse(compare_classes(run_of({cls("A", "Gain")}), run_of({vendor_changed})).details);
    EXPECT_EQ(d["changed"], Json::parse(R"([{"cid":"A","field":"vendor","before":"V","after":"W"}])"));

    // Eight missing classes: five labels and the counted remainder; the JSON
    // has them all.
    std::vector<run_model::ScanClass> eight;
    for (int i = 0; i < 8; ++i) eight.push_back(cls("c" + std::to_string(i), "n" + std::to_string(i)));
    const CompareCheck many = compare_classes(run_of(eight), run_of({}));
    EXPECT_NE(many.message.find("「n4」（c4） がない ほか 3 件（全部で 8 件）"), std::string::npos) << many.message;
    EXPECT_EQ(json::parse(many.details)->at("missing").size(), 8u);
}

TEST(LimitedListText, FiveThenTheRemainder) {
    EXPECT_EQ(limited_list_text({}), "");
    EXPECT_EQ(limited_list_text({"a"}), "a");
    EXPECT_EQ(limited_list_text({"a", "b", "c", "d", "e"}), "a、b、c、d、e");
    EXPECT_EQ(limited_list_text({"a", "b", "c", "d", "e", "f", "g"}), "a、b、c、d、e ほか 2 件（全部で 7 件）");
}

run_model::Parameter param(std::uint32_t id, std::string title, std::int64_t steps = 0, bool automate = true) {
    run_model::Parameter p;
    p.id = id;
    p.title = std::move(title);
    p.step_count = steps;
    p.can_automate = automate;
    p.default_normalized = 0.5;
    return p;
}

run_model::ScanClass with_parameters(std::vector<run_model::Parameter> parameters) {
    run_model::ScanClass c = cls("A", "Gain");
    c.parameters = std::move(parameters);
    return c;
}

constexpr const char* kNoMeanings = "。値の表示（同じ値のときの文字列）は、比べていない（前の版か、いまの版に、状態の記録がない）";

TEST(CompareParameters, Cases) {
    const run_model::Parameter gain = param(1, "Gain"), mix = param(2, "Mix");
    auto changed = [](run_model::Parameter p, auto change) {
        change(p);
        return p;
    };
    struct Case {
        const char* name;
        std::vector<run_model::Parameter> before, after;
        Verdict verdict;
        const char* code;
        std::string message;  // empty: not checked
    };
    const std::string fail_head =
        "前の版と、パラメーターの ID・段数・自動化が違う（ホストのオートメーションや、保存した値の意味が変わる）: ";
    const Case cases[] = {
        {"both empty", {}, {}, Verdict::pass, "ok",
         std::string("前の版のパラメーター 0 個が、同じ ID・段数・自動化・並びで、いまの版にある") + kNoMeanings},
        {"automatable removed", {gain, mix}, {gain}, Verdict::fail, "parameter_removed",
         fail_head + "「Mix」（ID 2） がなくなった（自動化できるもの）" + kNoMeanings},
        {"fixed removed", {gain, param(2, "Mode", 0, false)}, {gain}, Verdict::warn, "parameter_removed",
         std::string("前の版と、パラメーターが違う: 「Mode」（ID 2） がなくなった（自動化できないもの）") + kNoMeanings},
        {"info only", {gain}, {changed(gain, [](auto& p) { p.title = "Level"; p.short_title = "L"; p.read_only = true; }), mix},
         Verdict::pass, "ok",
         std::string("前の版のパラメーター 1 個が、同じ ID・段数・自動化・並びで、いまの版にある。判定に入れない違い: "
                     "「Gain」（ID 1） の読み取り専用が変わった（false → true）、「Gain」（ID 1） の名前が変わった（「Gain」 → 「Level」）、"
                     "「Gain」（ID 1） の短い名前が変わった（「」 → 「L」）、「Mix」（ID 2） が増えた") + kNoMeanings},
        {"gained automation", {changed(gain, [](auto& p) { p.can_automate = false; })}, {gain}, Verdict::pass, "ok", ""},
        {"lost automation", {gain}, {changed(gain, [](auto& p) { p.can_automate = false; })}, Verdict::fail,
         "parameter_changed", fail_head + "「Gain」（ID 1） の自動化が変わった（自動化できる → 自動化できない）" + kNoMeanings},
        {"step count", {gain}, {changed(gain, [](auto& p) { p.step_count = 4; })}, Verdict::fail, "parameter_changed",
         fail_head + "「Gain」（ID 1） の段数が変わった（0 → 4）" + kNoMeanings},
        {"default within tolerance", {gain}, {changed(gain, [](auto& p) { p.default_normalized = 0.5000000004; })},
         Verdict::pass, "ok", ""},
        {"default moved", {gain}, {changed(gain, [](auto& p) { p.default_normalized = 0.6; })}, Verdict::warn,
         "parameter_changed",
         std::string("前の版と、パラメーターが違う: 「Gain」（ID 1） の既定値が変わった（0.500000 → 0.600000）") + kNoMeanings},
        {"default on one side", {gain}, {changed(gain, [](auto& p) { p.default_normalized.reset(); })}, Verdict::warn,
         "parameter_changed",
         std::string("前の版と、パラメーターが違う: 「Gain」（ID 1） の既定値が変わった（0.500000 → （数ではない））") + kNoMeanings},
        {"swapped", {gain, mix}, {mix, gain}, Verdict::warn, "parameter_order_changed",
         std::string("前の版と、パラメーターが違う: 並びの順が変わった（ID 1, 2 → ID 2, 1）") + kNoMeanings},
        {"units and order", {gain, mix}, {mix, changed(gain, [](auto& p) { p.units = "dB"; })}, Verdict::warn,
         "parameter_changed", ""},
        {"flags", {gain}, {changed(gain, [](auto& p) { p.is_bypass = true; p.is_program_change = true; })}, Verdict::warn,
         "parameter_changed",
         std::string("前の版と、パラメーターが違う: 「Gain」（ID 1） の印（バイパス・プログラムの切り替え）が変わった（なし → "
                     "バイパス・プログラムの切り替え）") + kNoMeanings},
        {"fail and warn", {gain, mix}, {changed(mix, [](auto& p) { p.units = "%"; })}, Verdict::fail, "parameter_removed",
         fail_head + "「Gain」（ID 1） がなくなった（自動化できるもの）。ほかに: 「Mix」（ID 2） の単位が変わった（「」 → 「%」）" +
             kNoMeanings},
        {"ids twice after", {gain}, {gain, changed(gain, [](auto& p) { p.step_count = 9; })}, Verdict::warn,
         "parameter_order_changed", ""},
    };
    for (const Case& c : cases) {
        const CompareCheck check = compare_parameters(with_parameters(c.before), with_parameters(c.after), 1e-9, nullptr, nullptr);
        EXPECT_EQ(check.verdict, c.verdict) << c.name << ": " << check.message;
        EXPECT_EQ(check.code, c.code) << c.name;
        if (!c.message.empty()) {
            EXPECT_EQ(check.message, c.message) << c.name;
        }
    }
    // The id given twice: the first is compared, the second is no "added" entry.
    const Json twice = *json::parse(
        compare_parameters(with_parameters({gain}), with_parameters({gain, changed(gain, [](auto& p) { p.step_count = 9; })}), 1e-9,
                           nullptr, nullptr)
            .details);
    EXPECT_EQ(twice["differences_total"], 1) << twice;
    EXPECT_EQ(twice["differences"][0]["kind"], "order");
    EXPECT_TRUE(twice["differences"][0]["id"].is_null());
}

TEST(CompareParameters, MeaningsTruncationAndBounds) {
    run_model::Parameter stepped = param(1, "Mode", 2);
    run_model::Parameter other = param(2, "Gain");
    ParameterMeanings before{{1, {"A", "A", "B", "C", "C"}}, {2, {"0", "1", "2", "3"}}};
    ParameterMeanings after{{1, {"A", "X", "B", "C", "Y"}}, {2, {"9", "9", "9", "9"}}};
    CompareCheck c = compare_parameters(with_parameters({stepped, other}), with_parameters({stepped, other}), 0, &before, &after);
    EXPECT_EQ(c.verdict, Verdict::warn);
    EXPECT_EQ(c.code, "parameter_meaning_changed");
    EXPECT_EQ(c.message, "前の版と、パラメーターが違う: 「Mode」（ID 1） の値の表示（同じ値のときの文字列）が変わった（0.25 のとき「A」・1 のとき「C」 → "
                         "0.25 のとき「X」・1 のとき「Y」）");
    EXPECT_EQ(json::parse(c.details)->at("meaning_parameters"), 1) << "four texts take no part";
    // A changed step count hides the meaning of that parameter.
    run_model::Parameter restepped = stepped;
    restepped.step_count = 3;
    c = compare_parameters(with_parameters({stepped}), with_parameters({restepped}), 0, &before, &after);
    EXPECT_EQ(c.code, "parameter_changed");
    EXPECT_EQ(json::parse(c.details)->at("meaning_parameters"), 0);
    // Same texts: pass, saying how many were compared.
    c = compare_parameters(with_parameters({stepped}), with_parameters({stepped}), 0, &before, &before);
    EXPECT_EQ(c.message, "前の版のパラメーター 1 個が、同じ ID・段数・自動化・並びで、いまの版にある（値の表示も、1 個を比べて同じ）");

    // Truncated on either side: the sentence is in every message, pass included.
    run_model::ScanClass truncated = with_parameters({other});
    truncated.parameters_truncated = true;
    c = compare_parameters(with_parameters({other}), truncated, 0, nullptr, nullptr);
    EXPECT_EQ(c.verdict, Verdict::pass);
    EXPECT_NE(c.message.find("（パラメーターが多すぎて、スキャンで途中までしか取り出していないので、その分だけ比べた）"), std::string::npos);
    EXPECT_EQ(json::parse(c.details)->at("truncated"), true);

    // 1500 differences: all counted, 1000 listed.
    std::vector<run_model::Parameter> many;
    for (std::uint32_t i = 0; i < 1500; ++i) many.push_back(param(i, "p"));
    const Json d = *json::parse(compare_parameters(with_parameters(many), with_parameters({}), 0, nullptr, nullptr).details);
    EXPECT_EQ(d["differences_total"], 1500);
    EXPECT_EQ(d["differences"].size(), 1000u);
    EXPECT_EQ(json::write_compact(d["differences"][0]),
              R"({"id":0,"title":"p","kind":"removed","severity":"fail","before":"p","after":""})");
    EXPECT_EQ(id_list_text({1, 2, 3, 4, 5, 6, 7, 8, 9}), "1, 2, 3, 4, 5, 6, 7, 8, …");
    EXPECT_EQ(default_value_text(0.5), "0.500000");
}

}  // namespace
}  // namespace quarnel::core
