#pragma once
// The pluginval-equivalent level estimate: for reference only, the highest
// pluginval level up to which the run's own verdicts show no problem, with
// the aspects pluginval does not grade. pluginval itself is not run for it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/words/verdict.h"

namespace quarnel::core {

// not_observable: not judged because this PC could not give a figure the
// test needs ("not_observed"); it says nothing about the plug-in, so it does
// not lower the level, and the estimate names it instead.
// timing_only: a warning decided by wall-clock time alone, which the
// machine's load can give as well as the plug-in; it does not lower the level
// either, and is named beside it.
enum class AspectStatus : std::int32_t {
    ok = 0,
    warn = 1,
    problem = 2,
    unchecked = 3,
    outside = 4,
    not_observable = 5,
    timing_only = 6
};

struct PluginvalEvidence {
    std::string id;  // a test id or a sheet id
    Verdict verdict = Verdict::not_run;
    std::string code;
    std::string message;  // the judgement's text: what held an aspect back
};

struct PluginvalAspect {
    int number = 0;
    int level = 0;  // 0: not part of any pluginval level
    std::string title;
    std::string pluginval_names;
    std::vector<std::string> references;
    bool out_of_spec = false;
};

struct PluginvalRefResult {
    std::string ref;
    AspectStatus status = AspectStatus::unchecked;
    Verdict verdict = Verdict::not_run;
    std::string code;
    std::uint64_t count = 0;
    std::string message;  // of the entry chosen
};

struct PluginvalAspectResult {
    const PluginvalAspect* aspect = nullptr;
    AspectStatus status = AspectStatus::ok;
    std::vector<PluginvalRefResult> refs;
};

struct PluginvalLevelEstimate {
    int level = 0;
    std::vector<int> blocked_by;
    // Aspects of levels 1 to the level + 1 that this PC could not check
    // whole: the level is what the rest shows.
    std::vector<int> not_observable;
    // Aspects of those levels held back only by timing warnings.
    std::vector<int> timing_only;
    std::vector<PluginvalAspectResult> aspects;
};

const std::vector<PluginvalAspect>& pluginval_level_aspects();
PluginvalLevelEstimate estimate_pluginval_levels(const std::vector<PluginvalEvidence>& evidence);
std::string pluginval_levels_json(const PluginvalLevelEstimate& estimate);
std::string pluginval_levels_text(const PluginvalLevelEstimate& estimate);

std::string_view aspect_status_name(AspectStatus status);
std::string_view aspect_status_text(AspectStatus status);
bool not_applicable_code(std::string_view code);
std::string_view outside_reason_text(std::string_view code);
std::string aspect_line(const PluginvalAspectResult& result);
// "レベル N 相当の観点まで問題なし" (or the sentence of level 0), with the
// aspects this PC could not check named: the one headline of the text, the
// HTML report and the result screen.
std::string pluginval_level_headline(int level, const std::vector<int>& not_observable,
                                     const std::vector<int>& timing_only = {});

}  // namespace quarnel::core
