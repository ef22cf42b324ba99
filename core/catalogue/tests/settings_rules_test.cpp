// Strictness levels, plug-in kinds and the effective counts, thresholds and budgets.
#include <gtest/gtest.h>

#include "core/catalogue/effective_settings.h"
#include "core/catalogue/plugin_kind.h"
#include "core/catalogue/strictness.h"

namespace quarnel::core {
namespace {

bool same(const Thresholds& a, const Thresholds& b) {
    for (const auto& k : threshold_key_table())
        if (key_member_value(a, k) != key_member_value(b, k)) return false;
    return a.distortion_kind == b.distortion_kind && a.pitch_shift_kind == b.pitch_shift_kind;
}

TEST(Strictness, LevelsAndClasses) {
    Strictness s = Strictness::normal;
    EXPECT_TRUE(parse_strictness("lenient", s));
    EXPECT_EQ(s, Strictness::lenient);
    for (const char* bad : {"Normal", "strict ", ""}) {
        EXPECT_FALSE(parse_strictness(bad, s));
        EXPECT_EQ(s, Strictness::lenient);
    }
    EXPECT_EQ(strictness_key(static_cast<Strictness>(7)), "normal");
    EXPECT_EQ(strictness_label(Strictness::strict), "厳しめ");
    EXPECT_TRUE(same(strictness_thresholds(Strictness::normal), default_thresholds()));
    EXPECT_TRUE(same(strictness_thresholds(static_cast<Strictness>(9)), default_thresholds()));

    const Thresholds lenient = strictness_thresholds(Strictness::lenient);
    const Thresholds strict = strictness_thresholds(Strictness::strict);
    EXPECT_EQ(strict.load_speed_fail_us, 3000000u);
    EXPECT_EQ(lenient.load_speed_fail_us, 0u);
    EXPECT_EQ(lenient.perf_rt_allocation_warn_max, 1000000u);
    EXPECT_EQ(lenient.perf_rt_lock_level, 0u);
    EXPECT_EQ(lenient.dc_limit_cdb, -2000);
    EXPECT_EQ(lenient.dc_warn_cdb, -4000);
    EXPECT_EQ(strict.dc_limit_cdb, -4000);
    EXPECT_EQ(strict.dc_warn_cdb, -5000);
    EXPECT_EQ(strict.state_size_warn_bytes, 2097152u);
    // 30 keys move between the levels; every one of them is class 0.
    int moved = 0;
    for (const auto& k : threshold_key_table()) {
        bool differs = key_member_value(lenient, k) != key_member_value(default_thresholds(), k) ||
                       key_member_value(strict, k) != key_member_value(default_thresholds(), k);
        moved += differs;
        if (differs) {
            EXPECT_EQ(threshold_key_class(k.key), ThresholdKeyClass::by_strictness) << k.key;
        }
    }
    EXPECT_EQ(moved, 30);
    EXPECT_EQ(threshold_key_class("perf_too_slow_pct"), ThresholdKeyClass::by_strictness);
    EXPECT_EQ(threshold_key_class("silence_cdb"), ThresholdKeyClass::fixed);
    EXPECT_EQ(threshold_key_class("perf_spike_factor"), ThresholdKeyClass::other);
    EXPECT_EQ(threshold_key_class("nothing"), ThresholdKeyClass::other);

    EXPECT_EQ(strictness_note(Strictness::strict, Verdict::fail, Verdict::warn), "（厳しさ「厳しめ」のため不合格。ふつうなら警告）");
    EXPECT_EQ(strictness_note(Strictness::normal, Verdict::fail, Verdict::pass), "");
    EXPECT_EQ(strictness_note(Strictness::lenient, Verdict::pass, Verdict::pass), "");
}

TEST(PluginKind, Parser) {
    struct Case { std::string value; bool ok; std::string error; };
    const std::string len = "種類は auto・none か、サブカテゴリー（Fx|Reverb など。1〜128 バイト）にする";
    const std::string chars = "種類のサブカテゴリーに使えるのは、英数字・空白・- _ . & / と、区切りの | だけ";
    const std::string words = "種類のサブカテゴリーに、語がない";
    const Case cases[] = {
        {"", false, len},          {std::string(129, 'a'), false, len}, {std::string(128, 'a'), true, ""},
        {"Fx\tEQ", false, chars},  {"Fx|\xC3\xA9", false, chars},       {"|", false, words},
        {" | ", false, words},     {"AUTO", true, ""},                  {"Fx|Pitch Shift", true, ""},
    };
    for (const auto& c : cases) {
        PluginKindOption choice{PluginKindMode::none, {}};
        std::string error;
        EXPECT_EQ(parse_plugin_kind(c.value, choice, error), c.ok) << c.value;
        EXPECT_EQ(error, c.error) << c.value;
        if (!c.ok) {
            EXPECT_EQ(choice.mode, PluginKindMode::none);
        } else {
            EXPECT_EQ(choice.mode, PluginKindMode::specified);
            EXPECT_EQ(choice.text, c.value);
        }
    }
    PluginKindOption choice{PluginKindMode::specified, "x"};
    std::string error;
    EXPECT_TRUE(parse_plugin_kind("auto", choice, error));
    EXPECT_EQ(choice.mode, PluginKindMode::automatic);
    EXPECT_TRUE(choice.text.empty());
    EXPECT_EQ(plugin_kind_option_text(choice), "auto");
    EXPECT_TRUE(parse_plugin_kind("none", choice, error));
    EXPECT_EQ(plugin_kind_option_text(choice), "none");
    EXPECT_EQ(split_kind_words("Fx|Pitch Shift"), (std::vector<std::string>{"fx", "pitch shift"}));
    EXPECT_EQ(split_kind_words("Fx | Distortion "), (std::vector<std::string>{"fx", "distortion"}));
    // The words a class may declare, in any case; anything else is named as written.
    for (const char* known : {"Fx|Reverb", "fx | pitch shift ", "Instrument|Synth|Sampler", "Up-Downmix|OnlyRT", "EQ"})
        EXPECT_EQ(unknown_kind_word(known), "") << known;
    EXPECT_EQ(unknown_kind_word("Banana"), "Banana");
    EXPECT_EQ(unknown_kind_word("Fx| Reverbb |Delay"), "Reverbb");
    EXPECT_EQ(unknown_kind_word("Pitch"), "Pitch");
}

PluginKindDecision specified(const std::string& text) {
    return decide_kind_adjustments("", PluginKindOption{PluginKindMode::specified, text});
}

TEST(PluginKind, Decisions) {
    auto d = specified("Fx | Distortion ");
    EXPECT_EQ(d.kinds, (std::vector<std::string>{"Distortion"}));
    EXPECT_TRUE(d.distortion);
    ASSERT_EQ(d.adjustments.size(), 1u);
    EXPECT_EQ(d.adjustments[0].test, "safe.dc-offset");
    EXPECT_EQ(d.adjustments[0].sheet_id, "SAFE-07");

    d = specified("Fx|Reverb|Delay");
    EXPECT_EQ(d.kinds, (std::vector<std::string>{"Reverb", "Delay"}));
    EXPECT_EQ(d.tail_factor, 2u);
    ASSERT_EQ(d.adjustments.size(), 1u);
    EXPECT_EQ(d.adjustments[0].kind, "Reverb・Delay");
    // The note says what the wait was; for a tail of 0 the factor changes nothing.
    const TailWait doubled{100, 24000, 100 + 48000 + 512, 48000};
    EXPECT_EQ(kind_note(d, "safe.returns-to-silence", Verdict::pass, Verdict::pass, &doubled),
              "（種類「Reverb・Delay」のため、無音に戻るまでの待ちを、テイル × 2 にした。待ちは 48612 サンプル（1.0 秒））");
    const TailWait no_tail{0, 0, 512, 48000};
    EXPECT_EQ(kind_note(d, "safe.returns-to-silence", Verdict::fail, Verdict::fail, &no_tail),
              "（種類「Reverb・Delay」のため、無音に戻るまでの待ちを、テイル × 2 にするところだが、報告されたテイルが 0 "
              "サンプルなので、変わらない。待ちは 512 サンプル（10.7 ミリ秒）（遅れ 0・テイル 0 サンプルを含む））");
    const TailWait capped{0, 1500000, 1500512, 48000};
    EXPECT_NE(kind_note(d, "safe.returns-to-silence", Verdict::pass, Verdict::pass, &capped)
                  .find("伸ばした待ちが 30 秒を超えるので、伸ばしていない。待ちは 1500512 サンプル（31.3 秒）"),
              std::string::npos);
    EXPECT_EQ(kind_note(d, "safe.returns-to-silence", Verdict::not_run, Verdict::not_run), "")
        << "without the test's figures nothing says what the wait was";

    d = specified("Instrument|Spatial");
    EXPECT_EQ(d.kinds, (std::vector<std::string>{"Instrument", "Spatial"}));
    EXPECT_FALSE(d.excludes("corr.left-right"));
    EXPECT_TRUE(d.find_adjustment("corr.left-right"));
    EXPECT_EQ(d.excluded_tests, (std::vector<std::string>{"corr.bypass-null", "corr.latency-reported",
                                                          "corr.sample-rates", "corr.tail-reported"}));
    EXPECT_EQ(d.adjustments.size(), 5u);
    EXPECT_EQ(kind_exclusion_message(d),
              "種類「Instrument」のため対象外（音源なので、出力が入力を処理したものとは限らない。種類の申告は「"
              "Instrument|Spatial」。--plugin-kind で指定し直せる）");
    Thresholds t = d.apply_to_thresholds(default_thresholds(), {});
    EXPECT_EQ(t.stereo_asymmetry_allowed, 1);
    Thresholds base = default_thresholds();
    t = specified("Surround").apply_to_thresholds(base, {"stereo_asymmetry_allowed"});
    EXPECT_EQ(t.stereo_asymmetry_allowed, 0);

    d = specified("Fx|Analyzer");
    EXPECT_EQ(d.kinds, (std::vector<std::string>{"Analyzer"}));
    EXPECT_TRUE(d.adjustments.empty());
    EXPECT_EQ(kind_source_label(d), "Analyzer（指定）");

    d = decide_kind_adjustments("Fx|EQ", PluginKindOption{});
    EXPECT_TRUE(d.kinds.empty());
    EXPECT_EQ(d.source, "declared");
    EXPECT_EQ(kind_source_label(d), "なし（申告 Fx|EQ）");
    EXPECT_EQ(kind_explanation(d, "safe.dc-offset", Verdict::fail),
              "（クラスの申告するサブカテゴリーは「Fx|EQ」で、種類による調整は効いていない。種類 Distortion（歪み） "
              "で変わるのは「不合格の線を超えても、警告どまり」だけ。種類は作りを表すもので、その作りのプラグインだけが申告する"
              "（VST3 のサブカテゴリー、または --plugin-kind。マニュアル 6 章））");
    EXPECT_EQ(kind_explanation(d, "safe.returns-to-silence", Verdict::fail).find("申告すると"), std::string::npos);
    EXPECT_EQ(kind_explanation(d, "safe.dc-offset", Verdict::pass), "");
    EXPECT_EQ(kind_explanation(d, "load.speed", Verdict::fail), "");

    d = decide_kind_adjustments("Fx|Distortion", PluginKindOption{PluginKindMode::none, {}});
    EXPECT_EQ(kind_source_label(d), "調整しない");
    EXPECT_TRUE(d.kinds.empty());
    EXPECT_EQ(kind_explanation(d, "safe.dc-offset", Verdict::fail), "");
    EXPECT_EQ(kind_note(d, "safe.dc-offset", Verdict::warn, Verdict::fail), "");

    d = specified("Distortion");
    EXPECT_EQ(kind_note(d, "safe.dc-offset", Verdict::warn, Verdict::fail), "（種類「Distortion」のため警告。調整しなければ不合格）");
    EXPECT_EQ(kind_note(d, "safe.dc-offset", Verdict::warn, Verdict::warn), "");
}

TEST(EffectiveSettings, Counts) {
    Counts given;
    given.lifecycle_repeats = 10;
    EXPECT_EQ(effective_counts(given, {"lifecycle_repeats"}, Preset::deep).lifecycle_repeats, 10u);
    EXPECT_EQ(effective_counts(given, {}, Preset::deep).lifecycle_repeats, 50u);
    given.lifecycle_repeats = 12;
    EXPECT_EQ(effective_counts(given, {}, Preset::deep).lifecycle_repeats, 12u);
    EXPECT_EQ(effective_counts(Counts{}, {}, Preset::quick).safety_random_sets, 0u);
    EXPECT_EQ(effective_counts(Counts{}, {}, Preset::standard).safety_random_sets, 8u);
    EXPECT_EQ(effective_counts(Counts{}, {}, Preset::deep).safety_random_sets, 8u);
    EXPECT_EQ(effective_counts(Counts{}, {}, Preset::deep).editors, 0u);
    EXPECT_EQ(preset_default_counts(0, Preset::deep).editors, 2u);
    EXPECT_EQ(preset_default_counts(0, Preset::deep).perf_long_ms, 300000u);

    Profile p;
    p.thresholds = strictness_thresholds(Strictness::strict);
    EXPECT_TRUE(same(effective_thresholds(p, Strictness::lenient), strictness_thresholds(Strictness::lenient)));
    p.thresholds.overload_cdb = 1500;
    p.thresholds_written = {"overload_cdb"};
    EXPECT_EQ(effective_thresholds(p, Strictness::lenient).overload_cdb, 1500);
}

TEST(EffectiveSettings, Budgets) {
    const std::string msg = "counts.garbage_budget_ms: テスト 1 件の上限（60000 ミリ秒）の半分までにする（書かれた値は 30001）";
    struct Case { std::uint64_t value; bool ok; };
    for (auto [value, ok] : {Case{30001, false}, Case{29999, true}, Case{30000, true}}) {
        Counts c;
        c.garbage_budget_ms = value;
        std::vector<std::string> errors{"earlier"};
        EXPECT_EQ(check_count_budgets(c, 60000, errors, Preset::standard), ok) << value;
        EXPECT_EQ(errors.size(), ok ? 1u : 2u);
        if (!ok) {
            EXPECT_EQ(errors[1], msg);
        }
        EXPECT_EQ(c.garbage_budget_ms, value);
    }
    std::vector<std::string> errors;
    EXPECT_TRUE(check_count_budgets(Counts{}, 60000, errors, Preset::standard));
    EXPECT_TRUE(check_count_budgets(preset_default_counts(0, Preset::deep), 60000, errors, Preset::deep));
    EXPECT_TRUE(check_count_budgets(Counts{}, 60000, errors, Preset::quick));
    // The built-in deep counts compared against the standard preset differ from it.
    EXPECT_FALSE(check_count_budgets(preset_default_counts(0, Preset::deep), 60000, errors, Preset::standard));

    Counts c;
    EXPECT_EQ(budget_test_limit(Preset::deep, c, "deep.random-calls", 60000), 360000u);
    EXPECT_EQ(budget_test_limit(Preset::deep, c, "deep.presets.sweep", 60000), 600000u);
    EXPECT_EQ(budget_test_limit(Preset::deep, c, "load.speed", 60000), 60000u);
    EXPECT_EQ(budget_test_limit(Preset::standard, c, "deep.random-calls", 60000), 60000u);

    Counts eff;
    eff.lifecycle_repeats = 25;
    EXPECT_EQ(count_change_notes(eff, Counts{}, "load.lifecycle.repeat"),
              "（プロファイルで lifecycle_repeats を 25 にした。既定は 10）");
    EXPECT_EQ(count_change_notes(eff, Counts{}, "load.speed"), "");
    eff.random_call_length = 20;
    eff.random_call_sequences = 2;
    EXPECT_EQ(count_change_notes(eff, Counts{}, "deep.random-calls"),
              "（プロファイルで random_call_sequences を 2 にした。既定は 4、random_call_length を 20 にした。既定は 500）");
}

// The tests that render once per rate of the deep preset get a limit that
// grows with the work (the six rates are 13.43 times the work at 48 kHz,
// bounded by the deep ceiling); a test that plays for a set length plans at
// least that long.
TEST(SettingsRules, LimitsCoverThePlannedWork) {
    EXPECT_EQ(preset_scaled_test_limit(Preset::deep, "safe.nan-inf.signals", 10000), 134313u);
    EXPECT_EQ(preset_scaled_test_limit(Preset::deep, "safe.runaway-gain", 60000), 600000u);
    EXPECT_EQ(preset_scaled_test_limit(Preset::standard, "safe.nan-inf.signals", 10000), 10000u);
    EXPECT_EQ(preset_scaled_test_limit(Preset::deep, "perf.long-run", 10000), 10000u);
    EXPECT_EQ(budget_test_limit(Preset::deep, Counts{}, "safe.dc-offset", 10000), 134313u);
    // corr.sample-rates plays every rate in each preset: the deep preset
    // gives it the limit it gives the others that play them all.
    EXPECT_EQ(preset_scaled_test_limit(Preset::deep, "corr.sample-rates", 60000), 600000u);
    EXPECT_EQ(preset_scaled_test_limit(Preset::deep, "corr.sample-rates", 1000), 13432u);
    EXPECT_EQ(preset_scaled_test_limit(Preset::standard, "corr.sample-rates", 60000), 60000u);
    // Repetitions the deep preset raises widen the limit as much (50 of 10
    // cycles, 16 of 8 instances); lengths and budgeted counts do not.
    EXPECT_EQ(preset_scaled_test_limit(Preset::deep, "load.lifecycle.repeat", 60000), 300000u);
    EXPECT_EQ(preset_scaled_test_limit(Preset::deep, "sys.threads-per-instance", 60000), 120000u);
    EXPECT_EQ(preset_scaled_test_limit(Preset::deep, "auto.concurrent-changes", 60000), 60000u);
    EXPECT_EQ(preset_scaled_test_limit(Preset::deep, "state.garbage", 60000), 60000u);
    EXPECT_EQ(preset_scaled_test_limit(Preset::quick, "load.lifecycle.repeat", 60000), 60000u);
    Counts c;
    EXPECT_EQ(planned_minimum_ms(c, "perf.long-run"), c.perf_long_ms);
    EXPECT_EQ(planned_minimum_ms(c, "safe.runaway-gain"), 0u);
    // A budget bounds the editor's cycles: no set length to refuse a test by.
    EXPECT_EQ(planned_minimum_ms(c, "ui.open-close.repeat"), 0u);
}

// Many instances of a class of many parameters: the limit grows with the
// instances times the parameters past what one limit covers, up to the
// ceiling; a test whose work does not go through the parameters keeps it.
TEST(SettingsRules, LimitGrowsWithThePlugInsSize) {
    struct Case {
        std::uint64_t instances;
        std::uint64_t parameters;
        std::uint32_t limit;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {32, 0, 60000, 60000},        {32, 1024, 60000, 60000},   {32, 1025, 60000, 60059},
        {32, 2080, 60000, 121875},    {32, 100000, 60000, 600000}, {8, 2080, 60000, 60000},
        {32, 4000, 1000, 3907},       {32, 2080, 700000, 700000},
    };
    for (const Case& k : cases) {
        Counts c;
        c.instances = k.instances;
        EXPECT_EQ(size_scaled_test_limit(c, "load.instances.many", k.parameters, k.limit), k.expected)
            << k.instances << " x " << k.parameters;
    }
    // The state tests set every value of one instance (two for the sound's
    // round trip) through its text: only the largest classes widen them.
    EXPECT_EQ(size_scaled_test_limit(Counts{}, "state.roundtrip-params", 2080, 60000), 60000u);
    EXPECT_EQ(size_scaled_test_limit(Counts{}, "state.roundtrip-params", 100000, 60000), 183106u);
    EXPECT_EQ(size_scaled_test_limit(Counts{}, "state.roundtrip-sound", 100000, 60000), 366211u);
    EXPECT_EQ(size_scaled_test_limit(Counts{}, "load.speed", 100000, 60000), 60000u);
    EXPECT_EQ(size_scaled_test_limit(Counts{}, "no.such-test", 100000, 60000), 60000u);
}

}  // namespace
}  // namespace quarnel::core
