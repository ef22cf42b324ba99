#pragma once
// The id of every test, written once: the catalogue row, the runner's
// registration and the judge's registration all name a test through these,
// so that a misspelt id is a compile error rather than a test that never runs.
// Header-only, so that the runner and the supervisor can both include it.
#include <string_view>

namespace quarnel::test_id {

inline constexpr std::string_view kLoadLifecycleRepeat = "load.lifecycle.repeat";
inline constexpr std::string_view kLoadInstancesMany = "load.instances.many";
inline constexpr std::string_view kLoadBlockSizes = "load.block-sizes";
inline constexpr std::string_view kLoadBusArrangements = "load.bus-arrangements";
inline constexpr std::string_view kLoadSpeed = "load.speed";
inline constexpr std::string_view kLoadUnicodeProfile = "load.unicode-profile";
inline constexpr std::string_view kDeepLifecycleReconfigure = "deep.lifecycle.reconfigure";
inline constexpr std::string_view kDeepRandomCalls = "deep.random-calls";
inline constexpr std::string_view kVst3BusArrangements = "vst3.bus.arrangements";
inline constexpr std::string_view kVst3BusActivation = "vst3.bus.activation";
inline constexpr std::string_view kVst3ParameterFlush = "vst3.parameter-flush";
inline constexpr std::string_view kDevGainRender = "dev.gain-render";
inline constexpr std::string_view kSafeNanInfSignals = "safe.nan-inf.signals";
inline constexpr std::string_view kSafeRunawayGain = "safe.runaway-gain";
inline constexpr std::string_view kSafeReturnsToSilence = "safe.returns-to-silence";
inline constexpr std::string_view kSafeFirstBlock = "safe.first-block";
inline constexpr std::string_view kSafeSwitchingTransients = "safe.switching-transients";
inline constexpr std::string_view kSafeRecoversFromBadInput = "safe.recovers-from-bad-input";
inline constexpr std::string_view kSafeDcOffset = "safe.dc-offset";
inline constexpr std::string_view kSafeSilenceIn = "safe.silence-in";
inline constexpr std::string_view kSafeSidechainMissing = "safe.sidechain-missing";
inline constexpr std::string_view kCorrBypassNull = "corr.bypass-null";
inline constexpr std::string_view kCorrLatencyReported = "corr.latency-reported";
inline constexpr std::string_view kCorrLatencyChangeNotified = "corr.latency-change-notified";
inline constexpr std::string_view kCorrSampleRates = "corr.sample-rates";
inline constexpr std::string_view kCorrBlockSizeIndependent = "corr.block-size-independent";
inline constexpr std::string_view kCorrDeterministic = "corr.deterministic";
inline constexpr std::string_view kCorrLeftRight = "corr.left-right";
inline constexpr std::string_view kCorrTailReported = "corr.tail-reported";
inline constexpr std::string_view kCorrDoublePrecision = "corr.double-precision";
inline constexpr std::string_view kVst3SilenceFlags = "vst3.silence-flags";
inline constexpr std::string_view kVst3ProcessContext = "vst3.process-context";
inline constexpr std::string_view kStateRoundtripParams = "state.roundtrip-params";
inline constexpr std::string_view kStateRoundtripSound = "state.roundtrip-sound";
inline constexpr std::string_view kStateSize = "state.size";
inline constexpr std::string_view kStateControllerSync = "state.controller-sync";
inline constexpr std::string_view kStateGarbage = "state.garbage";
inline constexpr std::string_view kStateDuringProcessing = "state.during-processing";
inline constexpr std::string_view kStateProgramsPresets = "state.programs-presets";
inline constexpr std::string_view kDeepPresetsSweep = "deep.presets.sweep";
inline constexpr std::string_view kAutoStringRoundtrip = "auto.string-roundtrip";
inline constexpr std::string_view kAutoStepsAndUnits = "auto.steps-and-units";
inline constexpr std::string_view kAutoShortNames = "auto.short-names";
inline constexpr std::string_view kVst3ParameterFlags = "vst3.parameter-flags";
inline constexpr std::string_view kVst3OutputParameters = "vst3.output-parameters";
inline constexpr std::string_view kAutoFastSweep = "auto.fast-sweep";
inline constexpr std::string_view kAutoConcurrentChanges = "auto.concurrent-changes";
inline constexpr std::string_view kPerfBlockTiming = "perf.block-timing";
inline constexpr std::string_view kPerfInstanceCost = "perf.instance-cost";
inline constexpr std::string_view kPerfLongRun = "perf.long-run";
inline constexpr std::string_view kSysThreadsPerInstance = "sys.threads-per-instance";
inline constexpr std::string_view kPerfDenormals = "perf.denormals";
inline constexpr std::string_view kPerfIdleLoad = "perf.idle-load";
inline constexpr std::string_view kPerfRealtimeSafety = "perf.realtime-safety";
inline constexpr std::string_view kUiOpenOnce = "ui.open-once";
inline constexpr std::string_view kUiOpenCloseRepeat = "ui.open-close.repeat";
inline constexpr std::string_view kUiCloseLeftovers = "ui.close.leftovers";
inline constexpr std::string_view kUiResize = "ui.resize";
inline constexpr std::string_view kUiContentScale = "ui.content-scale";
inline constexpr std::string_view kUiManyEditors = "ui.many-editors";
inline constexpr std::string_view kUiOpenWhileProcessing = "ui.open-while-processing";
inline constexpr std::string_view kUiRenderLoad = "ui.render-load";
inline constexpr std::string_view kVst3EditorContract = "vst3.editor.contract";
inline constexpr std::string_view kSysChildProcesses = "sys.child-processes";
inline constexpr std::string_view kSysWriteLocations = "sys.write-locations";
inline constexpr std::string_view kSysNetwork = "sys.network";
inline constexpr std::string_view kStateSnapshot = "state.snapshot";
inline constexpr std::string_view kCompatClassIds = "compat.class-ids";
inline constexpr std::string_view kCompatParameters = "compat.parameters";
inline constexpr std::string_view kCompatOldState = "compat.old-state";
inline constexpr std::string_view kCompatNewStateInOld = "compat.new-state-in-old";
inline constexpr std::string_view kRefOutOfRangeValues = "ref.out-of-range-values";
inline constexpr std::string_view kRefOversizedBlock = "ref.oversized-block";
inline constexpr std::string_view kRefLocale = "ref.locale";
inline constexpr std::string_view kRefEditorAutomation = "ref.editor-automation";
inline constexpr std::string_view kExternalPluginval = "external.pluginval";

}  // namespace quarnel::test_id
