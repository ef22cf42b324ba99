#include "core/catalogue/run_plan.h"

#include <algorithm>

#include "core/catalogue/effective_settings.h"
#include "core/catalogue/plugin_kind.h"
#include "core/platform/text.h"
#include "core/protocol/identifiers.h"
#include "core/vst3/vst3_edit_controller.h"

namespace quarnel::core {
namespace {

using core::vst3::ParameterFlags::kIsBypass;

// Selection errors.
constexpr std::string_view kUnknownOnly = "知らないテストの ID・シートの ID: ";
constexpr std::string_view kUnknownOnlyEnd = "（一覧は quarnel-cli tests）";
constexpr std::string_view kStaticOnlyEnd =
    " は、静的な検査（スキャン）が毎回判定するシートの ID で、テストではないので --only では選べない（--only に使えるのは、"
    "テストの ID と、テストが判定するシートの ID。一覧は quarnel-cli tests）";

// The sheet ids the scan's static inspection judges in every run and scan:
// they show in every report, yet no test of the catalogue carries them.
constexpr std::string_view kStaticInspectionSheetIds[] = {"LOAD-10", "LOAD-12", "DIST-02", "DIST-08"};
constexpr std::string_view kBadClassId = "クラス ID は 16 進 32 桁で指定する: ";
constexpr std::string_view kNoSuchClass = "そのクラス ID のオーディオのクラスが、プラグインにない: ";
constexpr std::string_view kOutsidePreset = "この段階には入っていないので、動かさない: ";
constexpr std::string_view kOutsidePresetEnd = "（段階を変えると動く）";

// Skip codes and messages.
constexpr std::string_view kNoToolMessage =
    "pluginval の場所を指定していない（run の --pluginval・環境変数 QUARNEL_PLUGINVAL・画面の設定）。pluginval は "
    "Quarnel に同梱していない";
constexpr std::string_view kScanIncompleteMessage = "スキャンが終わらなかったので、相手のクラスが分からない";
constexpr std::string_view kClassFailedMessage = "スキャンで、このクラスを作成・初期化できなかった";
constexpr std::string_view kNoAudioInputMessage = "音声の入力がない";
constexpr std::string_view kNoSidechainMessage = "サイドチェインのバスがない";
constexpr std::string_view kNotStereoMessage = "本線の入出力がステレオではない";
constexpr std::string_view kNoEditorMessage = "エディターがない（スキャンで、createView がエディターを返さなかった）";
constexpr std::string_view kNoBypassMessage = "バイパスのパラメーターがない";
constexpr std::string_view kEditorSkippedMessage = "エディターのテストを動かさない指定（run の --no-editor）";
constexpr std::string_view kNoDesktopMessage = "画面のある環境ではない";
constexpr std::string_view kNoOlderMessage = "古い版のファイルを指定していない（run の --older）";

// Stop series.
constexpr std::uint32_t kStopsToGiveUp = 3;
constexpr std::string_view kKeptStoppingAfterScan =
    "スキャンでも、そのあとのテストでも、実行役が止まったので、このまとまりの残りは実行していない";
constexpr std::string_view kLoadGroupStopped = "読み込みのまとまり（G01）で実行役が続けて止まったので、実行していない";

constexpr std::size_t kEchoBytes = 64;

std::string upper_ascii(std::string_view s) {
    std::string u(s);
    for (auto& c : u)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return u;
}

bool names_sheet_id(const TestDefinition& t, const std::string& upper) {
    return std::find(t.sheet_ids.begin(), t.sheet_ids.end(), upper) != t.sheet_ids.end();
}

bool only_entry_matches(const TestDefinition& t, const std::string& entry) {
    return entry == t.id || names_sheet_id(t, upper_ascii(entry));
}

SelectedTest not_applicable(const TestDefinition& t, std::string_view code, std::string_view message) {
    SelectedTest s;
    s.definition = &t;
    s.applicable = false;
    s.code = code;
    s.message = message;
    return s;
}

const PlanBus* first_bus(const PlanClassDetail& d, std::string_view direction) {
    for (const auto& b : d.buses)
        if (b.media == "audio" && b.direction == direction) return &b;
    return nullptr;
}

void set_status_not_run(PlanEntry& e, std::string_view code, std::string_view message) {
    e.status = PlanStatus::not_run;
    e.code = code;
    e.message = message;
}

}  // namespace

bool is_audio_module_class(std::string_view category) { return category == "Audio Module Class"; }

bool matches_only(const TestDefinition& definition, const std::vector<std::string>& only) {
    if (only.empty()) return true;
    for (const auto& q : only)
        if (only_entry_matches(definition, q)) return true;
    return false;
}

bool class_meets_needs(const TestDefinition& definition, const PlanClassDetail& detail, std::string& code,
                       std::string& message) {
    auto fail = [&](std::string_view c, std::string_view m) {
        code = c;
        message = m;
        return false;
    };
    std::size_t audio_inputs = 0;
    for (const auto& b : detail.buses) audio_inputs += (b.media == "audio" && b.direction == "input");
    if ((definition.needs & needs_audio_input) && audio_inputs < 1) return fail("no_audio_input", kNoAudioInputMessage);
    if ((definition.needs & needs_sidechain) && audio_inputs < 2) return fail("no_sidechain", kNoSidechainMessage);
    if (definition.needs & needs_stereo) {
        const PlanBus* in = first_bus(detail, "input");
        const PlanBus* out = first_bus(detail, "output");
        if (!in || !out || in->channels != 2 || out->channels != 2) return fail("not_stereo", kNotStereoMessage);
    }
    if ((definition.needs & needs_editor) && !detail.has_editor) return fail("no_editor", kNoEditorMessage);
    if (definition.needs & needs_bypass_parameter) {
        bool bypass = std::any_of(detail.parameters.begin(), detail.parameters.end(),
                                  [](const PlanParameter& p) { return (p.flags & kIsBypass) != 0; });
        if (!bypass) return fail("no_bypass_parameter", kNoBypassMessage);
    }
    return true;
}

TestSelection select_tests(const SelectionOptions& options, const PlanScanFacts& scan, bool scan_complete) {
    TestSelection selection;
    const auto& catalogue = test_catalogue();

    for (const auto& q : options.only) {
        bool known = std::any_of(catalogue.begin(), catalogue.end(),
                                 [&](const TestDefinition& t) { return only_entry_matches(t, q); });
        if (known) continue;
        const std::string upper = upper_ascii(q);
        if (std::find(std::begin(kStaticInspectionSheetIds), std::end(kStaticInspectionSheetIds), upper) !=
            std::end(kStaticInspectionSheetIds))
            selection.errors.push_back(upper + std::string(kStaticOnlyEnd));
        else
            selection.errors.push_back(std::string(kUnknownOnly) + truncate_utf8(q, kEchoBytes, NulByte::replace) +
                                       std::string(kUnknownOnlyEnd));
    }
    const std::string filter = upper_ascii(options.class_id);
    if (!filter.empty()) {
        if (!protocol::is_class_id(filter)) {
            selection.errors.push_back(std::string(kBadClassId) +
                                       truncate_utf8(options.class_id, kEchoBytes, NulByte::replace));
        } else if (scan_complete) {
            bool found = std::any_of(scan.classes.begin(), scan.classes.end(), [&](const PlanScanClass& c) {
                return is_audio_module_class(c.category) && c.cid == filter;
            });
            if (!found) selection.errors.push_back(std::string(kNoSuchClass) + filter);
        }
    }
    if (!selection.errors.empty()) return selection;

    for (const auto& t : catalogue) {
        if (t.developer) {
            if (std::find(options.only.begin(), options.only.end(), t.id) == options.only.end()) continue;
        } else {
            if (!preset_includes(t, options.preset)) continue;
            if (!matches_only(t, options.only)) continue;
        }

        if (t.scope == TestScope::module) {
            if ((t.needs & needs_external_tool) && !options.pluginval_given) {
                selection.tests.push_back(not_applicable(t, "no_tool", kNoToolMessage));
            } else {
                SelectedTest s;
                s.definition = &t;
                selection.tests.push_back(std::move(s));
            }
            continue;
        }
        if (!scan_complete) {
            selection.tests.push_back(not_applicable(t, "scan_incomplete", kScanIncompleteMessage));
            continue;
        }
        for (const auto& c : scan.classes) {
            if (!is_audio_module_class(c.category)) continue;
            if (!filter.empty() && c.cid != filter) continue;
            SelectedTest s;
            s.definition = &t;
            s.class_id = c.cid;
            s.class_name = c.name;
            auto skip = [&s](std::string_view code, std::string_view message) {
                s.applicable = false;
                s.code = code;
                s.message = message;
            };
            const PlanClassDetail* detail = nullptr;
            for (const auto& d : scan.details)
                if (d.index == c.index) {
                    detail = &d;
                    break;
                }
            std::string code, message;
            if (!detail || !detail->ok) {
                skip("class_failed", kClassFailedMessage);
            } else if (!class_meets_needs(t, *detail, code, message)) {
                skip(code, message);
            } else if ((t.needs & needs_desktop) && options.no_editor) {
                skip("editor_skipped", kEditorSkippedMessage);
            } else if ((t.needs & needs_desktop) && !options.desktop_available) {
                skip("no_desktop", options.desktop_reason.empty() ? kNoDesktopMessage : options.desktop_reason);
            } else if ((t.needs & needs_older_file) && !options.older_given) {
                skip("no_older_file", kNoOlderMessage);
            } else {
                PluginKindDecision decision = decide_kind_adjustments(c.sub_categories, options.plugin_kind);
                if (decision.excludes(t.id)) skip("kind_not_applicable", kind_exclusion_message(decision));
            }
            selection.tests.push_back(std::move(s));
        }
    }
    for (const auto& q : options.only) {
        const bool in_preset = std::any_of(catalogue.begin(), catalogue.end(), [&](const TestDefinition& t) {
            return only_entry_matches(t, q) && (t.developer || preset_includes(t, options.preset));
        });
        if (!in_preset)
            selection.notes.push_back(std::string(kOutsidePreset) + truncate_utf8(q, kEchoBytes, NulByte::replace) +
                                      std::string(kOutsidePresetEnd));
    }
    return selection;
}

TestPlan build_run_plan(const std::vector<SelectedTest>& tests, bool scan_stopped) {
    TestPlan plan;
    for (const auto& s : tests) {
        PlanTestInfo info;
        PlanEntry entry;
        if (s.definition) {
            info.group = s.definition->group;
            info.isolated = s.definition->isolated;
        }
        if (!s.applicable || !s.definition) set_status_not_run(entry, s.code, s.message);
        else if (s.definition->supervisor) entry.status = PlanStatus::supervisor;
        plan.tests.push_back(info);
        plan.entries.push_back(std::move(entry));
    }
    if (scan_stopped) {
        plan.stops_in_a_row[static_cast<std::size_t>(TestGroup::load)] = 2;
        plan.scan_stopped = true;
    }
    return plan;
}

std::vector<std::size_t> TestPlan::next_session_batch() {
    batch.clear();
    std::size_t first = entries.size();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].status == PlanStatus::pending) {
            first = i;
            break;
        }
    if (first == entries.size()) return {};
    batch.push_back(first);
    if (!tests[first].isolated) {
        for (std::size_t i = first + 1; i < entries.size(); ++i) {
            if (entries[i].status != PlanStatus::pending) continue;
            if (tests[i].group != tests[first].group || tests[i].isolated) break;
            batch.push_back(i);
        }
    }
    return batch;
}

void TestPlan::mark_group_not_run(TestGroup group, std::string_view code, std::string_view message) {
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].status == PlanStatus::pending && tests[i].group == group) set_status_not_run(entries[i], code, message);
}

void TestPlan::mark_not_run(std::size_t position, std::string_view code, std::string_view message) {
    if (position >= entries.size()) return;
    if (entries[position].status == PlanStatus::pending) set_status_not_run(entries[position], code, message);
    batch.erase(std::remove(batch.begin(), batch.end(), position), batch.end());
}

void TestPlan::mark_rest_not_run(std::string_view code, std::string_view message) {
    for (auto& e : entries)
        if (e.status == PlanStatus::pending) set_status_not_run(e, code, message);
    batch.clear();
}

void abandon_stopped_groups(TestPlan& plan, std::size_t finished, bool stopped, bool counts_as_stop) {
    if (plan.batch.empty()) return;
    const std::size_t k = std::min(finished, plan.batch.size());
    const TestGroup g = plan.tests[plan.batch[0]].group;
    for (std::size_t i = 0; i < k; ++i) plan.entries[plan.batch[i]].status = PlanStatus::done;
    if (stopped && k < plan.batch.size()) plan.entries[plan.batch[k]].status = PlanStatus::stopped;
    plan.batch.clear();
    auto& counter = plan.stops_in_a_row[static_cast<std::size_t>(g)];
    if (k >= 1) {
        counter = 0;
        if (g == TestGroup::load) plan.scan_stopped = false;
    }
    if (!stopped || !counts_as_stop) return;
    if (++counter < kStopsToGiveUp) return;
    if (g == TestGroup::load && plan.scan_stopped) {
        plan.mark_group_not_run(g, "runner_kept_stopping", kKeptStoppingAfterScan);
    } else {
        plan.mark_group_not_run(g, "runner_kept_stopping",
                                "実行役が " + std::to_string(kStopsToGiveUp) +
                                    " 回続けて止まったので、このまとまりの残りは実行していない");
    }
    if (g == TestGroup::load) plan.mark_rest_not_run("load_group_stopped", kLoadGroupStopped);
}

RunEstimate estimate_run_time(const std::vector<SelectedTest>& tests, const Counts& counts,
                              std::uint32_t test_limit_ms, Preset preset) {
    RunEstimate e;
    e.tests = tests.size();
    const TestDefinition* previous = nullptr;
    for (const auto& s : tests) {
        if (!s.definition || !s.applicable) {
            ++e.not_run;
            continue;
        }
        const TestDefinition& t = *s.definition;
        if (t.supervisor) {
            ++e.supervisor;
            if (t.needs & needs_external_tool) {
                e.low_ms += 20000;
                e.high_ms += t.limit_ms;
            }
            continue;
        }
        ++e.runnable;
        const bool joins = previous && previous->group == t.group && !previous->isolated && !t.isolated;
        if (!joins) ++e.runners;
        previous = &t;
        const bool desktop = (t.needs & needs_desktop) != 0;
        std::uint64_t low = desktop ? 2000 : 500;
        std::uint64_t high = desktop ? 12000 : 4000;
        if (t.planned_time) t.planned_time(counts, low, high);
        const std::uint64_t limit = budget_test_limit(preset, counts, t.id, std::min(test_limit_ms, t.limit_ms));
        high = std::min(high, limit);
        low = std::min(low, high);
        e.low_ms += low;
        e.high_ms += high;
        if (desktop) {
            ++e.editor;
            e.editor_low_ms += low;
            e.editor_high_ms += high;
        }
    }
    e.low_ms += e.runners * 1000;
    e.high_ms += e.runners * 5000;
    return e;
}

}  // namespace quarnel::core
