#include "core/compare/compare_with_previous.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "core/catalogue/catalogue.h"
#include "core/compare/change_lists.h"
#include "core/compare/class_compare.h"
#include "core/compare/comparison_texts.h"
#include "core/json/json.h"
#include "core/words/verdict.h"

namespace quarnel::core {
namespace {

using json::Json;

// A verdict that says how the plug-in did: only two of these are set side by
// side on the one order; a test not run or only noted is compared otherwise.
bool is_judged(std::string_view v) { return v == "pass" || v == "warn" || v == "fail" || v == "crashed"; }

bool is_failure(std::string_view v) { return v == "fail" || v == "crashed"; }

// Rows looked up by (test, class id) or by sheet id; the first row with a key
// is the one found, as a scan of the list would find it.
struct TestIndex {
    explicit TestIndex(const CompareInput& run) {
        rows.reserve(run.tests().size());
        for (const run_model::Test& r : run.tests()) rows.try_emplace(key(r.test, r.class_id), &r);
    }
    static std::string key(std::string_view test, std::string_view cls) {
        std::string k;
        k.reserve(test.size() + cls.size() + 1);
        k.append(test).push_back('\0');
        k.append(cls);
        return k;
    }
    const run_model::Test* find(std::string_view test, std::string_view cls) const {
        const auto it = rows.find(key(test, cls));
        return it == rows.end() ? nullptr : it->second;
    }
    std::unordered_map<std::string, const run_model::Test*> rows;
};

struct SheetIndex {
    explicit SheetIndex(const CompareInput& run) {
        rows.reserve(run.sheets.size());
        for (const CompareSheetRow& r : run.sheets) rows.try_emplace(r.result->sheet_id, &r);
    }
    const CompareSheetRow* find(const std::string& id) const {
        const auto it = rows.find(id);
        return it == rows.end() ? nullptr : it->second;
    }
    std::unordered_map<std::string, const CompareSheetRow*> rows;
};

struct Context {
    ChangeCounts counts;
    std::vector<std::string> threshold_differences;
    const CompareInput* baseline = nullptr;
    const CompareInput* current = nullptr;
    std::set<std::string> count_touched_tests;
    bool kind_adjustments_differ = false;
    bool environment_differs = false;
    std::vector<VerdictChange> changes;
};

bool in_list(const std::vector<std::string>& list, std::string_view id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

void record_verdict_change(Context& context, VerdictChange change) {
    ChangeCounts& n = context.counts;
    switch (change.kind) {
    case ChangeKind::none: return;
    case ChangeKind::filtered_out: ++n.filtered_out; return;
    case ChangeKind::regressed: ++n.regressed; break;
    case ChangeKind::new_warnings: ++n.new_warnings; break;
    case ChangeKind::new_failures: ++n.new_failures; break;
    case ChangeKind::improved: ++n.improved; break;
    case ChangeKind::no_longer_checked: ++n.no_longer_checked; break;
    case ChangeKind::reason_changed: ++n.reason_changed; break;
    case ChangeKind::not_comparable: ++n.not_comparable; break;
    default: return;
    }
    if (!context.threshold_differences.empty()) {
        change.notes.push_back("thresholds_differ");
        change.notes.push_back("conditions_differ");
    } else if (change.scope == "test" &&
               (context.count_touched_tests.contains(change.id) ||
                (context.kind_adjustments_differ && (in_list(context.baseline->adjusted_tests, change.id) ||
                                                     in_list(context.current->adjusted_tests, change.id))))) {
        change.notes.push_back("conditions_differ");
    }
    if ((change.before && is_time_based_code(change.before->code)) ||
        (change.after && is_time_based_code(change.after->code))) {
        change.notes.push_back("time_based");
        if (context.environment_differs) change.notes.push_back("environment_differs");
    }
    context.changes.push_back(std::move(change));
}

void add_condition_note(Json& notes, std::vector<std::string>& texts, std::string_view code, std::string message) {
    Json note = Json::object();
    note["code"] = std::string(code);
    note["message"] = message;
    notes.push_back(std::move(note));
    texts.push_back(std::move(message));
}

std::string joined(const std::vector<std::string>& list) { return limited_list_text(list); }

Json change_json(const VerdictChange& c) {
    Json e = Json::object();
    e["kind"] = change_kind_word(c.kind);
    e["scope"] = c.scope;
    e["id"] = c.id;
    e["class"] = c.class_id.empty() ? Json(nullptr) : Json(c.class_id);
    e["class_name"] = c.class_name.empty() ? Json(nullptr) : Json(c.class_name);
    e["before"] = verdict_state_json(c.before);
    e["after"] = verdict_state_json(c.after);
    e["message"] = shorten_with_ellipsis(c.message, 2000);
    Json notes = Json::array();
    for (const std::string& n : c.notes) notes.push_back(n);
    e["notes"] = std::move(notes);
    return e;
}

VerdictWithCode state_of(const std::string& verdict, const std::string& code) { return VerdictWithCode{verdict, code}; }

std::uint64_t unsigned_of(std::int64_t v) { return v < 0 ? 0 : static_cast<std::uint64_t>(v); }

}  // namespace

ChangeKind classify_verdict_change(const std::optional<VerdictWithCode>& before,
                                   const std::optional<VerdictWithCode>& after, bool current_filtered) {
    if ((before && before->verdict == "reference") || (after && after->verdict == "reference")) return ChangeKind::none;
    if (!before && !after) return ChangeKind::none;
    if (before && !after) return current_filtered ? ChangeKind::filtered_out : ChangeKind::not_comparable;
    if (!before) {
        if (is_failure(after->verdict)) return ChangeKind::new_failures;
        if (after->verdict == "warn") return ChangeKind::new_warnings;
        return ChangeKind::not_comparable;
    }
    if (is_judged(before->verdict) && is_judged(after->verdict)) {
        const int b = verdict_severity(before->verdict), a = verdict_severity(after->verdict);
        if (a > b) return is_failure(after->verdict) ? ChangeKind::regressed : ChangeKind::new_warnings;
        if (a < b) return ChangeKind::improved;
        return before->code != after->code ? ChangeKind::reason_changed : ChangeKind::none;
    }
    if (before->verdict != "not_run") return ChangeKind::no_longer_checked;
    if (is_failure(after->verdict)) return ChangeKind::new_failures;
    if (after->verdict == "warn") return ChangeKind::new_warnings;
    if (after->verdict == "not_run") return before->code != after->code ? ChangeKind::reason_changed : ChangeKind::none;
    return ChangeKind::none;
}

bool is_time_based_code(std::string_view code) {
    static constexpr std::string_view kCodes[] = {
        "slow",         "editor_slow_open", "slows_down",  "unresponsive",     "audio_slowed",
        "audio_blocked", "render_heavy",    "render_while_hidden", "spikes",   "deadline_missed",
        "too_slow",     "deadline_missed_by_editor", "denormal_slowdown", "blocking_wait", "near_too_slow"};
    return std::find(std::begin(kCodes), std::end(kCodes), code) != std::end(kCodes);
}

bool is_significant_change(std::uint64_t a, std::uint64_t b, const ComparisonRules& rules, std::uint64_t floor) {
    const std::uint64_t hi = std::max(a, b), lo = std::min(a, b);
    return hi - lo > floor && hi * 100 > lo * rules.time_ratio_percent;
}

void compare_with_previous(ComparisonResult& result, const CompareInput& b, const CompareInput& c,
                           const BaselineIdentity& identity, const ComparisonRules& rules) {
    Context context;
    context.baseline = &b;
    context.current = &c;

    // 1. Differences of conditions.
    const std::vector<std::string> environment = environment_differences(b.environment, c.environment);
    context.threshold_differences = object_differences(b.thresholds, c.thresholds);
    const std::vector<std::string> limits = object_differences(b.scan_limits, c.scan_limits);
    const std::vector<std::string> counts = object_differences(b.profile_counts, c.profile_counts);
    for (const std::string& key : counts)
        if (const std::string_view test = count_key_test(key); !test.empty())
            context.count_touched_tests.insert(std::string(test));
    context.environment_differs = !environment.empty();
    context.kind_adjustments_differ = b.kind_adjustments != c.kind_adjustments;

    // 2. Notes.
    Json notes = Json::array();
    std::vector<std::string> note_texts;
    auto note = [&](std::string_view code, std::string message) { add_condition_note(notes, note_texts, code, std::move(message)); };
    if (!environment.empty())
        note("environment_differs", "環境が違う（" + joined(environment) + "）。時間の変化は参考にとどめ、悪化に数えない");
    if (b.quarnel_version != c.quarnel_version)
        note("quarnel_version_differs", "Quarnel の版が違う（" + b.quarnel_version + " → " + c.quarnel_version +
                                            "）。テストの増減は「比べられない」に入る");
    if (b.preset != c.preset) note("preset_differs", "段階が違う（" + b.preset + " → " + c.preset + "）");
    if (b.strictness != c.strictness)
        note("strictness_differs", "判定の厳しさが違う（" + b.strictness + " → " + c.strictness +
                                       "）。目安の値も違うので、判定の変化に「条件が違う」の印を付ける");
    if (context.kind_adjustments_differ)
        note("plugin_kind_differs", "種類による調整が違う（" + b.plugin_kind + " → " + c.plugin_kind +
                                        "）。調整の効いたテストの判定の変化に「条件が違う」の印を付ける");
    if (b.filtered || c.filtered) {
        std::string who;
        if (b.filtered) who += "前の版";
        if (b.filtered && c.filtered) who += "・";
        if (c.filtered) who += "いまの版";
        note("filtered", "絞り込みのある実行を比べている（" + who + "）。いまの版で外したテストは、数だけ出す");
    }
    if (b.seed != c.seed) note("seed_differs", "乱数の種が違う（" + std::to_string(b.seed) + " → " + std::to_string(c.seed) + "）");
    if (!context.threshold_differences.empty())
        note("thresholds_differ", "目安の値が違う（" + joined(context.threshold_differences) + "）。判定の変化に、その印を付ける");
    if (!limits.empty()) note("limits_differ", "上限が違う（" + joined(limits) + "）");
    if (b.profile_name != c.profile_name || b.profile_sha256 != c.profile_sha256)
        note("profile_differs", "プロファイルが違う（" + profile_label(b) + " → " + profile_label(c) + "）");
    if (!counts.empty())
        note("counts_differ", "くり返しの回数・長さが違う（" + joined(counts) +
                                  "）。そのテストの判定の変化に、「条件が違う」の印を付ける");
    if (!b.frameworks.empty() && !c.frameworks.empty() && b.frameworks != c.frameworks)
        note("frameworks_differ", "作り（推定）が違う（" + b.frameworks + " → " + c.frameworks + "）。参考で、判定の変化には数えない");
    if (identity.selected_by == "previous_build_other_conditions")
        note("baseline_other_conditions",
             "前の版には、同じ段階で絞り込みのない実行がなかったので、そのビルドのいちばん新しい実行と比べた");

    // 3. Test verdict changes.
    const TestIndex baseline_tests(b), current_tests(c);
    for (const run_model::Test& row : c.tests()) {
        const run_model::Test* old = baseline_tests.find(row.test, row.class_id);
        if (row.reference || (old && old->reference)) continue;
        VerdictChange change;
        change.scope = "test";
        change.id = row.test;
        change.class_id = row.class_id;
        change.class_name = row.class_name;
        change.after = state_of(row.verdict, row.code);
        if (old) change.before = state_of(old->verdict, old->code);
        change.kind = classify_verdict_change(change.before, change.after, c.filtered);
        change.message = row.message;
        record_verdict_change(context, std::move(change));
    }
    for (const run_model::Test& old : b.tests()) {
        if (old.reference || current_tests.find(old.test, old.class_id)) continue;
        VerdictChange change;
        change.scope = "test";
        change.id = old.test;
        change.class_id = old.class_id;
        change.class_name = old.class_name;
        change.before = state_of(old.verdict, old.code);
        change.kind = classify_verdict_change(change.before, std::nullopt, c.filtered);
        change.message = old.message;
        record_verdict_change(context, std::move(change));
    }

    // 4. Sheet verdict changes.
    const SheetIndex baseline_sheets(b), current_sheets(c);
    for (const CompareSheetRow& row : c.sheets) {
        const run_model::SheetResult& now = *row.result;
        VerdictChange change;
        change.scope = "sheet";
        change.id = now.sheet_id;
        change.after = state_of(now.verdict, now.code);
        change.message = now.message;
        const CompareSheetRow* old = baseline_sheets.find(now.sheet_id);
        if (old) change.before = state_of(old->result->verdict, old->result->code);
        if (!old || old->sources == row.sources) {
            change.kind = classify_verdict_change(change.before, change.after, c.filtered);
        } else if (!b.filtered && !c.filtered) {
            change.kind = ChangeKind::not_comparable;
            change.notes.push_back("sources_differ");
        } else {
            change.kind = ChangeKind::filtered_out;
        }
        record_verdict_change(context, std::move(change));
    }
    for (const CompareSheetRow& row : b.sheets) {
        const run_model::SheetResult& old = *row.result;
        if (current_sheets.find(old.sheet_id)) continue;
        VerdictChange change;
        change.scope = "sheet";
        change.id = old.sheet_id;
        change.before = state_of(old.verdict, old.code);
        change.kind = classify_verdict_change(change.before, std::nullopt, c.filtered);
        change.message = old.message;
        record_verdict_change(context, std::move(change));
    }

    // 8. Measurement changes of the audio classes.
    MeasurementChanges measurements;
    measurements.counter = &context.counts.measurements;
    for (const run_model::ScanClass& now : c.classes) {
        const run_model::ScanClass* was = find_class_by_cid(b.classes, now.cid);
        if (!was || !was->is_audio || !now.is_audio || !was->detail_ok || !now.detail_ok) continue;
        const std::string prefix = "「" + now.name + "」の";
        if (was->latency_samples != now.latency_samples)
            add_measurement_change(measurements, "latency_samples", now, optional_number_json(was->latency_samples),
                                   optional_number_json(now.latency_samples),
                                   prefix + "遅れ: " + optional_number_text(was->latency_samples) + " → " +
                                       optional_number_text(now.latency_samples) + " サンプル");
        if (was->tail_samples != now.tail_samples)
            add_measurement_change(measurements, "tail_samples", now, optional_number_json(was->tail_samples),
                                   optional_number_json(now.tail_samples),
                                   prefix + "テイル: " + optional_number_text(was->tail_samples) + " → " +
                                       optional_number_text(now.tail_samples) + " サンプル");
        if (was->parameter_count != now.parameter_count)
            add_measurement_change(measurements, "parameter_count", now, Json(was->parameter_count),
                                   Json(now.parameter_count),
                                   prefix + "パラメーターの数: " + std::to_string(was->parameter_count) + " → " +
                                       std::to_string(now.parameter_count));
        const std::string bus_before = bus_list_text(was->buses), bus_after = bus_list_text(now.buses);
        if (bus_before != bus_after)
            add_measurement_change(measurements, "buses", now, Json(bus_before), Json(bus_after),
                                   prefix + "バスの並び: " + bus_before + " → " + bus_after);
        for (const TestDefinition& test : test_catalogue()) {
            for (const ComparedFigure& figure : test.compared) {
                if (figure.from != ComparedFrom::measurements) continue;
                const run_model::Test* row_was = baseline_tests.find(test.id, now.cid);
                const run_model::Test* row_now = current_tests.find(test.id, now.cid);
                const auto value_was = row_was ? figure_value(*row_was, figure) : std::nullopt;
                const auto value_now = row_now ? figure_value(*row_now, figure) : std::nullopt;
                if (!value_was || !value_now) continue;
                const std::uint64_t d = *value_was > *value_now ? *value_was - *value_now : *value_now - *value_was;
                if (d > rules.state_bytes_floor && d * 100 > *value_was * rules.state_bytes_percent)
                    add_measurement_change(measurements, figure.name, now, Json(*value_was), Json(*value_now),
                                           prefix + std::string(figure.label) + ": " + std::to_string(*value_was) +
                                               " → " + std::to_string(*value_now) + " " + std::string(figure.unit));
            }
        }
    }

    // 10. Timing changes.
    TimingChanges timings;
    timings.environment_differs = context.environment_differs;
    auto timing = [&](std::string_view name, std::string_view test, std::string_view cls, std::uint64_t before,
                      std::uint64_t after, std::string_view unit, std::string_view label, std::uint64_t floor) {
        if (is_significant_change(before, after, rules, floor))
            add_timing_change(timings, name, test, cls, before, after, unit, label);
    };
    timing("duration_ms", "", "", unsigned_of(b.duration_ms), unsigned_of(c.duration_ms), "ms", "全体の時間",
           rules.total_time_floor_ms);
    for (const run_model::Test& row : c.tests()) {
        const run_model::Test* old = baseline_tests.find(row.test, row.class_id);
        if (!old || duration_of(*old) == 0 || duration_of(row) == 0) continue;
        std::string label = row.test;
        if (!row.class_name.empty()) label += "「" + row.class_name + "」";
        label += " の時間";
        timing("test_duration_ms", row.test, row.class_id, unsigned_of(duration_of(*old)), unsigned_of(duration_of(row)),
               "ms", label, rules.time_floor_ms);
    }
    for (const TestDefinition& test : test_catalogue()) {
        if (test.compared.empty()) continue;
        for (const run_model::Test* row : figure_rows(c, test)) {
            const run_model::Test* old = baseline_tests.find(row->test, row->class_id);
            if (!old) continue;
            for (const ComparedFigure& figure : test.compared) {
                const std::uint64_t floor =
                    figure.floor != 0 ? figure.floor : rules.time_floor_ms * (figure.unit == "us" ? 1000 : 1);
                if (figure.from == ComparedFrom::timings) {
                    const auto before = figure_value(*old, figure);
                    const auto after = figure_value(*row, figure);
                    if (!before || !after) continue;
                    const std::string label = row->class_id.empty()
                                                  ? std::string(figure.label)
                                                  : "「" + row->class_name + "」の" + std::string(figure.label);
                    timing(figure.name, row->test, row->class_id, *before, *after, figure.unit, label, floor);
                } else if (figure.from == ComparedFrom::class_timings) {
                    const auto was = class_figure_values(*old, figure);
                    for (const auto& [cid, value] : class_figure_values(*row, figure)) {
                        const auto before = was.find(cid);
                        if (before == was.end()) continue;
                        timing(figure.name, row->test, cid, before->second, value, figure.unit,
                               "クラス " + cid + std::string(figure.label), floor);
                    }
                }
            }
        }
    }

    // 12. Writing.
    const ChangeCounts& n = context.counts;
    Json object = Json::object();
    object["status"] = "compared";
    Json base = Json::object();
    base["run_id"] = identity.run_id;
    base["started_at"] = identity.started_at;
    base["version"] = identity.version;
    base["hash"] = identity.hash;
    base["selected_by"] = identity.selected_by;
    object["baseline"] = std::move(base);
    object["reason"] = nullptr;
    Json counts_json = Json::object();
    counts_json["regressed"] = n.regressed;
    counts_json["new_warnings"] = n.new_warnings;
    counts_json["new_failures"] = n.new_failures;
    counts_json["improved"] = n.improved;
    counts_json["no_longer_checked"] = n.no_longer_checked;
    counts_json["reason_changed"] = n.reason_changed;
    counts_json["not_comparable"] = n.not_comparable;
    counts_json["filtered_out"] = n.filtered_out;
    counts_json["measurements"] = n.measurements;
    object["counts"] = std::move(counts_json);
    Json changes = Json::array();
    const std::size_t listed = std::min<std::size_t>(context.changes.size(), 2000);
    for (std::size_t i = 0; i < listed; ++i) changes.push_back(change_json(context.changes[i]));
    object["changes"] = std::move(changes);
    object["changes_listed"] = context.changes.size() <= 2000;
    object["measurements"] = std::move(measurements.entries);
    object["notes"] = std::move(notes);
    Json rules_json = Json::object();
    rules_json["state_bytes_percent"] = rules.state_bytes_percent;
    rules_json["state_bytes_floor"] = rules.state_bytes_floor;
    rules_json["time_ratio_percent"] = rules.time_ratio_percent;
    rules_json["time_floor_ms"] = rules.time_floor_ms;
    rules_json["total_time_floor_ms"] = rules.total_time_floor_ms;
    object["rules"] = std::move(rules_json);

    Json timings_object = Json::object();
    timings_object["timings"] = std::move(timings.entries);

    std::string text = "==== 前の版との比較 ====\n";
    text += "前の版（" + (identity.version.empty() ? std::string("版は不明") : identity.version) + "、" +
            identity.started_at + "、実行 " + identity.run_id + "）と比べて: 悪くなった " + std::to_string(n.regressed) +
            "、新しく見つかった不合格 " + std::to_string(n.new_failures) + "、新しい警告 " + std::to_string(n.new_warnings) +
            "、良くなった " + std::to_string(n.improved) + "（確かめられなくなった " + std::to_string(n.no_longer_checked) +
            "、理由が変わった " + std::to_string(n.reason_changed) + "、比べられない " + std::to_string(n.not_comparable);
    if (n.filtered_out != 0) text += "、絞り込みで外した " + std::to_string(n.filtered_out);
    text += "）\n";
    list_changes_of_kind(context.changes, text, ChangeKind::regressed, "悪くなった");
    list_changes_of_kind(context.changes, text, ChangeKind::new_failures, "新しく見つかった不合格");
    list_changes_of_kind(context.changes, text, ChangeKind::new_warnings, "新しい警告");
    list_changes_of_kind(context.changes, text, ChangeKind::improved, "良くなった");
    list_changes_of_kind(context.changes, text, ChangeKind::no_longer_checked, "確かめられなくなった");
    if (!measurements.lines.empty()) {
        text += "計測値の大きな変化（" + std::to_string(measurements.lines.size()) + "）\n";
        for (const std::string& line : measurements.lines) text += "  - " + line + "\n";
    }
    if (!timings.lines.empty()) {
        text += "時間の大きな変化（" + std::to_string(timings.lines.size()) + "。実行ごとに変わる）\n";
        for (const std::string& line : timings.lines) text += "  - " + line + "\n";
    }
    for (const std::string& m : note_texts) text += "注記: " + m + "\n";

    result.counts = n;
    result.object_json = json::write_compact(object);
    result.timings_json = json::write_compact(timings_object);
    result.object = std::move(object);
    result.timings = std::move(timings_object);
    result.text = std::move(text);
}

}  // namespace quarnel::core
