#include "core/catalogue/catalogue.h"

#include <algorithm>

#include "core/catalogue/catalogue_ids.h"

namespace quarnel::core {
namespace {

TestDefinition& add(std::vector<TestDefinition>& list, std::string_view id, std::string_view title, TestGroup group,
                    TestScope scope) {
    TestDefinition& t = list.emplace_back();
    t.id = id;
    t.title = title;
    t.group = group;
    t.scope = scope;
    return t;
}

struct GroupText {
    std::string_view code;
    std::string_view name;
};

// No group lies between parameters and performance, so no value gives G06.
constexpr GroupText kGroups[] = {
    {"G01", "読み込み"},
    {"G02", "音の安全"},
    {"G03", "音の正しさ"},
    {"G04", "状態"},
    {"G05", "パラメーター"},
    {"G07", "性能"},
    {"G08", "エディター"},
    {"G09", "システム"},
    {"G10", "前の版との比較"},
    {"G11", "pluginval 基準（参考）"},
    {"G12", "外部ツール"},
};

const GroupText& group_text(TestGroup group) {
    auto v = static_cast<std::int32_t>(group);
    if (v < 0 || v > 9) return kGroups[10];
    return kGroups[v];
}

}  // namespace

std::vector<TestDefinition> build_test_catalogue() {
    std::vector<TestDefinition> list;
    list.reserve(76);
    {
        TestDefinition& t = add(list, test_id::kLoadLifecycleRepeat, "読み込み → 作成 → 片づけ → 解放のくり返し", TestGroup::load, TestScope::module);
        t.counts = {"lifecycle_repeats"};
        t.quick = true;
        t.isolated = true;
        t.sheet_ids = {"LOAD-01"};
    }
    {
        TestDefinition& t = add(list, test_id::kLoadInstancesMany, "多数のインスタンスの作成と削除", TestGroup::load, TestScope::module);
        t.counts = {"instances"};
        t.parameter_passes = [](const Counts& c) -> std::uint64_t { return c.instances; };
        t.sheet_ids = {"LOAD-06"};
    }
    {
        TestDefinition& t = add(list, test_id::kLoadBlockSizes, "ブロック長 0・1・不規則・最大での処理", TestGroup::load, TestScope::audio_class);
        t.isolated = true;
        t.sheet_ids = {"LOAD-07"};
    }
    {
        TestDefinition& t = add(list, test_id::kLoadBusArrangements, "入出力の並び（モノ・ステレオ）の受け入れと、その並びでの処理", TestGroup::load, TestScope::audio_class);
        t.sheet_ids = {"LOAD-08"};
    }
    {
        TestDefinition& t = add(list, test_id::kLoadSpeed, "読み込み・作成の時間", TestGroup::load, TestScope::module);
        t.compared = {{ComparedFrom::timings, "", {"load_us"}, "load_us", "DLL の読み込みの時間", "us"},
                      {ComparedFrom::class_timings, "classes", {"create_us"}, "create_us", " の作成と初期化の時間", "us"}};
        t.isolated = true;
        t.sheet_ids = {"LOAD-09"};
    }
    {
        TestDefinition& t = add(list, test_id::kLoadUnicodeProfile, "日本語とスペースを含むユーザーフォルダーで、読み込み・処理・設定の保存と読み込みを 2 回くり返せるか", TestGroup::load, TestScope::audio_class);
        t.isolated = true;
        t.sheet_ids = {"LOAD-15"};
        t.sources.push_back({"Microsoft Learn「SHGetKnownFolderPath」", "https://learn.microsoft.com/windows/win32/api/shlobj_core/nf-shlobj_core-shgetknownfolderpath", "ユーザーのフォルダー（AppData・ドキュメントなど）の場所は、この関数で聞く（場所を決め打ちしない）", "2026-11-17"});
    }
    {
        TestDefinition& t = add(list, test_id::kDeepLifecycleReconfigure, "有効化・処理の開始と停止・サンプルレート・ブロック長・32/64 ビットの変更を、くり返しても壊れないか", TestGroup::load, TestScope::audio_class);
        t.counts = {"reconfigure_cycles"};
        t.planned_time = [](const Counts& c, std::uint64_t& low, std::uint64_t& high) {
            low += c.reconfigure_cycles * 20, high += c.reconfigure_cycles * 200;
        };
        t.deep_only = true;
        t.isolated = true;
        t.sheet_ids = {"LOAD-01", "LOAD-07"};
    }
    {
        TestDefinition& t = add(list, test_id::kDeepRandomCalls, "有効化・準備・処理・状態の保存と読み込み・パラメーター・エディターの開け閉めを、でたらめな順番で呼んでも壊れないか", TestGroup::load, TestScope::audio_class);
        t.counts = {"random_call_sequences", "random_call_length", "random_calls_budget_ms"};
        t.planned_time = [](const Counts& c, std::uint64_t& low, std::uint64_t& high) {
            low += c.random_call_length * c.random_call_sequences * 2, high += c.random_calls_budget_ms;
        };
        t.run_needs = run_random_calls;
        t.deep_only = true;
        t.isolated = true;
        t.resumable = true;
        t.sheet_ids = {"LOAD-01"};
        t.sources.push_back({"VST 3 SDK「pluginterfaces/vst/ivstaudioprocessor.h」「ivstcomponent.h」", "https://github.com/steinbergmedia/vst3_pluginterfaces/blob/master/vst/ivstaudioprocessor.h", "setupProcessing・setProcessing・setActive・setState の説明（呼んでよい状態: 準備は無効の間、処理の開始と停止は有効の間、状態の読み込みはどの状態でも）", "2026-11-24"});
    }
    {
        TestDefinition& t = add(list, test_id::kVst3BusArrangements, "スピーカー配置（モノ〜7.1.4・アンビソニックス）の申し込みと、問い合わせ直した並びが食い違わず、受けた並びで処理できるか", TestGroup::load, TestScope::audio_class);
        t.deep_only = true;
        t.isolated = true;
        t.resumable = true;
        t.sheet_ids = {"LOAD-08"};
        t.sources.push_back({"VST 3 SDK「pluginterfaces/vst/ivstaudioprocessor.h」", "https://github.com/steinbergmedia/vst3_pluginterfaces/blob/master/vst/ivstaudioprocessor.h", "IAudioProcessor::setBusArrangements の説明（受けたら kResultTrue と、その並び。断ったら kResultFalse で、近い並びに合わせ直してよい）", "2026-11-23"});
    }
    {
        TestDefinition& t = add(list, test_id::kVst3BusActivation, "補助の音声のバス・イベントのバスを、オン・オフしても、落ちず、NaN・過大な音を出さないか", TestGroup::load, TestScope::audio_class);
        t.deep_only = true;
        t.isolated = true;
        t.resumable = true;
        t.sheet_ids = {"LOAD-08", "SAFE-10"};
        t.sources.push_back({"VST 3 SDK「pluginterfaces/vst/ivstcomponent.h」", "https://github.com/steinbergmedia/vst3_pluginterfaces/blob/master/vst/ivstcomponent.h", "IComponent::activateBus の説明", "2026-11-23"});
        t.sources.push_back({"VST 3 SDK「pluginterfaces/vst/ivstaudioprocessor.h」", "https://github.com/steinbergmedia/vst3_pluginterfaces/blob/master/vst/ivstaudioprocessor.h", "struct AudioBusBuffers・ProcessData の説明（無効なバスのバッファのアドレスは null でよい、無音の印、サンプル数 0 でパラメーターの変化だけを渡す呼び方、outputParameterChanges）", "2026-11-23"});
    }
    {
        TestDefinition& t = add(list, test_id::kVst3ParameterFlush, "サンプル数 0 の呼び出し（パラメーターの変化だけ）で渡した値が、効くか", TestGroup::load, TestScope::audio_class);
        t.deep_only = true;
        t.isolated = true;
        t.sheet_ids = {"LOAD-07"};
        t.sources.push_back({"VST 3 SDK「pluginterfaces/vst/ivstaudioprocessor.h」", "https://github.com/steinbergmedia/vst3_pluginterfaces/blob/master/vst/ivstaudioprocessor.h", "struct AudioBusBuffers・ProcessData の説明（無効なバスのバッファのアドレスは null でよい、無音の印、サンプル数 0 でパラメーターの変化だけを渡す呼び方、outputParameterChanges）", "2026-11-23"});
    }
    {
        TestDefinition& t = add(list, test_id::kDevGainRender, "チェック用: 音量だけのプラグインに音を通して、期待する出力と比べる", TestGroup::load, TestScope::audio_class);
        t.developer = true;
    }
    {
        TestDefinition& t = add(list, test_id::kSafeNanInfSignals, "NaN・inf を出さないか（入力 5 種 × パラメーターの組）", TestGroup::safety, TestScope::audio_class);
        t.counts = {"safety_random_sets"};
        t.quick = true;
        t.isolated = true;
        t.sheet_ids = {"SAFE-01"};
    }
    {
        TestDefinition& t = add(list, test_id::kSafeRunawayGain, "出力が過大にならないか（入力 5 種 × パラメーターの組）", TestGroup::safety, TestScope::audio_class);
        t.quick = true;
        t.sheet_ids = {"SAFE-02"};
    }
    {
        TestDefinition& t = add(list, test_id::kSafeReturnsToSilence, "入力を止めたら、無音に戻るか", TestGroup::safety, TestScope::audio_class);
        t.kind_adjust = KindAdjust::longer_tail_wait;
        t.quick = true;
        t.sheet_ids = {"SAFE-03"};
    }
    {
        TestDefinition& t = add(list, test_id::kSafeFirstBlock, "有効化の直後の最初のブロックに、ゴミの値を出さないか", TestGroup::safety, TestScope::audio_class);
        t.sheet_ids = {"SAFE-04"};
    }
    {
        TestDefinition& t = add(list, test_id::kSafeSwitchingTransients, "切り替えの瞬間に、大きな音を出さないか（バイパス・パラメーター・処理の停止と開始・プログラム）", TestGroup::safety, TestScope::audio_class);
        t.sheet_ids = {"SAFE-05"};
    }
    {
        TestDefinition& t = add(list, test_id::kSafeRecoversFromBadInput, "異常値（NaN・inf・過大な値）の入力から、立ち直るか", TestGroup::safety, TestScope::audio_class);
        t.isolated = true;
        // The abnormal values go in through the audio input: without one,
        // nothing would be fed and the check would pass on nothing.
        t.needs = needs_audio_input;
        t.feeds_non_finite = true;
        t.sheet_ids = {"SAFE-06"};
    }
    {
        TestDefinition& t = add(list, test_id::kSafeDcOffset, "出力に、直流が乗らないか", TestGroup::safety, TestScope::audio_class);
        t.kind_adjust = KindAdjust::distortion_warns;
        t.sheet_ids = {"SAFE-07"};
    }
    {
        TestDefinition& t = add(list, test_id::kSafeSilenceIn, "無音を入れたときに、音を出さないか", TestGroup::safety, TestScope::audio_class);
        t.sheet_ids = {"SAFE-08"};
    }
    {
        TestDefinition& t = add(list, test_id::kSafeSidechainMissing, "サイドチェインが無効・無音でも、安全か", TestGroup::safety, TestScope::audio_class);
        t.needs = needs_sidechain;
        t.sheet_ids = {"SAFE-10"};
        t.sources.push_back({"VST 3 SDK「pluginterfaces/vst/ivstaudioprocessor.h」", "https://github.com/steinbergmedia/vst3_pluginterfaces/blob/master/vst/ivstaudioprocessor.h", "struct AudioBusBuffers の説明", "2026-11-11"});
    }
    {
        TestDefinition& t = add(list, test_id::kCorrBypassNull, "バイパスを入れたら、原音と一致するか", TestGroup::correctness, TestScope::audio_class);
        t.not_for_instruments = true;
        t.needs = needs_bypass_parameter | needs_audio_input;
        t.sheet_ids = {"CORR-01"};
    }
    {
        TestDefinition& t = add(list, test_id::kCorrLatencyReported, "報告している遅れと、実際の遅れが一致するか", TestGroup::correctness, TestScope::audio_class);
        t.not_for_instruments = true;
        t.needs = needs_audio_input;
        t.sheet_ids = {"CORR-03"};
    }
    {
        TestDefinition& t = add(list, test_id::kCorrLatencyChangeNotified, "パラメーターで遅れが変わったら、ホストに知らせるか", TestGroup::correctness, TestScope::audio_class);
        t.sheet_ids = {"CORR-04"};
        t.sources.push_back({"VST 3 SDK「pluginterfaces/vst/ivsteditcontroller.h」", "https://github.com/steinbergmedia/vst3_pluginterfaces/blob/master/vst/ivsteditcontroller.h", "enum RestartFlags の kLatencyChanged、IComponentHandler::restartComponent の説明", "2026-11-11"});
    }
    {
        TestDefinition& t = add(list, test_id::kCorrSampleRates, "44.1〜192 kHz で動き、周波数や時間の特性がレートで変わらないか", TestGroup::correctness, TestScope::audio_class);
        t.not_for_instruments = true;
        t.isolated = true;
        t.needs = needs_audio_input;
        t.sheet_ids = {"CORR-05"};
    }
    {
        TestDefinition& t = add(list, test_id::kCorrBlockSizeIndependent, "ブロック長を変えても、出力が同じか", TestGroup::correctness, TestScope::audio_class);
        t.kind_adjust = KindAdjust::pitch_warns;
        t.needs = needs_audio_input;
        t.sheet_ids = {"CORR-06"};
    }
    {
        TestDefinition& t = add(list, test_id::kCorrDeterministic, "同じ条件で 2 回処理して、同じ出力になるか", TestGroup::correctness, TestScope::audio_class);
        t.needs = needs_audio_input;
        t.sheet_ids = {"CORR-07"};
    }
    {
        TestDefinition& t = add(list, test_id::kCorrLeftRight, "左右が入れ替わらず、片側だけ違う処理にならないか", TestGroup::correctness, TestScope::audio_class);
        t.kind_adjust = KindAdjust::spatial_swap_only;
        t.not_for_instruments = true;
        t.needs = needs_stereo | needs_audio_input;
        t.sheet_ids = {"CORR-08"};
    }
    {
        TestDefinition& t = add(list, test_id::kCorrTailReported, "テイルの長さの報告が正しく、処理の停止・作り直しのあとに前の音が残らないか", TestGroup::correctness, TestScope::audio_class);
        t.not_for_instruments = true;
        t.needs = needs_audio_input;
        t.sheet_ids = {"CORR-09"};
        t.sources.push_back({"VST 3 SDK「pluginterfaces/vst/ivstaudioprocessor.h」", "https://github.com/steinbergmedia/vst3_pluginterfaces/blob/master/vst/ivstaudioprocessor.h", "IAudioProcessor::setProcessing の説明", "2026-11-11"});
    }
    {
        TestDefinition& t = add(list, test_id::kCorrDoublePrecision, "64 ビットで処理しても、32 ビットと同じ結果か", TestGroup::correctness, TestScope::audio_class);
        t.needs = needs_audio_input;
        t.sheet_ids = {"CORR-11"};
    }
    {
        TestDefinition& t = add(list, test_id::kVst3SilenceFlags, "入力の無音の印で出力が変わらず、出力に「無音」の印を立てたチャンネルに音を入れないか", TestGroup::correctness, TestScope::audio_class);
        t.deep_only = true;
        t.sheet_ids = {"CORR-14"};
        t.sources.push_back({"VST 3 SDK「pluginterfaces/vst/ivstaudioprocessor.h」", "https://github.com/steinbergmedia/vst3_pluginterfaces/blob/master/vst/ivstaudioprocessor.h", "struct AudioBusBuffers・ProcessData の説明（無効なバスのバッファのアドレスは null でよい、無音の印、サンプル数 0 でパラメーターの変化だけを渡す呼び方、outputParameterChanges）", "2026-11-23"});
    }
    {
        TestDefinition& t = add(list, test_id::kVst3ProcessContext, "テンポ 0・負の再生位置・ループの逆・ProcessContext なし などで、落ちず、NaN・過大な音を出さないか", TestGroup::correctness, TestScope::audio_class);
        t.deep_only = true;
        t.isolated = true;
        t.sheet_ids = {"CORR-10"};
        t.sources.push_back({"VST 3 SDK「pluginterfaces/vst/ivstprocesscontext.h」", "https://github.com/steinbergmedia/vst3_pluginterfaces/blob/master/vst/ivstprocesscontext.h", "struct ProcessContext（state の有効の印・テンポ・拍子・再生位置・ループ。ProcessData::processContext は省いてよい）", "2026-11-23"});
    }
    {
        TestDefinition& t = add(list, test_id::kStateRoundtripParams, "保存 → 読み込みで、全部のパラメーターが元の値に戻るか", TestGroup::state, TestScope::audio_class);
        t.parameter_passes = [](const Counts&) -> std::uint64_t { return 1; };
        t.sheet_ids = {"STATE-01"};
        t.sources.push_back({"VST 3 SDK「public.sdk/source/vst/vstpresetfile.cpp」", "https://github.com/steinbergmedia/vst3_public_sdk/blob/master/source/vst/vstpresetfile.cpp", "PresetFile::loadPreset（プリセットを読み込むときの、呼び出しの順番）", "2026-11-11"});
    }
    {
        TestDefinition& t = add(list, test_id::kStateRoundtripSound, "保存 → 読み込みのあとに、同じ入力で同じ音が出るか", TestGroup::state, TestScope::audio_class);
        t.needs = needs_audio_input;
        // Two instances set every value through its text.
        t.parameter_passes = [](const Counts&) -> std::uint64_t { return 2; };
        t.sheet_ids = {"STATE-02"};
    }
    {
        TestDefinition& t = add(list, test_id::kStateSize, "状態データの大きさ", TestGroup::state, TestScope::audio_class);
        t.compared = {{ComparedFrom::measurements, "save", {"component_bytes", "controller_bytes"}, "state_bytes",
                       "状態の大きさ", "バイト"}};
        t.sheet_ids = {"STATE-10"};
    }
    {
        TestDefinition& t = add(list, test_id::kStateControllerSync, "状態を読み込んだあと、コントローラーの値が、処理部の状態とそろうか", TestGroup::state, TestScope::audio_class);
        t.parameter_passes = [](const Counts&) -> std::uint64_t { return 1; };
        t.sheet_ids = {"STATE-11"};
    }
    {
        TestDefinition& t = add(list, test_id::kStateGarbage, "壊れた・空の・でたらめな状態を読ませても、落ちず、NaN・inf を出さないか（40 通り）", TestGroup::state, TestScope::audio_class);
        t.counts = {"garbage_inputs", "garbage_budget_ms"};
        t.planned_time = [](const Counts& c, std::uint64_t&, std::uint64_t& high) { high += c.garbage_budget_ms; };
        t.isolated = true;
        t.resumable = true;
        t.sheet_ids = {"STATE-03"};
    }
    {
        TestDefinition& t = add(list, test_id::kStateDuringProcessing, "音声処理の最中に、保存と読み込みを呼んでも安全か", TestGroup::state, TestScope::audio_class);
        t.counts = {"state_iterations", "state_budget_ms"};
        t.planned_time = [](const Counts& c, std::uint64_t&, std::uint64_t& high) { high += c.state_budget_ms; };
        t.isolated = true;
        t.sheet_ids = {"STATE-08"};
        t.sources.push_back({"VST 3 SDK「pluginterfaces/vst/ivstcomponent.h」", "https://github.com/steinbergmedia/vst3_pluginterfaces/blob/master/vst/ivstcomponent.h", "IComponent::setState・getState の説明（呼ばれるスレッドと状態）", "2026-11-11"});
    }
    {
        TestDefinition& t = add(list, test_id::kStateProgramsPresets, "プログラムの切り替えと、プリセットのファイル（.vstpreset）の保存・読み直し", TestGroup::state, TestScope::audio_class);
        t.isolated = true;
        t.parameter_passes = [](const Counts&) -> std::uint64_t { return 1; };
        t.sheet_ids = {"STATE-09"};
    }
    {
        TestDefinition& t = add(list, test_id::kDeepPresetsSweep, "全部のプログラムと、バンドルの中のプリセットを 1 つずつ読み込み、NaN・過大な音・直流・無音のときの音を確かめる", TestGroup::state, TestScope::audio_class);
        t.counts = {"preset_sweep_max", "preset_sweep_budget_ms"};
        t.planned_time = [](const Counts& c, std::uint64_t&, std::uint64_t& high) { high += c.preset_sweep_budget_ms; };
        t.deep_only = true;
        t.isolated = true;
        t.resumable = true;
        t.sheet_ids = {"STATE-09", "SAFE-01", "SAFE-02", "SAFE-07", "SAFE-08"};
    }
    {
        TestDefinition& t = add(list, test_id::kAutoStringRoundtrip, "値 ⇔ 文字列、正規化した値 ⇔ 実際の値の変換が、往復で一致するか", TestGroup::parameters, TestScope::audio_class);
        t.sheet_ids = {"AUTO-03"};
    }
    {
        TestDefinition& t = add(list, test_id::kAutoStepsAndUnits, "段階のあるパラメーターの、段ごとの文字列と単位", TestGroup::parameters, TestScope::audio_class);
        t.sheet_ids = {"AUTO-07"};
    }
    {
        TestDefinition& t = add(list, test_id::kAutoShortNames, "パラメーターの名前が、短く表示されても区別できるか", TestGroup::parameters, TestScope::audio_class);
        t.sheet_ids = {"AUTO-08"};
    }
    {
        TestDefinition& t = add(list, test_id::kVst3ParameterFlags, "パラメーターの印（バイパス・一覧・隠す・読み取り専用）と、プログラムの切り替えとプログラム一覧が食い違わないか", TestGroup::parameters, TestScope::audio_class);
        t.isolated = true;
        t.sheet_ids = {"AUTO-07", "STATE-09"};
        t.sources.push_back({"VST 3 SDK「pluginterfaces/vst/ivstunits.h」", "https://github.com/steinbergmedia/vst3_pluginterfaces/blob/master/vst/ivstunits.h", "IUnitInfo（getUnitInfo・getProgramListInfo・getProgramName）と、プログラムの切り替えのパラメーターの説明", "2026-11-23"});
        t.sources.push_back({"VST 3 SDK「pluginterfaces/vst/ivsteditcontroller.h」", "https://github.com/steinbergmedia/vst3_pluginterfaces/blob/master/vst/ivsteditcontroller.h", "ParameterInfo::ParameterFlags（kCanAutomate・kIsReadOnly・kIsList・kIsHidden・kIsProgramChange・kIsBypass）", "2026-11-23"});
    }
    {
        TestDefinition& t = add(list, test_id::kVst3OutputParameters, "処理部が送ってくる出力のパラメーターの変化（メーターなど）が、宣言と値の範囲に合っているか", TestGroup::parameters, TestScope::audio_class);
        t.deep_only = true;
        t.sheet_ids = {"AUTO-09"};
        t.sources.push_back({"VST 3 SDK「pluginterfaces/vst/ivstaudioprocessor.h」", "https://github.com/steinbergmedia/vst3_pluginterfaces/blob/master/vst/ivstaudioprocessor.h", "struct AudioBusBuffers・ProcessData の説明（無効なバスのバッファのアドレスは null でよい、無音の印、サンプル数 0 でパラメーターの変化だけを渡す呼び方、outputParameterChanges）", "2026-11-23"});
    }
    {
        TestDefinition& t = add(list, test_id::kAutoFastSweep, "全部のパラメーターを、1 サンプルごとに動かしても、落ちず、NaN・inf を出さないか", TestGroup::parameters, TestScope::audio_class);
        t.isolated = true;
        t.sheet_ids = {"AUTO-01"};
    }
    {
        TestDefinition& t = add(list, test_id::kAutoConcurrentChanges, "音声処理の最中に、別のスレッドからパラメーターを変えても安全か", TestGroup::parameters, TestScope::audio_class);
        t.counts = {"concurrent_ms"};
        t.planned_time = [](const Counts& c, std::uint64_t& low, std::uint64_t& high) {
            low += c.concurrent_ms, high += c.concurrent_ms;
        };
        t.isolated = true;
        t.sheet_ids = {"AUTO-04"};
    }
    {
        TestDefinition& t = add(list, test_id::kPerfBlockTiming, "ブロックごとの処理時間が、平均から大きく跳ねないか。実時間のペースで、締め切りに間に合うか", TestGroup::performance, TestScope::audio_class);
        t.counts = {"perf_offline_ms", "perf_realtime_ms"};
        t.planned_time = [](const Counts& c, std::uint64_t& low, std::uint64_t& high) {
            // Near the line that tells the plug-in's late blocks from the
            // machine's, the paced run is measured as long again.
            low += c.perf_realtime_ms, high += c.perf_offline_ms + 2 * c.perf_realtime_ms;
        };
        t.compared = {
            {ComparedFrom::timings, "offline", {"mean_us"}, "process_mean_us", "process の平均（オフライン）", "us", 100},
            {ComparedFrom::timings, "realtime", {"p99_us"}, "process_p99_us", "process の 99 パーセンタイル（実時間ペース）", "us",
             100}};
        t.isolated = true;
        t.sheet_ids = {"PERF-04"};
        t.sources.push_back({"Microsoft Learn「Multimedia Class Scheduler Service」", "https://learn.microsoft.com/windows/win32/procthread/multimedia-class-scheduler-service", "音声処理のスレッドを「Pro Audio」に登録して、決まった間隔で動かす（DAW と同じ扱い）", "2026-11-15"});
    }
    {
        TestDefinition& t = add(list, test_id::kPerfInstanceCost, "1 インスタンスあたりの CPU とメモリ（公表できる数を出す）", TestGroup::performance, TestScope::audio_class);
        t.counts = {"perf_cost_ms"};
        t.planned_time = [](const Counts& c, std::uint64_t& low, std::uint64_t& high) {
            low += c.perf_cost_ms, high += c.perf_cost_ms;
        };
        t.isolated = true;
        t.sheet_ids = {"PERF-05"};
        t.sources.push_back({"Microsoft Learn「JOBOBJECT_BASIC_ACCOUNTING_INFORMATION」", "https://learn.microsoft.com/windows/win32/api/winnt/ns-winnt-jobobject_basic_accounting_information", "Job の中で動いたプロセスの CPU の時間の累計（監視役が OS から測る）", "2026-11-15"});
    }
    {
        TestDefinition& t = add(list, test_id::kPerfLongRun, "しばらく処理し続けても、メモリ・スレッド・ハンドルが増え続けないか", TestGroup::performance, TestScope::audio_class);
        t.counts = {"perf_long_ms"};
        t.planned_time = [](const Counts& c, std::uint64_t& low, std::uint64_t& high) {
            low += c.perf_long_ms, high += c.perf_long_ms;
        };
        t.isolated = true;
        t.sheet_ids = {"PERF-02", "SYS-03", "SYS-12"};
        t.sources.push_back({"Microsoft Learn「GetProcessHandleCount」", "https://learn.microsoft.com/windows/win32/api/processthreadsapi/nf-processthreadsapi-getprocesshandlecount", "プロセスが開いているハンドルの数（監視役が OS から測る）", "2026-11-15"});
    }
    {
        TestDefinition& t = add(list, test_id::kSysThreadsPerInstance, "インスタンスを増やしても、スレッドが際限なく増えないか", TestGroup::performance, TestScope::audio_class);
        t.counts = {"perf_instances_max"};
        t.isolated = true;
        t.sheet_ids = {"SYS-03"};
        t.sources.push_back({"Microsoft Learn「Thread Pools」", "https://learn.microsoft.com/windows/win32/procthread/thread-pools", "スレッドを、インスタンスごとに作らず、まとめて使い回す考え方", "2026-11-15"});
    }
    {
        TestDefinition& t = add(list, test_id::kPerfDenormals, "極小値（デノーマル）や無音のあとで、処理時間が跳ね上がらないか", TestGroup::performance, TestScope::audio_class);
        t.isolated = true;
        // Its three cases differ only in what they feed the audio input.
        t.needs = needs_audio_input;
        t.sheet_ids = {"PERF-03"};
        t.sources.push_back({"Intel「Intel 64 and IA-32 Architectures Software Developer's Manual」", "https://www.intel.com/content/www/us/en/developer/articles/technical/intel-sdm.html", "MXCSR の FTZ・DAZ（デノーマルを 0 とみなす。切ると、極小値の計算が遅くなる）", "2026-11-15"});
    }
    {
        TestDefinition& t = add(list, test_id::kPerfIdleLoad, "バイパス中・無音中に、処理の負荷が下がるか", TestGroup::performance, TestScope::audio_class);
        t.isolated = true;
        t.sheet_ids = {"PERF-06"};
        t.sources.push_back({"VST 3 SDK「pluginterfaces/vst/ivstaudioprocessor.h」", "https://github.com/steinbergmedia/vst3_pluginterfaces/blob/master/vst/ivstaudioprocessor.h", "AudioBusBuffers::silenceFlags（無音のチャンネルの印）", "2026-11-15"});
    }
    {
        TestDefinition& t = add(list, test_id::kPerfRealtimeSafety, "音声処理の中で、メモリの確保・ロック・待機・ファイル・通信をしないか", TestGroup::performance, TestScope::audio_class);
        t.isolated = true;
        t.sheet_ids = {"PERF-01"};
        t.sources.push_back({"VST 3 SDK「pluginterfaces/vst/ivstaudioprocessor.h」", "https://github.com/steinbergmedia/vst3_pluginterfaces/blob/master/vst/ivstaudioprocessor.h", "IAudioProcessor::process は、音声処理のスレッドから、締め切りのある間隔で呼ばれる", "2026-11-17"});
        t.sources.push_back({"Microsoft Research「Detours」", "https://github.com/microsoft/Detours/wiki", "実行中のプロセスの中で、関数の頭を書き換えて、別の関数を通らせる（実行役の中だけで使う）", "2026-11-17"});
    }
    {
        TestDefinition& t = add(list, test_id::kUiOpenOnce, "エディターを 1 回開いて、画像を撮って、閉じる", TestGroup::editor, TestScope::audio_class);
        t.quick = true;
        t.isolated = true;
        t.needs = needs_editor | needs_desktop;
        t.sources.push_back({"VST 3 SDK「pluginterfaces/gui/iplugview.h」", "https://github.com/steinbergmedia/vst3_pluginterfaces/blob/master/gui/iplugview.h", "IPlugView（attached・removed・setFrame・getSize・onSize）と IPlugFrame::resizeView の説明", "2026-11-12"});
    }
    {
        TestDefinition& t = add(list, test_id::kUiOpenCloseRepeat, "エディターを 100 回開いて閉じても、落ちず、メモリと GDI・USER のオブジェクトが増え続けないか", TestGroup::editor, TestScope::audio_class);
        t.counts = {"editor_cycles", "editor_budget_ms"};
        t.planned_time = [](const Counts& c, std::uint64_t& low, std::uint64_t& high) {
            low += c.editor_budget_ms / 4, high += c.editor_budget_ms;
        };
        t.isolated = true;
        t.needs = needs_editor | needs_desktop;
        t.sheet_ids = {"UI-01"};
        t.sources.push_back({"Microsoft Learn「GDI Objects」「User Objects」", "https://learn.microsoft.com/windows/win32/sysinfo/gdi-objects", "1 つのプロセスが持てるオブジェクトの数の上限（既定 10,000）", "2026-11-13"});
    }
    {
        TestDefinition& t = add(list, test_id::kUiCloseLeftovers, "エディターを閉じたあとに、ウィンドウ・タイマー・子プロセス・スレッドが残らないか", TestGroup::editor, TestScope::audio_class);
        t.isolated = true;
        t.needs = needs_editor | needs_desktop;
        t.sheet_ids = {"UI-05"};
        t.sources.push_back({"VST 3 SDK「pluginterfaces/gui/iplugview.h」", "https://github.com/steinbergmedia/vst3_pluginterfaces/blob/master/gui/iplugview.h", "IPlugView::removed（親ウィンドウがなくなる前に呼ばれ、自分の作ったものを、親から外す）", "2026-11-13"});
    }
    {
        TestDefinition& t = add(list, test_id::kUiResize, "エディターの大きさを変えたとき、ホストと大きさを押し付け合って止まらなくならないか", TestGroup::editor, TestScope::audio_class);
        t.counts = {"editor_resize_limit"};
        t.isolated = true;
        t.needs = needs_editor | needs_desktop;
        t.sheet_ids = {"UI-04"};
        t.sources.push_back({"VST 3 SDK「pluginterfaces/gui/iplugview.h」", "https://github.com/steinbergmedia/vst3_pluginterfaces/blob/master/gui/iplugview.h", "IPlugView::checkSizeConstraint・onSize・canResize、IPlugFrame::resizeView（ホストが同じ呼び出しの中で onSize を呼ぶ）", "2026-11-15"});
    }
    {
        TestDefinition& t = add(list, test_id::kUiContentScale, "Windows の拡大率（100〜200%）でエディターを開いて、落ちず、大きさが拡大率に合っているか（画像は人が見る）", TestGroup::editor, TestScope::audio_class);
        t.isolated = true;
        t.needs = needs_editor | needs_desktop;
        t.sheet_ids = {"UI-07"};
        t.sources.push_back({"VST 3 SDK「pluginterfaces/gui/iplugviewcontentscalesupport.h」", "https://github.com/steinbergmedia/vst3_pluginterfaces/blob/master/gui/iplugviewcontentscalesupport.h", "IPlugViewContentScaleSupport::setContentScaleFactor（拡大率が変わったら、プラグインが resizeView で大きさを知らせる）", "2026-11-15"});
    }
    {
        TestDefinition& t = add(list, test_id::kUiManyEditors, "いくつものインスタンスのエディターを同時に開いても、固まらず、極端に重くならないか（何個目でおかしくなるかを記録する）", TestGroup::editor, TestScope::audio_class);
        t.counts = {"editors", "editor_steps_budget_ms"};
        t.planned_time = [](const Counts& c, std::uint64_t&, std::uint64_t& high) { high += c.editor_steps_budget_ms; };
        t.isolated = true;
        t.needs = needs_editor | needs_desktop;
        t.sheet_ids = {"UI-14"};
        t.sources.push_back({"VST 3 SDK「pluginterfaces/gui/iplugview.h」", "https://github.com/steinbergmedia/vst3_pluginterfaces/blob/master/gui/iplugview.h", "IPlugView（インスタンスごとに作り、ホストのウィンドウにつなぐ）", "2026-11-15"});
    }
    {
        TestDefinition& t = add(list, test_id::kUiOpenWhileProcessing, "音声処理の最中にエディターを開閉しても、音声処理が止められないか", TestGroup::editor, TestScope::audio_class);
        t.isolated = true;
        t.needs = needs_editor | needs_desktop;
        t.sheet_ids = {"UI-02"};
        t.sources.push_back({"VST 3 SDK「pluginterfaces/vst/ivstaudioprocessor.h」", "https://github.com/steinbergmedia/vst3_pluginterfaces/blob/master/vst/ivstaudioprocessor.h", "IAudioProcessor::process（音声処理のスレッドから呼ばれ、ほかのスレッドを待たない）", "2026-11-15"});
    }
    {
        TestDefinition& t = add(list, test_id::kUiRenderLoad, "エディターの描画が CPU を使いすぎないか、隠れている・最小化のときに止まるか", TestGroup::editor, TestScope::audio_class);
        t.isolated = true;
        t.needs = needs_editor | needs_desktop;
        t.sheet_ids = {"UI-03"};
        t.sources.push_back({"Microsoft Learn「IsWindowVisible」「IsIconic」", "https://learn.microsoft.com/windows/win32/api/winuser/nf-winuser-iswindowvisible", "ウィンドウが見えているか・最小化されているかを、ウィンドウ自身が調べられる", "2026-11-15"});
    }
    {
        TestDefinition& t = add(list, test_id::kVst3EditorContract, "開いたまま拡大率を変える・キー入力・付け替えなどで、エディターが落ちず、大きさと描画が保たれるか", TestGroup::editor, TestScope::audio_class);
        t.deep_only = true;
        t.isolated = true;
        t.needs = needs_editor | needs_desktop;
        t.sheet_ids = {"UI-04", "UI-07"};
        t.sources.push_back({"VST 3 SDK「pluginterfaces/gui/iplugview.h」", "https://github.com/steinbergmedia/vst3_pluginterfaces/blob/master/gui/iplugview.h", "IPlugView（attached・removed・onKeyDown・onKeyUp・onWheel・checkSizeConstraint・getSize）の説明", "2026-11-23"});
        t.sources.push_back({"VST 3 SDK「pluginterfaces/gui/iplugviewcontentscalesupport.h」", "https://github.com/steinbergmedia/vst3_pluginterfaces/blob/master/gui/iplugviewcontentscalesupport.h", "IPlugViewContentScaleSupport::setContentScaleFactor（開いたまま、拡大率が変わることがある）", "2026-11-23"});
    }
    {
        TestDefinition& t = add(list, test_id::kSysChildProcesses, "子プロセスを起動しないか（起動したなら、片づけで全部終わるか）", TestGroup::system, TestScope::module);
        t.supervisor = true;
        t.sheet_ids = {"SYS-01"};
        t.sources.push_back({"Microsoft Learn「JOBOBJECT_ASSOCIATE_COMPLETION_PORT」", "https://learn.microsoft.com/windows/win32/api/winnt/ns-winnt-jobobject_associate_completion_port", "Job の中にプロセスができた・終わったときの知らせ（JOB_OBJECT_MSG_NEW_PROCESS・EXIT_PROCESS）", "2026-11-17"});
    }
    {
        TestDefinition& t = add(list, test_id::kSysWriteLocations, "書き込みが、決まった場所（設定・一時フォルダー・ドキュメント）だけで、量が多すぎないか", TestGroup::system, TestScope::module);
        t.supervisor = true;
        t.sheet_ids = {"SYS-04"};
        t.sources.push_back({"Microsoft Learn「KNOWNFOLDERID」", "https://learn.microsoft.com/windows/win32/shell/knownfolderid", "ユーザーの設定（RoamingAppData・LocalAppData）・一時フォルダー・ドキュメントなど、決まった場所", "2026-11-17"});
    }
    {
        TestDefinition& t = add(list, test_id::kSysNetwork, "通信をしないか（したなら、どこへ・暗号化されているか）", TestGroup::system, TestScope::module);
        t.supervisor = true;
        t.sheet_ids = {"SYS-19"};
        t.sources.push_back({"Microsoft Learn「GetExtendedTcpTable」", "https://learn.microsoft.com/windows/win32/api/iphlpapi/nf-iphlpapi-getextendedtcptable", "TCP の接続の一覧と、持っているプロセス（TCP_TABLE_OWNER_PID_ALL）。UDP は GetExtendedUdpTable", "2026-11-17"});
    }
    {
        TestDefinition& t = add(list, test_id::kStateSnapshot, "状態の記録（既定の状態と、値を入れた状態。次の版を調べるときの基準にする）", TestGroup::comparison, TestScope::audio_class);
        t.run_needs = run_records_state;
        t.parameter_passes = [](const Counts&) -> std::uint64_t { return 1; };
        t.record = true;
    }
    {
        TestDefinition& t = add(list, test_id::kCompatClassIds, "前の版と、オーディオのクラス ID が変わっていないか", TestGroup::comparison, TestScope::module);
        t.supervisor = true;
        t.needs = needs_previous_record;
        t.sheet_ids = {"STATE-05"};
    }
    {
        TestDefinition& t = add(list, test_id::kCompatParameters, "前の版と、パラメーターの ID・並び・段数・自動化が変わっていないか", TestGroup::comparison, TestScope::audio_class);
        t.run_needs = run_opens_previous_snapshots;
        t.supervisor = true;
        t.needs = needs_previous_record;
        t.sheet_ids = {"STATE-06"};
    }
    {
        TestDefinition& t = add(list, test_id::kCompatOldState, "前の版が保存した状態（既定・値を入れたもの）を、新しい版が読み込めるか", TestGroup::comparison, TestScope::audio_class);
        t.run_needs = run_opens_previous_snapshots | run_feeds_previous_state | run_keeps_fed_state;
        t.isolated = true;
        t.needs = needs_previous_record;
        t.sheet_ids = {"STATE-04"};
        t.sources.push_back({"VST 3 SDK「public.sdk/source/vst/vstpresetfile.cpp」", "https://github.com/steinbergmedia/vst3_public_sdk/blob/master/source/vst/vstpresetfile.cpp", "PresetFile::loadPreset（プリセットを読み込むときの、呼び出しの順番）", "2026-11-11"});
    }
    {
        TestDefinition& t = add(list, test_id::kCompatNewStateInOld, "新しい版が保存した状態を、古い版（--older）に読ませても、落ちないか", TestGroup::comparison, TestScope::audio_class);
        t.run_needs = run_in_older_build | run_keeps_fed_state;
        t.isolated = true;
        t.needs = needs_older_file;
        t.sheet_ids = {"STATE-07"};
    }
    {
        TestDefinition& t = add(list, test_id::kRefOutOfRangeValues, "範囲の外のパラメーターの値（0 未満・1 超・NaN・無限大）を渡したときの振る舞い（仕様の外の呼び方。記録だけで、問題とはしない）", TestGroup::pluginval_reference, TestScope::audio_class);
        t.isolated = true;
        t.reference = true;
        t.out_of_spec = true;
        t.feeds_non_finite = true;
        t.sheet_ids = {"AUTO-02"};
        t.sources.push_back({"VST 3 SDK「pluginterfaces/vst/vsttypes.h」「ivsteditcontroller.h」", "https://github.com/steinbergmedia/vst3_pluginterfaces/blob/master/vst/vsttypes.h", "ParamValue（正規化した値は 0〜1）。IEditController::setParamNormalized・getParamNormalized", "2026-11-20"});
    }
    {
        TestDefinition& t = add(list, test_id::kRefOversizedBlock, "準備した最大より大きいブロックで process を呼んだときの振る舞い（仕様の外の呼び方。記録だけで、問題とはしない）", TestGroup::pluginval_reference, TestScope::audio_class);
        t.isolated = true;
        t.reference = true;
        t.out_of_spec = true;
        t.sources.push_back({"VST 3 SDK「pluginterfaces/vst/ivstaudioprocessor.h」", "https://github.com/steinbergmedia/vst3_pluginterfaces/blob/master/vst/ivstaudioprocessor.h", "ProcessSetup::maxSamplesPerBlock（ホストが渡すブロックの長さの最大）", "2026-11-20"});
    }
    {
        TestDefinition& t = add(list, test_id::kRefLocale, "読み込み・初期化・処理・片づけの前後で、ロケール（C ランタイム・スレッド）が変わらないか（参考）", TestGroup::pluginval_reference, TestScope::audio_class);
        t.isolated = true;
        t.reference = true;
        t.sources.push_back({"Microsoft Learn「setlocale, _wsetlocale」「GetThreadLocale」", "https://learn.microsoft.com/cpp/c-runtime-library/reference/setlocale-wsetlocale", "ロケールはプロセス（_configthreadlocale で、スレッドごと）の設定。OS のスレッドのロケールは GetThreadLocale", "2026-11-20"});
    }
    {
        TestDefinition& t = add(list, test_id::kRefEditorAutomation, "エディターを開いたまま、処理しながらパラメーターを動かしても、落ちず、固まらず、NaN・inf を出さないか（参考）", TestGroup::pluginval_reference, TestScope::audio_class);
        t.isolated = true;
        t.reference = true;
        t.needs = needs_editor | needs_desktop;
        t.sources.push_back({"VST 3 SDK「pluginterfaces/vst/ivsteditcontroller.h」", "https://github.com/steinbergmedia/vst3_pluginterfaces/blob/master/vst/ivsteditcontroller.h", "IEditController::setParamNormalized（ホストが、自動化の値を画面の側に知らせる）", "2026-11-20"});
    }
    {
        TestDefinition& t = add(list, test_id::kExternalPluginval, "pluginval（自分でダウンロードしたもの）のレベル 10 に合格するか", TestGroup::external_tool, TestScope::module);
        t.supervisor = true;
        t.needs = needs_external_tool;
        t.sheet_ids = {"LOAD-02"};
        t.limit_ms = 1800000;
        t.sources.push_back({"pluginval「README」「Command line options」（Tracktion。GPL-3.0。同梱しない）", "https://github.com/Tracktion/pluginval", "--strictness-level・--random-seed・--timeout-ms・--skip-gui-tests・--validate・--version。終わりのコード 0 は合格、1 は失敗", "2026-11-20"});
    }
    return list;
}

const std::vector<TestDefinition>& test_catalogue() {
    // A throwing build leaves the static uninitialised, so the next call starts over.
    static const std::vector<TestDefinition> catalogue = build_test_catalogue();
    return catalogue;
}

const TestDefinition* find_test_definition(std::string_view id) {
    for (const auto& t : test_catalogue())
        if (t.id.size() == id.size() && t.id == id) return &t;
    return nullptr;
}

std::string_view count_key_test(std::string_view key) {
    for (const auto& t : test_catalogue())
        for (std::string_view k : t.counts)
            if (k == key) return t.id;
    return {};
}

bool test_has_count(std::string_view test_id, std::string_view key) {
    const TestDefinition* t = find_test_definition(test_id);
    return t && std::find(t->counts.begin(), t->counts.end(), key) != t->counts.end();
}

bool preset_includes(const TestDefinition& test, Preset preset) {
    if (test.developer) return false;
    if (test.deep_only) return preset == Preset::deep;
    if (test.quick) return true;
    return preset != Preset::quick;
}

std::string_view group_name(TestGroup group) { return group_text(group).name; }
std::string_view group_code(TestGroup group) { return group_text(group).code; }

std::string_view preset_name(Preset preset) {
    switch (preset) {
    case Preset::quick: return "quick";
    case Preset::deep: return "deep";
    default: return "standard";
    }
}

bool parse_preset(std::string_view word, Preset& preset) {
    if (word == "quick") preset = Preset::quick;
    else if (word == "standard") preset = Preset::standard;
    else if (word == "deep") preset = Preset::deep;
    else return false;
    return true;
}

std::string join_strings(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += separator;
        out += items[i];
    }
    return out;
}

}  // namespace quarnel::core
