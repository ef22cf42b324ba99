#pragma once
// The plug-in kind: taken from each audio class's declared VST 3
// sub-categories, from a text the user gives instead, or switched off; it
// tells the judging which kind-typical behaviour to allow for.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue/run_settings.h"
#include "core/words/verdict.h"

namespace quarnel::core {

struct KindAdjustment {
    std::string kind;      // kind names, joined with "・" when several call for it
    std::string test;
    std::string sheet_id;  // first sheet id of the test, or empty
    std::string change;
};

struct PluginKindDecision {
    std::string class_id;    // filled by the caller
    std::string class_name;  // filled by the caller
    std::string sub_categories;
    std::string source;  // "none", "specified" or "declared"
    std::vector<std::string> kinds;
    bool distortion = false;
    bool pitch_shift = false;
    bool spatial = false;
    std::uint32_t tail_factor = 1;
    std::vector<std::string> excluded_tests;
    std::vector<KindAdjustment> adjustments;

    bool excludes(std::string_view test_id) const;
    bool find_adjustment(std::string_view test_id) const;
    Thresholds apply_to_thresholds(const Thresholds& base, const std::vector<std::string>& written) const;
};

// On failure the choice is left as it was.
bool parse_plugin_kind(std::string_view value, PluginKindOption& choice, std::string& error);
std::string plugin_kind_option_text(const PluginKindOption& choice);
std::vector<std::string> split_kind_words(std::string_view text);
// The first word of a sub-category text that is none of the VST 3
// sub-categories, as written; empty when every word is one.
std::string unknown_kind_word(std::string_view text);
// Those sub-categories, joined with "・".
std::string known_kinds_text();
PluginKindDecision decide_kind_adjustments(std::string_view declared, const PluginKindOption& choice);

// The wait safe.returns-to-silence really made before its window, in
// samples at `rate`: what the tail factor did is said from these figures.
struct TailWait {
    std::uint64_t latency = 0;
    std::uint64_t tail = 0;
    std::uint64_t wait = 0;
    std::uint64_t rate = 48000;
};

std::string kind_exclusion_message(const PluginKindDecision& decision);
// `wait`: the test's own figures, when it measured; without them the note on
// the tail factor is left out, since nothing says what the wait was.
std::string kind_note(const PluginKindDecision& decision, std::string_view test_id, Verdict with_kind,
                      Verdict without_kind, const TailWait* wait = nullptr);
std::string kind_explanation(const PluginKindDecision& decision, std::string_view test_id, Verdict verdict);
std::string kind_source_label(const PluginKindDecision& decision);

}  // namespace quarnel::core
