#pragma once
// The catalogue as it is meant to be: every row's id, group, scope, presets,
// flags, needs and sheet ids, and the totals they add up to. The catalogue's
// tests hold the declarations against this table, so a row whose flag, sheet
// id, group or preset drifts fails there; a new test is entered here once
// (its row and the totals it moves), and no other test counts tests.
#include <cstddef>
#include <string_view>

#include "core/catalogue/catalogue.h"

namespace quarnel::core::catalogue_figures {

struct Row {
    std::string_view id;
    std::string_view group;    // the group's code
    std::string_view scope;    // "module" or "class"
    std::string_view presets;  // the preset words that include it, blank-separated
    std::string_view flags;    // the flags set among isolated, resumable, reference, out_of_spec, developer, supervisor, record
    TestNeeds needs;
    std::string_view sheet_ids;  // joined with "・"
};

inline constexpr Row kRows[] = {
    {"load.lifecycle.repeat", "G01", "module", "quick standard deep", "isolated", 0, "LOAD-01"},
    {"load.instances.many", "G01", "module", "standard deep", "", 0, "LOAD-06"},
    {"load.block-sizes", "G01", "class", "standard deep", "isolated", 0, "LOAD-07"},
    {"load.bus-arrangements", "G01", "class", "standard deep", "", 0, "LOAD-08"},
    {"load.speed", "G01", "module", "standard deep", "isolated", 0, "LOAD-09"},
    {"load.unicode-profile", "G01", "class", "standard deep", "isolated", 0, "LOAD-15"},
    {"deep.lifecycle.reconfigure", "G01", "class", "deep", "isolated", 0, "LOAD-01・LOAD-07"},
    {"deep.random-calls", "G01", "class", "deep", "isolated resumable", 0, "LOAD-01"},
    {"vst3.bus.arrangements", "G01", "class", "deep", "isolated resumable", 0, "LOAD-08"},
    {"vst3.bus.activation", "G01", "class", "deep", "isolated resumable", 0, "LOAD-08・SAFE-10"},
    {"vst3.parameter-flush", "G01", "class", "deep", "isolated", 0, "LOAD-07"},
    {"dev.gain-render", "G01", "class", "", "developer", 0, ""},
    {"safe.nan-inf.signals", "G02", "class", "quick standard deep", "isolated", 0, "SAFE-01"},
    {"safe.runaway-gain", "G02", "class", "quick standard deep", "", 0, "SAFE-02"},
    {"safe.returns-to-silence", "G02", "class", "quick standard deep", "", 0, "SAFE-03"},
    {"safe.first-block", "G02", "class", "standard deep", "", 0, "SAFE-04"},
    {"safe.switching-transients", "G02", "class", "standard deep", "", 0, "SAFE-05"},
    {"safe.recovers-from-bad-input", "G02", "class", "standard deep", "isolated", needs_audio_input, "SAFE-06"},
    {"safe.dc-offset", "G02", "class", "standard deep", "", 0, "SAFE-07"},
    {"safe.silence-in", "G02", "class", "standard deep", "", 0, "SAFE-08"},
    {"safe.sidechain-missing", "G02", "class", "standard deep", "", needs_sidechain, "SAFE-10"},
    {"corr.bypass-null", "G03", "class", "standard deep", "", needs_bypass_parameter | needs_audio_input, "CORR-01"},
    {"corr.latency-reported", "G03", "class", "standard deep", "", needs_audio_input, "CORR-03"},
    {"corr.latency-change-notified", "G03", "class", "standard deep", "", 0, "CORR-04"},
    {"corr.sample-rates", "G03", "class", "standard deep", "isolated", needs_audio_input, "CORR-05"},
    {"corr.block-size-independent", "G03", "class", "standard deep", "", needs_audio_input, "CORR-06"},
    {"corr.deterministic", "G03", "class", "standard deep", "", needs_audio_input, "CORR-07"},
    {"corr.left-right", "G03", "class", "standard deep", "", needs_stereo | needs_audio_input, "CORR-08"},
    {"corr.tail-reported", "G03", "class", "standard deep", "", needs_audio_input, "CORR-09"},
    {"corr.double-precision", "G03", "class", "standard deep", "", needs_audio_input, "CORR-11"},
    {"vst3.silence-flags", "G03", "class", "deep", "", 0, "CORR-14"},
    {"vst3.process-context", "G03", "class", "deep", "isolated", 0, "CORR-10"},
    {"state.roundtrip-params", "G04", "class", "standard deep", "", 0, "STATE-01"},
    {"state.roundtrip-sound", "G04", "class", "standard deep", "", needs_audio_input, "STATE-02"},
    {"state.size", "G04", "class", "standard deep", "", 0, "STATE-10"},
    {"state.controller-sync", "G04", "class", "standard deep", "", 0, "STATE-11"},
    {"state.garbage", "G04", "class", "standard deep", "isolated resumable", 0, "STATE-03"},
    {"state.during-processing", "G04", "class", "standard deep", "isolated", 0, "STATE-08"},
    {"state.programs-presets", "G04", "class", "standard deep", "isolated", 0, "STATE-09"},
    {"deep.presets.sweep", "G04", "class", "deep", "isolated resumable", 0, "STATE-09・SAFE-01・SAFE-02・SAFE-07・SAFE-08"},
    {"auto.string-roundtrip", "G05", "class", "standard deep", "", 0, "AUTO-03"},
    {"auto.steps-and-units", "G05", "class", "standard deep", "", 0, "AUTO-07"},
    {"auto.short-names", "G05", "class", "standard deep", "", 0, "AUTO-08"},
    {"vst3.parameter-flags", "G05", "class", "standard deep", "isolated", 0, "AUTO-07・STATE-09"},
    {"vst3.output-parameters", "G05", "class", "deep", "", 0, "AUTO-09"},
    {"auto.fast-sweep", "G05", "class", "standard deep", "isolated", 0, "AUTO-01"},
    {"auto.concurrent-changes", "G05", "class", "standard deep", "isolated", 0, "AUTO-04"},
    {"perf.block-timing", "G07", "class", "standard deep", "isolated", 0, "PERF-04"},
    {"perf.instance-cost", "G07", "class", "standard deep", "isolated", 0, "PERF-05"},
    {"perf.long-run", "G07", "class", "standard deep", "isolated", 0, "PERF-02・SYS-03・SYS-12"},
    {"sys.threads-per-instance", "G07", "class", "standard deep", "isolated", 0, "SYS-03"},
    {"perf.denormals", "G07", "class", "standard deep", "isolated", needs_audio_input, "PERF-03"},
    {"perf.idle-load", "G07", "class", "standard deep", "isolated", 0, "PERF-06"},
    {"perf.realtime-safety", "G07", "class", "standard deep", "isolated", 0, "PERF-01"},
    {"ui.open-once", "G08", "class", "quick standard deep", "isolated", needs_editor | needs_desktop, ""},
    {"ui.open-close.repeat", "G08", "class", "standard deep", "isolated", needs_editor | needs_desktop, "UI-01"},
    {"ui.close.leftovers", "G08", "class", "standard deep", "isolated", needs_editor | needs_desktop, "UI-05"},
    {"ui.resize", "G08", "class", "standard deep", "isolated", needs_editor | needs_desktop, "UI-04"},
    {"ui.content-scale", "G08", "class", "standard deep", "isolated", needs_editor | needs_desktop, "UI-07"},
    {"ui.many-editors", "G08", "class", "standard deep", "isolated", needs_editor | needs_desktop, "UI-14"},
    {"ui.open-while-processing", "G08", "class", "standard deep", "isolated", needs_editor | needs_desktop, "UI-02"},
    {"ui.render-load", "G08", "class", "standard deep", "isolated", needs_editor | needs_desktop, "UI-03"},
    {"vst3.editor.contract", "G08", "class", "deep", "isolated", needs_editor | needs_desktop, "UI-04・UI-07"},
    {"sys.child-processes", "G09", "module", "standard deep", "supervisor", 0, "SYS-01"},
    {"sys.write-locations", "G09", "module", "standard deep", "supervisor", 0, "SYS-04"},
    {"sys.network", "G09", "module", "standard deep", "supervisor", 0, "SYS-19"},
    {"state.snapshot", "G10", "class", "standard deep", "record", 0, ""},
    {"compat.class-ids", "G10", "module", "standard deep", "supervisor", needs_previous_record, "STATE-05"},
    {"compat.parameters", "G10", "class", "standard deep", "supervisor", needs_previous_record, "STATE-06"},
    {"compat.old-state", "G10", "class", "standard deep", "isolated", needs_previous_record, "STATE-04"},
    {"compat.new-state-in-old", "G10", "class", "standard deep", "isolated", needs_older_file, "STATE-07"},
    {"ref.out-of-range-values", "G11", "class", "standard deep", "isolated reference out_of_spec", 0, "AUTO-02"},
    {"ref.oversized-block", "G11", "class", "standard deep", "isolated reference out_of_spec", 0, ""},
    {"ref.locale", "G11", "class", "standard deep", "isolated reference", 0, ""},
    {"ref.editor-automation", "G11", "class", "standard deep", "isolated reference", needs_editor | needs_desktop, ""},
    {"external.pluginval", "G12", "module", "standard deep", "supervisor", needs_external_tool, "LOAD-02"},
};

struct GroupSize {
    std::string_view code;
    std::size_t tests;
};

inline constexpr GroupSize kGroupSizes[] = {{"G01", 12}, {"G02", 9}, {"G03", 11}, {"G04", 8},  {"G05", 7}, {"G07", 7},
                                            {"G08", 9},  {"G09", 3}, {"G10", 5},  {"G11", 4}, {"G12", 1}};

struct Totals {
    std::size_t entries;
    std::size_t sheet_ids;  // distinct
    std::size_t isolated;
    std::size_t resumable;
    std::size_t supervisor;  // the tests no runner runs
    std::size_t runner_tests;
    std::size_t with_sources;
    std::size_t sources;
    std::size_t quick;
    std::size_t standard;
    std::size_t deep;
    std::size_t deep_only;
};

inline constexpr Totals kTotals = {.entries = 76,
                                   .sheet_ids = 63,
                                   .isolated = 42,
                                   .resumable = 5,
                                   .supervisor = 6,
                                   .runner_tests = 70,
                                   .with_sources = 39,
                                   .sources = 43,
                                   .quick = 5,
                                   .standard = 65,
                                   .deep = 75,
                                   .deep_only = 10};

}  // namespace quarnel::core::catalogue_figures
