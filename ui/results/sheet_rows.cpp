#include "ui/results/sheet_rows.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

#include <emmintrin.h>

#include "ui/model.h"
#include "ui/results/evidence_rows.h"
#include "ui/results/verdict_words.h"
#include "ui/view/result_ordering.h"

namespace quarnel::ui {
namespace {

using core::run_model::Document;
using core::run_model::SheetResult;
using core::run_model::Test;

std::vector<std::uint64_t> positions(std::size_t count) {
    std::vector<std::uint64_t> out(count);
    std::iota(out.begin(), out.end(), std::uint64_t{0});
    return out;
}

}  // namespace

const std::vector<widgets::Choice>& verdict_chips() {
    static const std::vector<widgets::Choice> chips = {
        {"all", "全部"},         {"fail", "✕ 不合格"},   {"crashed", "‼ 落ちた"},
        {"warn", "▲ 警告"},      {"reference", "ⓘ 参考"}, {"not_run", "– 未実施"},
    };
    return chips;
}

namespace {

std::int64_t tally_count(const DocumentTally& t, std::string_view verdict) {
    if (verdict == "pass") return t.pass;
    if (verdict == "fail") return t.fail;
    if (verdict == "crashed") return t.crashed;
    if (verdict == "warn") return t.warn;
    if (verdict == "reference") return t.reference;
    if (verdict == "not_run") return t.not_run;
    return 0;
}

}  // namespace

std::string counting_note(const RunDocument& run) {
    const RunDigest& g = run.digest;
    const std::string& chip = run.verdict_filter;
    if (run.sheet_mode == "test") {
        if (chip == "all") return {};
        const std::int64_t tests = tally_count(g.test_counts, chip), headline = tally_count(g.counts, chip);
        if (tests == headline) return {};
        const std::string word(verdict_word(chip));
        return "この表はテストを 1 件ずつ数えます（" + word + " " + std::to_string(tests) +
               " 件）。上の数はシートの ID ごとの判定で（" + word + " " + std::to_string(headline) +
               " 件）、スキャン（静的チェック）の判定も入り、参考のテストは入りません。";
    }
    if ((chip == "all" || chip == "crashed") && !g.crashed_apart.empty())
        return "シートの ID のないテストで落ちた・固まったものは、この表にはありませんが、上の数に入っています: " +
               join_texts(g.crashed_apart, "、") + "（テストごとの表で見られます）。";
    return {};
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool any_text_contains(const std::vector<std::string>& texts, std::string_view needle) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return ascii_lower(t).find(needle) != std::string::npos; });
}

bool verdict_and_group_pass(const RunDocument& run, std::string_view verdict, std::string_view group) {
    if (run.verdict_filter != "all" && verdict != run.verdict_filter) return false;
    return run.sheet_group.empty() || group == run.sheet_group;
}

namespace {

// The first place at or after `from` where `needle` (not empty) starts in
// `hay`. Sixteen places are tried at once by their first and last byte;
// the library's byte search is a plain loop on some systems, and this runs
// over every row's texts on each typed character.
std::size_t find_text(std::string_view hay, std::string_view needle, std::size_t from) {
    const std::size_t n = needle.size();
    if (n == 0 || from > hay.size() || hay.size() - from < n) return std::string_view::npos;
    const char* h = hay.data();
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[n - 1]);
    std::size_t i = from;
    for (; i + n - 1 + 16 <= hay.size(); i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + n - 1));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (mask) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
            if (n <= 2 || std::equal(needle.begin() + 1, needle.end() - 1, h + at + 1)) return at;
            mask &= mask - 1;
        }
    }
    for (; i + n <= hay.size(); ++i)
        if (h[i] == needle[0] && std::equal(needle.begin() + 1, needle.end(), h + i + 1)) return i;
    return std::string_view::npos;
}

}  // namespace

void RowTextIndex::clear() {
    text_.clear();
    text_end_.clear();
    text_row_.clear();
    row_end_.clear();
}

void RowTextIndex::add_row(const std::vector<std::string>& texts) {
    for (const std::string& t : texts) add_text(t);
    end_row();
}

void RowTextIndex::add_text(std::string_view text) {
    const std::size_t start = text_.size();
    text_ += text;
    for (std::size_t i = start; i < text_.size(); ++i)
        if (text_[i] >= 'A' && text_[i] <= 'Z') text_[i] = static_cast<char>(text_[i] - 'A' + 'a');
    text_end_.push_back(text_.size());
    text_row_.push_back(row_end_.size());
}

void RowTextIndex::end_row() { row_end_.push_back(text_.size()); }

std::vector<bool> RowTextIndex::rows_containing(std::string_view needle) const {
    std::vector<bool> hit(rows(), needle.empty());
    if (needle.empty()) return hit;
    std::size_t from = 0;
    std::size_t k = 0;  // the text the match starts in (matches only move forward)
    for (;;) {
        const std::size_t at = find_text(text_, needle, from);
        if (at == std::string_view::npos) break;
        while (text_end_[k] <= at) ++k;
        // It counts only when it ends in the same text.
        if (at + needle.size() <= text_end_[k]) {
            hit[text_row_[k]] = true;
            from = row_end_[text_row_[k]];
        } else {
            from = at + 1;
        }
    }
    return hit;
}

ListDigest test_list(const Document& document) {
    ListDigest list;
    const std::vector<Test>& tests = document.tests;
    list.order = positions(tests.size());
    std::stable_sort(list.order.begin(), list.order.end(), test_row_less{tests});
    list.keys.reserve(tests.size());
    for (const Test& t : tests) {
        list.keys.push_back({t.verdict, t.group});
        for (const std::string* text : {&t.test, &t.title, &t.message, &t.class_name}) list.texts.add_text(*text);
        for (const std::string& id : t.sheet_ids) list.texts.add_text(id);
        list.texts.end_row();
    }
    return list;
}

ListDigest sheet_list(const Document& document) {
    ListDigest list;
    const std::vector<SheetResult>& results = document.results;
    list.order = positions(results.size());
    std::stable_sort(list.order.begin(), list.order.end(), sheet_row_less{results});
    // The group of the first test of each id.
    std::unordered_map<std::string, const std::string*> group_of;
    for (const Test& t : document.tests) group_of.emplace(t.test, &t.group);
    list.keys.reserve(results.size());
    for (const SheetResult& r : results) {
        std::string group;
        const auto source = std::find_if(r.from.begin(), r.from.end(), [](const auto& f) { return f.source != "scan"; });
        if (source != r.from.end())
            if (const auto found = group_of.find(source->source); found != group_of.end()) group = *found->second;
        list.keys.push_back({r.verdict, std::move(group)});
        list.texts.add_text(r.sheet_id);
        list.texts.add_text(r.message);
        list.texts.end_row();
    }
    return list;
}

std::vector<std::uint64_t> filtered_rows(const ListDigest& list, const RunDocument& run) {
    std::vector<std::uint64_t> kept;
    const std::vector<bool> text_hit = list.texts.rows_containing(ascii_lower(run.sheet_filter));
    for (const std::uint64_t i : list.order)
        if (text_hit[i] && verdict_and_group_pass(run, list.keys[i].verdict, list.keys[i].group)) kept.push_back(i);
    return kept;
}

std::vector<std::uint64_t> visible_test_rows(const RunDocument& run) { return filtered_rows(run.digest.tests, run); }

std::vector<std::uint64_t> visible_sheet_rows(const RunDocument& run) { return filtered_rows(run.digest.sheets, run); }

std::string sheet_sources_text(const SheetResult& row) {
    // A test that ran once per class contributes once per class: it is
    // named once, with the number of its contributions.
    std::vector<std::pair<std::string, std::int64_t>> sources;
    for (const auto& f : row.from) {
        auto it = std::find_if(sources.begin(), sources.end(), [&](const auto& s) { return s.first == f.source; });
        if (it == sources.end())
            sources.emplace_back(f.source, 1);
        else
            ++it->second;
    }
    std::vector<std::string> parts;
    for (const auto& [source, times] : sources)
        parts.push_back((source == "scan" ? std::string("スキャン") : source) +
                        (times > 1 ? "（" + std::to_string(times) + " 回）" : std::string()));
    return join_texts(parts, "・");
}

std::string measurements_text(const Value& m) {
    if (!m.is_object()) return "—";
    std::vector<std::string> items;
    for (auto it = m.begin(); it != m.end(); ++it) {
        if (items.size() == 12) {
            items.push_back("…");
            break;
        }
        const Value& v = it.value();
        if (v.is_number() || v.is_boolean())
            items.push_back(it.key() + " " + value_text(v));
        else if (v.is_string() && v.get_ref<const std::string&>().size() <= 80)
            items.push_back(it.key() + " " + v.get<std::string>());
    }
    if (items.empty()) return "（詳しい値は、書き出した JSON にあります）";
    return join_texts(items, "、");
}

std::string measurements_text(const Test& test) {
    if (test.measurements.empty()) return measurements_text(Value());
    const std::optional<Value> measurements = json::parse(test.measurements.text());
    return measurements_text(measurements ? *measurements : Value());
}

std::optional<Value> find_change(const Document& document, std::string_view scope, std::string_view id,
                                 std::string_view class_id) {
    const Value& changes = member_view(document.comparison, "changes");
    if (!changes.is_array()) return std::nullopt;
    for (const Value& c : changes) {
        if (member_string(c, "scope") != scope || member_string(c, "id") != id) continue;
        if (scope == "test" && member_string(c, "class") != class_id) continue;
        return c;
    }
    return std::nullopt;
}

std::string previous_build_text(const Document& document, const Test& row) {
    const Value& baseline = member_view(document.comparison, "baseline");
    if (!baseline.is_object()) return "比べていない";
    const std::optional<Value> change = find_change(document, "test", row.test, row.class_id);
    if (!change) return "変わっていない";
    std::string version = member_string(baseline, "version");
    if (version.empty()) version = member_string(baseline, "run_id");
    return version + " では " + result_verdict_text(member_view(*change, "before"));
}

std::string evidence_files_text(const Test& test) {
    std::string text;
    for (std::size_t j = 0; j < test.evidence.size(); ++j) {
        if (j) text += "、";
        text += evidence_display_name(test.evidence[j].file);
        if (test.evidence[j].hazardous) text += "（読ませると落ちるかもしれない）";
    }
    return text;
}

std::vector<widgets::Choice> evidence_images(const Test& test) {
    std::vector<widgets::Choice> images;
    for (const auto& e : test.evidence)
        if (e.kind == "image") images.push_back({e.file, {}});
    return images;
}

std::string source_link_text(const core::SheetSource& source) {
    return source.title + "（確認日 " + source.checked_on + "） 開く ↗";
}

}  // namespace quarnel::ui
